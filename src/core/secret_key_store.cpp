/*
 * Supplies the 32-byte key set that protects stored secrets. The key comes from the desktop
 * keyring through libsecret (loaded on first use), from a private key file, or from a newly made
 * key. load_secret_keys consults both sources and orders the result so the key for new values
 * comes first. process_secret_keys caches that set behind a mutex and reloads it only when the key
 * file's place or the keyring choice changes. protect_secret and reveal_secret both go through
 * process_secret_keys.
 */
#include "core/secret_key_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base64.hpp"
#include "core/library_on_demand.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"

namespace core::secret {
namespace fs = std::filesystem;

namespace {
// One string attribute, "purpose", identifies the entry; both lookups and stores set it to
// kPurpose.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quorvantis.app.secret-key",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}
constexpr const char* kPurpose = "settings";

// Missing means the keyring answered but holds no entry. Unavailable covers everything else: no
// library, an error, a time-out, or a damaged stored key.
enum class KeyringState { Found, Missing, Unavailable };
struct KeyringAnswer {
  KeyringState state = KeyringState::Unavailable;
  SecretKey key;
};

// Accepts only text that decodes to exactly 32 bytes. On success the decoded copy is wiped after
// it is copied into out.
bool decode_key(const std::string& text, SecretKey& out) {
  auto raw = core::base64_decode(text);
  if (!raw || raw->size() != out.bytes.size()) return false;
  std::memcpy(out.bytes.data(), raw->data(), out.bytes.size());
  sodium_memzero(raw->data(), raw->size());
  return true;
}

// libsecret and the GLib object functions its calls need, opened on the first keyring call (see
// library_on_demand.hpp). When it cannot be loaded, no keyring answers: the key file serves.
struct KeyringLibrary {
  decltype(&::secret_password_lookup_sync) lookup;
  decltype(&::secret_password_store_sync) store;
  decltype(&::secret_password_free) free_password;
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_object_ref) object_ref;
  decltype(&::g_object_unref) object_unref;
};

// Built once, on the first call. If the library or any of these functions is absent, the error is
// logged once and every later call returns null, so keyring use reports Unavailable or false.
const KeyringLibrary* keyring_library() {
  static const LibraryTable<KeyringLibrary> loaded("libsecret-1.so.0", "libsecret", [](LibraryOnDemand& lib, KeyringLibrary& f) {
    lib.take(f.lookup, "secret_password_lookup_sync");
    lib.take(f.store, "secret_password_store_sync");
    lib.take(f.free_password, "secret_password_free");
    lib.take(f.cancellable_new, "g_cancellable_new");
    lib.take(f.cancellable_cancel, "g_cancellable_cancel");
    lib.take(f.object_ref, "g_object_ref");
    lib.take(f.object_unref, "g_object_unref");
    if (!lib.ok()) core::diag("[secret ERROR] {}", lib.error());
  });
  return loaded.get();
}

// A keyring call can hang (no session bus, a locked keyring waiting for a prompt): it runs on its own
// thread and is cancelled after the time-out.
template <class F>
std::optional<std::invoke_result_t<F, GCancellable*>> with_deadline(const KeyringLibrary& lib, F f,
                                                                    std::chrono::milliseconds timeout) {
  using R = std::invoke_result_t<F, GCancellable*>;
  // The cancellable starts with one reference that belongs to the task, which drops it after f
  // returns. The ref below adds the caller's reference, dropped after the wait. Whichever side
  // finishes last frees the object, so cancelling after a time-out still touches a live object.
  GCancellable* cancel = lib.cancellable_new();
  auto task = std::make_shared<std::packaged_task<R()>>([lib = &lib, f, cancel] {
    R r = f(cancel);
    lib->object_unref(cancel);
    return r;
  });
  auto fut = task->get_future();
  lib.object_ref(cancel);
  // The shared_ptr keeps the task alive in the detached thread even after this function has
  // returned on a time-out.
  std::thread([task] { (*task)(); }).detach();
  bool ready = fut.wait_for(timeout) == std::future_status::ready;
  // On a time-out the call is cancelled and nullopt is returned, while the thread runs on until f
  // returns.
  if (!ready) lib.cancellable_cancel(cancel);
  lib.object_unref(cancel);
  if (!ready) return std::nullopt;
  return fut.get();
}

// The answer defaults to Unavailable, so a missing library or a time-out reports Unavailable.
KeyringAnswer keyring_lookup(std::chrono::milliseconds timeout) {
  KeyringAnswer a;
  const KeyringLibrary* lib = keyring_library();
  if (!lib) return a;
  auto found = with_deadline(
      *lib,
      [lib](GCancellable* c) -> std::pair<KeyringState, std::string> {
        GError* error = nullptr;
        gchar* pw = lib->lookup(key_schema(), c, &error, "purpose", kPurpose, nullptr);
        if (error) {
          g_error_free(error);
          return {KeyringState::Unavailable, ""};
        }
        if (!pw) return {KeyringState::Missing, ""};
        std::string text = pw;
        lib->free_password(pw);
        return {KeyringState::Found, text};
      },
      timeout);
  if (!found) return a;
  a.state = found->first;
  // A damaged key is reported as Unavailable rather than Missing, so load_secret_keys never
  // overwrites it with a fresh key.
  if (a.state == KeyringState::Found && !decode_key(found->second, a.key)) {
    core::diag("[secret ERROR] the keyring's secret key is damaged; it is left as it is");
    a.state = KeyringState::Unavailable;
  }
  // Wipes the base64 text of the key once it has been decoded.
  if (!found->second.empty()) sodium_memzero(found->second.data(), found->second.size());
  return a;
}

// Returns true only when the keyring confirmed the store within the time-out; a time-out counts as
// failure.
bool keyring_store(const SecretKey& key, std::chrono::milliseconds timeout) {
  const KeyringLibrary* lib = keyring_library();
  if (!lib) return false;
  std::string text = core::base64_encode(std::string(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()));
  auto stored = with_deadline(
      *lib,
      [lib, text](GCancellable* c) {
        GError* error = nullptr;
        gboolean ok = lib->store(key_schema(), SECRET_COLLECTION_DEFAULT, "Quorvantis secret key", text.c_str(), c,
                                 &error, "purpose", kPurpose, nullptr);
        if (error) g_error_free(error);
        return ok == TRUE;
      },
      timeout);
  // Wipes this function's copy of the encoded key.
  sodium_memzero(text.data(), text.size());
  return stored.value_or(false);
}

// An absent file is not an error: it returns an empty optional, so the caller can create a key
// file.
core::Result<std::optional<SecretKey>> read_key_file(const fs::path& file) {
  // O_NOFOLLOW makes a symbolic link at this path fail to open, which is reported as an error.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<SecretKey>{};
    return core::err(fmt::format("the key file {} cannot be read: {}", file.string(), std::strerror(errno)));
  }
  struct stat st {};
  SecretKey key;
  // The file is accepted only when it is a regular file owned by this user and exactly 32 bytes
  // long.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            st.st_size == static_cast<off_t>(key.bytes.size());
  // Someone widened the mode: narrow it again before the key is used.
  if (ok && (st.st_mode & 077)) ok = ::fchmod(fd, 0600) == 0;
  ok = ok && ::read(fd, key.bytes.data(), key.bytes.size()) == static_cast<ssize_t>(key.bytes.size());
  ::close(fd);
  if (!ok) return core::err(fmt::format("the key file {} is not a key of this user", file.string()));
  return std::optional<SecretKey>{std::move(key)};
}

// Parent folders are created with default modes and their errors are ignored; the mkdir and checks
// below decide the outcome.
core::Status ensure_private_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return core::err(fmt::format("the folder {} cannot be created: {}", dir.string(), std::strerror(errno)));
  struct stat st {};
  // lstat is used so that a symbolic link fails the S_ISDIR check instead of being followed.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return core::err(fmt::format("{} is not a private folder of this user", dir.string()));
  // For example, an existing folder with mode 0755 is narrowed to 0700; one already at 0700 is
  // left alone.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return core::err(fmt::format("the folder {} cannot be made private: {}", dir.string(), std::strerror(errno)));
  return {};
}

// Writes a new key under a temporary name and links it into place, so two starts racing both end
// up with the one key that won.
core::Result<SecretKey> create_key_file(const fs::path& file) {
  QV_TRY_VOID(ensure_private_folder(file.parent_path()));
  SecretKey key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  // mkostemp replaces the XXXXXX in place, which is why tmp is passed as a writable buffer.
  std::string tmp = (file.parent_path() / ".key-XXXXXX").string();
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return core::err(fmt::format("the key file cannot be written: {}", std::strerror(errno)));
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, key.bytes.data(), key.bytes.size()) == static_cast<ssize_t>(key.bytes.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    return core::err("the key file cannot be written");
  }
  // link refuses an existing name (EEXIST) where rename would replace it; that refusal is how a
  // racing start that lost finds the key that won. The temporary name is removed either way.
  int rc = ::link(tmp.c_str(), file.c_str());
  int e = errno;
  ::unlink(tmp.c_str());
  if (rc != 0 && e == EEXIST) {
    // If the winning file vanished in between, existing is empty and the EEXIST error below is
    // returned.
    QV_TRY(existing, read_key_file(file));
    if (existing) return std::move(*existing);
  }
  if (rc != 0) return core::err(fmt::format("the key file cannot be written: {}", std::strerror(e)));
  return key;
}
}  // namespace

// QUORVANTIS_SECRET_BACKEND=file turns the keyring off; any other value, or none, keeps it on. The
// key file is, for example, ~/.local/state/com.quorvantis.app/secret/key.
SecretKeyOptions default_secret_key_options() {
  SecretKeyOptions o;
  const char* backend = std::getenv("QUORVANTIS_SECRET_BACKEND");
  o.use_keyring = !(backend && std::string(backend) == "file");
  if (auto dir = core::app_local_data_dir()) o.key_file = *dir / "secret" / "key";
  return o;
}

core::Result<SecretKeys> load_secret_keys(const SecretKeyOptions& options) {
  if (sodium_init() < 0) return core::err("libsodium could not be initialised");
  SecretKeys out;
  KeyringAnswer keyring;
  if (options.use_keyring) keyring = keyring_lookup(options.keyring_timeout);
  std::optional<SecretKey> file_key;
  if (options.key_file) {
    QV_TRY(k, read_key_file(*options.key_file));
    file_key = std::move(k);
  }
  // With a keyring key, it comes first and any file key follows it. When the keyring is Missing
  // and there is no file key, a fresh key is stored there. When the keyring is Missing but a file
  // key exists, the keyring stays empty and the file key is used.
  if (keyring.state == KeyringState::Found) {
    out.keys.push_back(std::move(keyring.key));
  } else if (keyring.state == KeyringState::Missing && !file_key) {
    SecretKey fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    if (keyring_store(fresh, options.keyring_timeout)) out.keys.push_back(std::move(fresh));
  }
  if (file_key) {
    out.keys.push_back(std::move(*file_key));
  } else if (out.keys.empty()) {
    if (!options.key_file) return core::err("no keyring answered and there is no local data folder for a key file");
    QV_TRY(created, create_key_file(*options.key_file));
    core::diag("[secret] no keyring answered; the secret key is kept in a private key file");
    out.keys.push_back(std::move(created));
  }
  return out;
}

core::Result<const SecretKeys*> process_secret_keys() {
  static std::mutex mu;
  static std::unique_ptr<SecretKeys> loaded;
  static std::optional<fs::path> loaded_from;
  static bool loaded_with_keyring = false;
  std::lock_guard lock(mu);
  // Loaded once per place: only a changed environment (tests with their own folders) loads again.
  SecretKeyOptions options = default_secret_key_options();
  // For example, a test that points XDG_STATE_HOME elsewhere changes key_file and causes a reload.
  // A failed reload returns its error before the previous set is replaced.
  if (!loaded || loaded_from != options.key_file || loaded_with_keyring != options.use_keyring) {
    QV_TRY(keys, load_secret_keys(options));
    // Keys handed out earlier stay valid: the old set is kept, never freed.
    if (loaded) (void)loaded.release();
    loaded = std::make_unique<SecretKeys>(std::move(keys));
    loaded_from = options.key_file;
    loaded_with_keyring = options.use_keyring;
  }
  return static_cast<const SecretKeys*>(loaded.get());
}

core::Result<std::string> protect_secret(std::string_view plain) {
  QV_TRY(keys, process_secret_keys().context("Failed to protect a secret"));
  // front() always exists, because a successful load holds at least one key.
  return protect_value(plain, keys->keys.front());
}

core::Result<std::string> reveal_secret(std::string_view stored) {
  // Unprotected values are returned before any key is loaded, so reading them never touches the
  // keyring.
  if (stored.substr(0, kProtectedPrefix.size()) != kProtectedPrefix) return std::string(stored);
  QV_TRY(keys, process_secret_keys().context("Failed to read a protected secret"));
  return unprotect_value(stored, *keys);
}

}  // namespace core::secret
