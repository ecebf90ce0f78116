#pragma once
// A list of records (each with to_json()) as a JSON array, in list order.
#include "core/json.hpp"

#include <vector>

namespace commands {

template <class T>
core::json to_json_array(const std::vector<T>& items) {
  core::json out = core::json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

}  // namespace commands
