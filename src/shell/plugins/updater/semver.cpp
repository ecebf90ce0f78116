/*
 * Parses semantic version strings and orders them by release precedence. parse_semver takes an
 * optional leading "v", checks and drops build metadata after "+", keeps the dot-separated
 * pre-release identifiers after the first "-", and requires exactly three numeric core parts.
 * compare_semver compares the numbers, then the pre-release identifiers, and returns -1, 0 or 1.
 */
#include "shell/plugins/updater/semver.hpp"

#include <fmt/format.h>

#include <cctype>

namespace shell::updater {

namespace {
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

bool parse_number(const std::string& s, uint64_t& out) {
  // Leading zeros are refused, and at most 19 digits keeps stoull in range: 9999999999999999999 is
  // below 2^64.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return false;
  out = std::stoull(s);
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    // Empty parts are kept, so "1..2" splits into "1", "", "2" and the empty part later fails
    // validation.
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool valid_identifier(const std::string& id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-') return false;
  return true;
}
}  // namespace

core::Result<SemVer> parse_semver(const std::string& text) {
  auto fail = [&] { return core::err(fmt::format("\"{}\" is not a semantic version", text)); };
  std::string s = text;
  if (!s.empty() && s[0] == 'v') s.erase(0, 1);
  // Build metadata is cut off first, so a "-" inside it is not taken as a pre-release:
  // "1.0.0+build-5" leaves "1.0.0".
  if (auto plus = s.find('+'); plus != std::string::npos) {
    for (const auto& id : split(s.substr(plus + 1), '.'))
      if (!valid_identifier(id)) return fail();
    s.resize(plus);
  }
  SemVer v;
  if (auto dash = s.find('-'); dash != std::string::npos) {
    v.pre_release = split(s.substr(dash + 1), '.');
    for (const auto& id : v.pre_release)
      if (!valid_identifier(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return fail();
    s.resize(dash);
  }
  auto core_parts = split(s, '.');
  if (core_parts.size() != 3 || !parse_number(core_parts[0], v.major) || !parse_number(core_parts[1], v.minor) ||
      !parse_number(core_parts[2], v.patch))
    return fail();
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : a.pre_release.empty() ? 1 : -1;
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numeric identifiers have no leading zeros, so the shorter one is smaller and equal lengths
      // compare digit by digit: "9" ranks below "10".
      if (int c = x.size() != y.size() ? cmp(x.size(), y.size()) : x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0)
        return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // When every shared identifier is equal, the longer list ranks higher: "alpha" is below
  // "alpha.1".
  return cmp(a.pre_release.size(), b.pre_release.size());
}

}  // namespace shell::updater
