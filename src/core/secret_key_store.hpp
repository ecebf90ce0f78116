#pragma once
// Where the secret key lives: the user's keyring (libsecret, schema "com.quorvantis.app.secret-key")
// when one answers in time, otherwise a key file only the user can read (folder 0700, file 0600)
// in the local application-data folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "shell/plugins/secret/secret_box.hpp"

namespace shell::secret {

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

}  // namespace shell::secret
