#pragma once
// Text placed into HTML: the five characters that could end a text or an attribute value become
// entities, so outside text never turns into markup.
#include <string>
#include <string_view>

namespace core {

std::string html_escape(std::string_view s);

}  // namespace core
