#include "core/library_on_demand.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace core {

LibraryOnDemand::LibraryOnDemand(const char* soname, const char* what) : soname_(soname), what_(what) {
  // Local: its symbols never stand in for anyone else's; the handle stays open for the whole run.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = fmt::format("{} cannot be loaded: {}", what_, why ? why : soname_);
  }
}

void* LibraryOnDemand::symbol(const char* name) {
  if (!handle_) return nullptr;
  dlerror();
  void* fn = dlsym(handle_, name);
  if (!fn) {
    error_ = fmt::format("{} cannot be loaded: {} has no function {}", what_, soname_, name);
    handle_ = nullptr;  // kept open, but unusable: every use reports the error
  }
  return fn;
}

}  // namespace core
