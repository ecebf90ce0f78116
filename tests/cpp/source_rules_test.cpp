// Rules every source file keeps, checked over the whole tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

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

// Command area -> the other areas it includes -> the first include line that does it.
using AreaGraph = std::map<std::string, std::map<std::string, std::string>>;

// Built from `#include "commands/<area>/..."` lines of the files in src/commands/<area>/; the registry
// (src/commands/registry.*) is no area and every area includes it.
AreaGraph command_area_includes() {
  const std::regex area_include(R"re(^\s*#\s*include\s+"commands/([a-z0-9_]+)/[^"]+")re");
  AreaGraph graph;
  for_each_line(kSrc / "commands", [&](const std::string& file, const std::string& line) {
    const fs::path path(file);  // commands/<area>/...
    auto part = path.begin();
    if (++part == path.end() || std::next(part) == path.end()) return;  // a file of commands/ itself
    const std::string area = part->string();
    auto& includes = graph[area];
    std::smatch m;
    if (!std::regex_search(line, m, area_include) || m[1].str() == area) return;
    includes.emplace(m[1].str(), file + ": " + line);
  });
  return graph;
}

// A circle of the graph as its areas, the first one repeated at the end; empty when there is none.
std::vector<std::string> find_circle(const AreaGraph& graph) {
  enum class Mark { New, OnPath, Done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::function<std::vector<std::string>(const std::string&)> visit = [&](const std::string& area) {
    marks[area] = Mark::OnPath;
    path.push_back(area);
    if (auto it = graph.find(area); it != graph.end()) {
      for (const auto& [next, where] : it->second) {
        if (marks[next] == Mark::OnPath) {
          std::vector<std::string> circle(std::find(path.begin(), path.end(), next), path.end());
          circle.push_back(next);
          return circle;
        }
        if (marks[next] == Mark::New)
          if (auto circle = visit(next); !circle.empty()) return circle;
      }
    }
    path.pop_back();
    marks[area] = Mark::Done;
    return std::vector<std::string>{};
  };
  for (const auto& [area, includes] : graph)
    if (marks[area] == Mark::New)
      if (auto circle = visit(area); !circle.empty()) return circle;
  return {};
}

// "a -> b -> a", then the include line behind each step.
std::string describe_circle(const std::vector<std::string>& circle, const AreaGraph& graph) {
  std::string text;
  for (const auto& area : circle) text += (text.empty() ? "" : " -> ") + area;
  for (size_t i = 0; i + 1 < circle.size(); ++i) text += "\n  " + graph.at(circle[i]).at(circle[i + 1]);
  return text;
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

// Command areas include each other in no circle: what two areas need sits in the lower one, and a tool
// several areas run (ytdlp) sits below them all.
TEST(SourceRules, CommandAreasIncludeEachOtherInNoCircle) {
  const AreaGraph graph = command_area_includes();
  EXPECT_GT(graph.size(), 1u);
  const auto circle = find_circle(graph);
  EXPECT_TRUE(circle.empty()) << "command areas include each other in a circle: " << describe_circle(circle, graph);
}

TEST(SourceRules, CircleFinderNamesTheCircle) {
  auto graph_of = [](const std::vector<std::pair<std::string, std::string>>& edges) {
    AreaGraph g;
    for (const auto& [from, to] : edges) {
      g[from][to] = from + " includes " + to;
      g[to];
    }
    return g;
  };
  struct Case {
    std::vector<std::pair<std::string, std::string>> edges;
    std::string circle;  // areas joined by " -> ", empty for none
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"exports", "elevenlabs"}, {"elevenlabs", "exports"}}, "elevenlabs -> exports -> elevenlabs"},
      {{{"youtube", "ytdlp"}, {"scraper", "ytdlp"}, {"elevenlabs", "scraper"}}, ""},
      {{{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, ""},
      {{{"a", "b"}, {"b", "c"}, {"c", "a"}}, "a -> b -> c -> a"},
      {{{"a", "b"}, {"b", "c"}, {"c", "b"}}, "b -> c -> b"},
      {{{"ytdlp", "youtube"}, {"youtube", "ytdlp"}, {"scraper", "ytdlp"}}, "ytdlp -> youtube -> ytdlp"},
  };
  for (const auto& c : cases) {
    const AreaGraph g = graph_of(c.edges);
    std::string got;
    for (const auto& area : find_circle(g)) got += (got.empty() ? "" : " -> ") + area;
    EXPECT_EQ(got, c.circle) << describe_circle(find_circle(g), g);
  }
}

// The window as the program sees it (its functions and the module's entry table) sits below the
// plugins that use it: a plugin includes shell/window/, never the other way round. The window module
// (shell/gui/) gets what it needs of a plugin through that table, and includes none either.
TEST(SourceRules, TheWindowIncludesNoPlugin) {
  const std::regex plugin_include(R"re(^\s*#\s*include\s+"shell/plugins/[^"]+")re");
  for (const char* folder : {"shell/window", "shell/gui"}) {
    int files = for_each_line(kSrc / folder, [&](const std::string& file, const std::string& line) {
      EXPECT_FALSE(std::regex_search(line, plugin_include)) << file << ": " << line;
    });
    EXPECT_GT(files, 0) << folder;
  }
}
