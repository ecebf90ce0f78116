/*
 * Escapes &, both quotes, < and > as entities; every other byte is copied unchanged.
 */
#include "core/html_text.hpp"

namespace core {

std::string html_escape(std::string_view s) {
  std::string out;
  // Output is never shorter than input.
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace core
