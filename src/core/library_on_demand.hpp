#pragma once
// A system library opened by its soname the first time it is needed rather than linked: libcurl and
// libsecret bring some thirty libraries with them, which serve mode would otherwise map at every
// start before it uses any of them. Each such library still comes with a Debian package that
// scripts/install-deps installs.
#include <string>
#include <utility>

#include "core/result.hpp"

namespace core {

class LibraryOnDemand {
 public:
  // Opens `soname` (e.g. "libcurl.so.4"); `what` names it in errors (e.g. "libcurl").
  LibraryOnDemand(const char* soname, const char* what);

  bool ok() const { return handle_ != nullptr; }
  // Why it could not be opened, or why a function was missing; empty while all is well.
  const std::string& error() const { return error_; }

  // Takes the function `name` into `fn`; a missing one leaves the library unusable (see error()).
  template <class F>
  void take(F& fn, const char* name) {
    fn = reinterpret_cast<F>(symbol(name));
  }

 private:
  void* symbol(const char* name);
  std::string soname_, what_;
  void* handle_ = nullptr;
  std::string error_;
};

// A table of a library's functions, filled once by `fill(library, table)` when made (a function-local
// static, so on first use and on one thread).
template <class Table>
class LibraryTable {
 public:
  template <class Fill>
  LibraryTable(const char* soname, const char* what, Fill&& fill) : library_(soname, what) {
    std::forward<Fill>(fill)(library_, table_);
  }
  // Null when the library or one of its functions is missing (see error()).
  const Table* get() const { return library_.ok() ? &table_ : nullptr; }
  const std::string& error() const { return library_.error(); }

 private:
  LibraryOnDemand library_;
  Table table_{};
};

}  // namespace core
