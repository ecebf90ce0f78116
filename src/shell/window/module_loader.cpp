/*
 * Loads the window module at most once per process and publishes its entry table through an atomic
 * pointer. Callers first read that pointer without a lock. Otherwise they take the mutex and check
 * again, so that concurrent first calls load the module only once. When the module's bytes are
 * linked in, they are written to a memory file and opened through /proc/self/fd; otherwise the
 * file beside the executable is opened.
 */
#include "shell/window/module_loader.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/fd_io.hpp"
#include "core/paths.hpp"

// The module's bytes, linked into the program (window_module_blob.c); absent (null) elsewhere.
extern "C" {
extern const char quorvantis_window_module_bytes[] __attribute__((weak));
extern const char quorvantis_window_module_end[] __attribute__((weak));
}

namespace shell {

namespace {
std::mutex load_mutex;
std::atomic<const WindowEntry*> loaded{nullptr};
std::string load_error;  // guarded by load_mutex

// RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than at a
// later call. RTLD_LOCAL keeps the module's symbols out of the global lookup for later loads.
const WindowEntry* open_module(const std::filesystem::path& file, std::string& error) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : "dlopen failed";
    return nullptr;
  }
  using EntryFn = const WindowEntry* (*)();
  auto entry_fn = reinterpret_cast<EntryFn>(dlsym(handle, kWindowEntrySymbol));
  const WindowEntry* entry = entry_fn ? entry_fn() : nullptr;
  // The size check refuses a table whose layout differs even when the ABI number matches.
  if (!entry || entry->abi != kWindowModuleAbi || entry->size != sizeof(WindowEntry)) {
    error = file.string() + " belongs to another build of Quorvantis";
    dlclose(handle);
    return nullptr;
  }
  return entry;  // stays loaded for the rest of the run
}

// The carried module, written into an anonymous memory file and loaded from there.
const WindowEntry* open_carried_module(std::string& error) {
  // The byte count is the distance between the start and end symbols.
  const size_t size = static_cast<size_t>(quorvantis_window_module_end - quorvantis_window_module_bytes);
  int fd = memfd_create(kWindowModuleFile, MFD_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot create a memory file for the window module: ") + std::strerror(errno);
    return nullptr;
  }
  if (auto wrote = core::write_all(fd, std::string_view(quorvantis_window_module_bytes, size)); !wrote.ok()) {
    error = "cannot write the window module to memory: " + wrote.error();
    close(fd);
    return nullptr;
  }
  // dlopen needs a path, and /proc/self/fd/N names the open memory file.
  const WindowEntry* entry = open_module("/proc/self/fd/" + std::to_string(fd), error);
  close(fd);  // the loaded module keeps its mapping
  return entry;
}
}  // namespace

const WindowEntry* load_window_module(std::string* error) {
  if (const WindowEntry* e = loaded.load()) return e;
  std::lock_guard lock(load_mutex);
  if (const WindowEntry* e = loaded.load()) return e;
  // A non-empty load_error means an earlier attempt failed. That error is kept and answered again,
  // and the load is not retried.
  if (load_error.empty()) {
    if (quorvantis_window_module_bytes && quorvantis_window_module_end) {
      loaded = open_carried_module(load_error);
    } else {
      const auto file = core::executable_path().parent_path() / kWindowModuleFile;
      std::error_code ec;
      if (std::filesystem::exists(file, ec)) loaded = open_module(file, load_error);
      else load_error = "the window module " + file.string() + " is missing";
    }
  }
  // `error` is written only on failure and only when the caller passed one.
  if (!loaded && error) *error = load_error;
  return loaded;
}

// Reads the atomic pointer only, so it is null until a load has succeeded.
const WindowEntry* loaded_window_module() { return loaded.load(); }

}  // namespace shell
