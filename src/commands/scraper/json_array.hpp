#pragma once
// A list of records (each with to_json()) as a JSON array, in list order.
#include <nlohmann/json.hpp>

#include <vector>

namespace commands {

template <class T>
nlohmann::json to_json_array(const std::vector<T>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

}  // namespace commands
