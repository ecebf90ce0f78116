#pragma once
// The program's one JSON type. Its objects keep their members in insertion order, so an answer built
// member by member reaches the page in its record's declared order. nlohmann's plain `json` sorts
// members by name and must not be used for anything the program answers.
#include <nlohmann/json.hpp>

namespace core {

using json = nlohmann::ordered_json;

}  // namespace core
