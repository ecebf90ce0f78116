#pragma once
// Writing answers: an optional member is its value, or null when absent.
#include <optional>

#include "core/json.hpp"

namespace core {

template <class T>
core::json value_or_null(const std::optional<T>& v) {
  return v ? core::json(*v) : core::json(nullptr);
}

}  // namespace core
