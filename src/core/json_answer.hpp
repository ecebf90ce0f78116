#pragma once
// Writing answers: members keep their record's order (nlohmann's ordered_json), absent values are null.
#include <nlohmann/json.hpp>

#include <optional>

namespace core {

template <class T>
nlohmann::ordered_json value_or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace core
