#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their precedence.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace shell::updater {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty = a release
};

// A leading "v" is accepted ("v1.2.3"); build metadata is read and ignored for precedence.
core::Result<SemVer> parse_semver(const std::string& text);
// -1, 0 or 1 by semantic-version precedence.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace shell::updater
