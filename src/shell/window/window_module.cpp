/*
 * Loads the window module as a shared library once per run and forwards the window calls through
 * the entry table it exports. load_window_module checks an atomic pointer without the lock and
 * again under the mutex, so only one thread ever opens the file. It looks beside the executable
 * and then in the installed folder. It keeps the first error, so later calls repeat it without
 * trying again. Only run_window_app loads the module; the other two calls act only once it is
 * already loaded.
 */
#include "shell/window/window_module.hpp"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "core/paths.hpp"

namespace shell {

namespace {
std::mutex load_mutex;
std::atomic<const WindowEntry*> loaded{nullptr};
// A non-empty value marks an attempt that failed; it is never cleared.
std::string load_error;  // guarded by load_mutex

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
  // Rejects a missing entry function, a null table, or a table whose abi or size differs from this
  // build's, and unloads the library.
  if (!entry || entry->abi != kWindowModuleAbi || entry->size != sizeof(WindowEntry)) {
    error = file.string() + " belongs to another build of Quorvantis";
    dlclose(handle);
    return nullptr;
  }
  return entry;  // stays loaded for the rest of the run
}
}  // namespace

const WindowEntry* load_window_module(std::string* error) {
  if (const WindowEntry* e = loaded.load()) return e;
  std::lock_guard lock(load_mutex);
  // Checked again under the lock because another thread may have finished loading between the two
  // checks.
  if (const WindowEntry* e = loaded.load()) return e;
  // After a failed attempt, nothing is opened again; the stored error is returned.
  if (load_error.empty()) {
    const auto dir = core::executable_path().parent_path();
    std::error_code ec;
    for (const auto& file : {dir / kWindowModuleFile, dir / kInstalledWindowModuleDir / kWindowModuleFile}) {
      if (!std::filesystem::exists(file, ec)) continue;
      // Only the first file that exists is opened: if it fails, the installed copy is not tried.
      loaded = open_module(file, load_error);
      break;
    }
    // Reached only when neither file exists, since existence errors land in ec and count as
    // missing.
    if (!loaded && load_error.empty())
      load_error = std::string("the window module ") + kWindowModuleFile + " is missing (looked beside " +
                   dir.string() + "/ and in " + (dir / kInstalledWindowModuleDir).lexically_normal().string() + "/)";
  }
  if (!loaded && error) *error = load_error;
  return loaded;
}

const WindowEntry* loaded_window_module() { return loaded.load(); }

// The window's functions as the rest of the program calls them.
core::Result<int> run_window_app(const WindowAppHooks& hooks) {
  std::string error;
  const WindowEntry* window = load_window_module(&error);
  if (!window) return core::err("cannot open the window: " + error);
  return window->run_window_app(hooks);
}

bool main_window_exists() {
  const WindowEntry* window = loaded_window_module();
  return window && window->main_window_exists();
}

void focus_main_window() {
  if (const WindowEntry* window = loaded_window_module()) window->focus_main_window();
}

}  // namespace shell
