// Rules every source file keeps, checked over the whole tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {
// app (starts things) > shell > commands, db > core.
const std::map<std::string, int> kFloors = {{"core", 0}, {"db", 1}, {"commands", 1}, {"shell", 2}, {"app", 3}};

const fs::path kSrc = fs::path(QUORVANTIS_SOURCE_DIR) / "src";

// Calls `on_line(file, line)` for every line of every file under src/<folder>.
template <class OnLine>
int for_each_line(const fs::path& folder, OnLine&& on_line) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    const std::string name = fs::relative(entry.path(), kSrc).string();
    while (std::getline(in, line)) on_line(name, line);
  }
  return files;
}
}  // namespace

// A file includes its own floor and the floors below it, never one above.
TEST(SourceRules, NoFileIncludesAFloorAboveItsOwn) {
  const std::regex include_line(R"re(^\s*#\s*include\s+"([a-z_]+)/[^"]+")re");
  int files = 0;
  for (const auto& [floor, rank] : kFloors) {
    files += for_each_line(kSrc / floor, [&, rank = rank](const std::string& file, const std::string& line) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) return;
      auto it = kFloors.find(m[1].str());
      if (it != kFloors.end()) EXPECT_LE(it->second, rank) << file << ": " << line;
    });
  }
  EXPECT_GT(files, 0);
}

// Answers keep their records' member order: the program's JSON type is core::json (insertion-ordered);
// nlohmann's plain json sorts members by name.
TEST(SourceRules, NoFileUsesTheSortedJsonType) {
  const std::regex sorted_json(R"(\bnlohmann::json\b)");
  int files = for_each_line(kSrc, [&](const std::string& file, const std::string& line) {
    EXPECT_FALSE(std::regex_search(line, sorted_json)) << file << ": " << line;
  });
  EXPECT_GT(files, 0);
}
