#pragma once
// Where the secret key lives: the user's keyring (libsecret, schema "com.quorvantis.app.secret-key")
// when one answers in time, otherwise a key file only the user can read (folder 0700, file 0600)
// in the local application-data folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/secret_box.hpp"

namespace core::secret {

struct SecretKeyOptions {
  bool use_keyring = true;                           // QUORVANTIS_SECRET_BACKEND=file turns it off (tests)
  std::optional<std::filesystem::path> key_file;     // <local data>/secret/key
  std::chrono::milliseconds keyring_timeout{2000};
};

SecretKeyOptions default_secret_key_options();

// Finds or makes the key. Values protected while the keyring did not answer (under the file key)
// stay readable: both keys are returned when both exist.
core::Result<SecretKeys> load_secret_keys(const SecretKeyOptions& options);

// The process-wide keys, loaded on first use.
core::Result<const SecretKeys*> process_secret_keys();

// A value to store, protected under the process-wide key.
core::Result<std::string> protect_secret(std::string_view plain);
// A stored value as plain text: a protected value is opened with the process-wide keys; a value
// without the protected prefix (written before protection existed) is returned as it stands.
core::Result<std::string> reveal_secret(std::string_view stored);

}  // namespace core::secret
