#pragma once
// Small text helpers of the fakes: a whole file as bytes, every occurrence replaced.
#include <fstream>
#include <sstream>
#include <string>

namespace fakes {

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void replace_every(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

}  // namespace fakes
