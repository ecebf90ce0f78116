#pragma once
// HTTP status codes written for people: "404 Not Found", "599 <unknown status code>".
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// The standard reason phrase of a status, or nothing when the code has none.
std::string_view reason_phrase(uint16_t status);

// The number, a blank and the reason phrase ("<unknown status code>" when there is none).
std::string status_text(uint16_t status);

}  // namespace core
