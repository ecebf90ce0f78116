#pragma once
// The program under measurement: QUORVANTIS_BIN, else build/quorvantis beside build/bench/.
#include <cstdlib>
#include <string>

#include "core/paths.hpp"

inline std::string quorvantis_binary() {
  if (const char* b = std::getenv("QUORVANTIS_BIN"); b && *b) return b;
  return (core::executable_path().parent_path().parent_path() / "quorvantis").string();
}
