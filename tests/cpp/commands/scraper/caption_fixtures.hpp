/*
 * Locates and loads the caption files kept under the source tree's tests/fixtures/captions, so
 * parser tests can run on real files.
 */
#pragma once
// The real caption files copied into tests/fixtures/captions.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

inline std::string caption_fixture_path(const std::string& name) {
  return std::string(QUORVANTIS_SOURCE_DIR) + "/tests/fixtures/captions/" + name;
}

inline std::string read_caption_fixture(const std::string& name) {
  // Binary mode reads the bytes unchanged, with no line-ending translation, so parsers see each
  // file exactly as stored.
  std::ifstream in(caption_fixture_path(name), std::ios::binary);
  // Throws instead of returning an empty string, so a missing file fails the test loudly rather
  // than looking like an empty caption body.
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
