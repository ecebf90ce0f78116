#pragma once
// Errors are values: a Result holds either the value or the display text of the failure,
// built where the failure happens as "context: cause".
#include <string>
#include <utility>
#include <variant>

namespace core {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

  // Prefixes the error text with a context ("context: cause"); a value passes through.
  Result<T> context(const std::string& ctx) && {
    if (ok()) return std::move(*this);
    return Error{ctx + ": " + error()};
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e.message)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_; }
  Error take_error() && { return Error{std::move(e_)}; }

  // Prefixes the error text with a context ("context: cause"), as Result<T>::context does; a kept
  // status (a member of a record) is copied, which costs no more than the text.
  Result<void> context(const std::string& ctx) const& {
    if (ok()) return {};
    return Error{ctx + ": " + e_};
  }

 private:
  std::string e_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace core

// Propagates a failed Result from the enclosing function.
#define QV_TRY(var, expr)                                  \
  auto var##_res_ = (expr);                                \
  if (!var##_res_.ok()) return std::move(var##_res_).take_error(); \
  auto var = std::move(var##_res_).value()

#define QV_TRY_VOID(expr)                                  \
  do {                                                     \
    auto qv_res_ = (expr);                                 \
    if (!qv_res_.ok()) return std::move(qv_res_).take_error(); \
  } while (0)
