/*
 * Checks that a channel id is non-empty and made only of ASCII letters, digits, "_" and "-"; since
 * each byte is read as unsigned, any byte above 127 is rejected.
 */
#include "commands/youtube/channel_id.hpp"

namespace commands {

bool is_channel_id(std::string_view id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

core::Status check_channel_id(std::string_view id) {
  if (is_channel_id(id)) return {};
  return core::err("Invalid channel id: only letters, digits, \"_\" and \"-\" are allowed");
}

}  // namespace commands
