#pragma once
// YouTube channel ids as the commands accept them: letters, digits, "_" and "-" only, so that an id
// can never change the address, query or command line it is put into.
#include <string_view>

#include "core/result.hpp"

namespace commands {

bool is_channel_id(std::string_view id);
// Error: "Invalid channel id: only letters, digits, \"_\" and \"-\" are allowed".
core::Status check_channel_id(std::string_view id);

}  // namespace commands
