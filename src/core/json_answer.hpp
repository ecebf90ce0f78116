#pragma once
// Writing answers: an optional member is its value, or null when absent; a list of records is an array
// of their to_json(), in list order (each record keeps its own member order).
#include <optional>
#include <vector>

#include "core/json.hpp"

namespace core {

template <class T>
core::json value_or_null(const std::optional<T>& v) {
  return v ? core::json(*v) : core::json(nullptr);
}

template <class T>
core::json to_json_array(const std::vector<T>& records) {
  core::json out = core::json::array();
  for (const auto& record : records) out.push_back(record.to_json());
  return out;
}

}  // namespace core
