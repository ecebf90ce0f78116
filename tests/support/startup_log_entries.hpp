#pragma once
// The entries of a start-up log without their "[%Y-%m-%d %H:%M:%S] " stamps, each checked for its form.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/file_text.hpp"

namespace testsupport {

inline std::vector<std::string> startup_log_entries(const std::filesystem::path& file) {
  static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
  std::vector<std::string> out;
  std::string text = read_whole_file(file);
  std::smatch m;
  while (std::regex_search(text, m, stamp)) {
    if (m.position(0) > 0) out.back() += text.substr(0, m.position(0));
    EXPECT_TRUE(out.empty() || m.position(0) > 0);
    out.push_back("");
    text = m.suffix();
  }
  if (!out.empty()) out.back() += text;
  return out;
}

}  // namespace testsupport
