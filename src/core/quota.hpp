#pragma once
// Process-wide count of YouTube Data API units spent through the maker's backend since start.
#include <cstdint>
#include <string_view>

namespace core {

// Adds the units and writes "[quota] {label} - {units} units (total: {total})"; returns the new total.
uint64_t add_quota_usage(std::string_view label, uint64_t units);
uint64_t quota_usage();
void reset_quota_counter();

}  // namespace core
