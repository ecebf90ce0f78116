#pragma once
// The standard reason phrase of an HTTP status code ("Not Found"), for texts such as "HTTP 404 Not Found".
#include <string>

namespace core {

// "<unknown status code>" for codes without a registered phrase.
std::string http_reason_phrase(long status);
// "404 Not Found"
std::string http_status_text(long status);

}  // namespace core
