// The fs scope (resolved paths, read-only resource folder) and the fs plugin's commands on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/file_mode.hpp"
#include "core/file_replacement.hpp"
#include "plugin_test_support.hpp"
#include "shell/access/fs_scope.hpp"
#include "shell/plugins/resources.hpp"
#include "support/file_size_limit.hpp"

namespace fs = std::filesystem;
using plugintest::call;
using plugintest::json;
using plugintest::slurp;
using shell::FsAccess;

TEST(FsScope, ResolvesThePathBeforeTestingIt) {
  testsupport::TempDir tmp;
  fs::path root = tmp.path();
  fs::create_directories(root / "exports/audio");
  fs::create_directories(root / "resources");
  fs::create_directories(root / "outside");
  fs::create_directories(root / "home/Desktop");
  fs::create_directory_symlink(root / "outside", root / "exports/escape");
  fs::create_symlink(root / "outside/nowhere", root / "exports/dangling");
  fs::create_directory_symlink(root / "exports/audio", root / "home/Desktop/to-audio");
  std::ofstream(root / "resources/yt-dlp") << "x";
  shell::FsScope scope{{{root / "exports", true}, {root / "resources", false}}};
  const std::string r = root.string();

  struct Case {
    std::string path;
    FsAccess access;
    bool allowed;
  } cases[] = {
      {r + "/exports/audio/line_0.mp3", FsAccess::Write, true},
      {r + "/exports/audio/new/deeper/file.mp3", FsAccess::Write, true},  // parents that do not exist yet
      {r + "/exports", FsAccess::Write, true},
      {r + "/home/Desktop/notes.txt", FsAccess::Write, false},
      {r + "/exports/../home/Desktop/notes.txt", FsAccess::Write, false},
      {r + "/exports/audio/../../outside/x", FsAccess::Read, false},
      {r + "/exports/nothing/../../outside/x", FsAccess::Write, false},  // ".." after a missing folder
      {r + "/exports/escape/x", FsAccess::Write, false},                  // link out of the scope
      {r + "/exports/escape", FsAccess::Read, false},
      {r + "/exports/dangling", FsAccess::Write, false},
      {r + "/home/Desktop/to-audio/x.mp3", FsAccess::Write, true},  // link into the scope: the target counts
      {r + "/exportsX/file", FsAccess::Read, false},                 // a sibling with the same prefix
      {r + "/resources/yt-dlp", FsAccess::Read, true},
      {r + "/resources/yt-dlp", FsAccess::Write, false},
      {r + "/resources/new-folder", FsAccess::Write, false},
      {"exports/audio/x.mp3", FsAccess::Read, false},  // relative
      {"", FsAccess::Read, false},
  };
  for (const auto& c : cases) {
    auto res = shell::check_fs_scope(c.path, c.access, scope);
    EXPECT_EQ(res.ok(), c.allowed) << c.path;
    if (!res.ok()) {
  EXPECT_EQ(res.error(), "forbidden path: " + c.path);
    }
  }
  EXPECT_EQ(shell::check_fs_scope(r + "/exports/./audio//a.mp3", FsAccess::Write, scope).value(),
            fs::canonical(root / "exports/audio") / "a.mp3");
}

TEST(FsPlugin, WritesAndReadsInsideTheScopeAndTouchesNothingOutside) {
  plugintest::IsolatedApp app;
  const std::string audio = app.exports() + "/audio";
  ASSERT_TRUE(call("plugin:fs|mkdir", {{"path", audio}, {"options", {{"recursive", true}}}}).ok());
  json bytes = json::array({0, 1, 2, 255, 10});
  auto written = call("plugin:fs|write_file", {{"path", audio + "/a_0.mp3"}, {"data", bytes}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", audio + "/a_0.mp3"}}).value(), bytes);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", audio + "/a_0.mp3"}}).value(), true);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", audio + "/b.mp3"}}).value(), false);
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", audio + "/a_0.mp3"}, {"data", {65}}, {"options", {{"append", true}}}}).ok());
  EXPECT_EQ(slurp(audio + "/a_0.mp3"), std::string("\x00\x01\x02\xff\x0a" "A", 6));

  // Music folder ($AUDIO) and $APPDATA/Quorvantis are in scope; the desktop and the data folder itself are not.
  fs::create_directories(app.home() + "/Music");
  EXPECT_TRUE(call("plugin:fs|write_file", {{"path", app.home() + "/Music/x.mp3"}, {"data", {1}}}).ok());
  EXPECT_TRUE(call("plugin:fs|mkdir", {{"path", app.root() + "/data/com.quorvantis.app/Quorvantis/vault"},
                                       {"options", {{"recursive", true}}}}).ok());
  const std::string desktop = app.home() + "/Desktop/x.txt";
  const std::string db = app.root() + "/data/com.quorvantis.app/quorvantis.db";
  for (const auto& [command, path] : std::vector<std::pair<std::string, std::string>>{
           {"plugin:fs|write_file", desktop}, {"plugin:fs|read_file", db}, {"plugin:fs|exists", desktop},
           {"plugin:fs|mkdir", app.home() + "/Desktop"}, {"plugin:fs|open", desktop},
           {"plugin:fs|write_file", app.exports() + "/../escaped.txt"}}) {
    auto r = call(command, {{"path", path}, {"data", {1}}, {"options", {{"write", true}, {"create", true}}}});
    ASSERT_FALSE(r.ok()) << command << " " << path;
    EXPECT_EQ(r.error(), "forbidden path: " + path);
  }
  EXPECT_FALSE(fs::exists(app.home() + "/Desktop"));
  EXPECT_FALSE(fs::exists(app.root() + "/escaped.txt"));

  // The same bytes as base64 text.
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", audio + "/b64.mp3"}, {"data", "AAEC/w=="}}).ok());
  EXPECT_EQ(slurp(audio + "/b64.mp3"), std::string("\x00\x01\x02\xff", 4));

  // Byte values outside 0..255 are refused before anything is written.
  auto too_big = call("plugin:fs|write_file", {{"path", audio + "/c.mp3"}, {"data", {1, 300}}});
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "invalid args `data` for command `plugin:fs|write_file`: invalid value: integer `300`, expected u8");
  EXPECT_FALSE(call("plugin:fs|write_file", {{"path", audio + "/c.mp3"}, {"data", "not base64!"}}).ok());
  EXPECT_FALSE(fs::exists(audio + "/c.mp3"));
}

// A bytes call (the page's way): the data arrives as bytes and is written as it is; a path given as
// bytes is answered with the file's bytes. A file over the caller's bound, or over the bound of the
// answer's form, is refused on its size before it is read.
TEST(FsPlugin, FileBytesTravelAsBytesWithinABound) {
  plugintest::IsolatedApp app;
  const std::string vault = app.exports() + "/vault";
  fs::create_directories(vault);
  const std::string take = vault + "/take.mp3";
  const std::vector<uint8_t> bytes = {0, 1, 2, 255, 10, 0};
  auto path_bytes = [](const std::string& p) { return json::binary(std::vector<uint8_t>(p.begin(), p.end())); };
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", take}, {"data", json::binary(bytes)}}).ok());
  EXPECT_EQ(slurp(take), std::string(bytes.begin(), bytes.end()));
  auto read = call("plugin:fs|read_file", {{"path", path_bytes(take)}});
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read.value().is_binary()) << read.value();
  EXPECT_EQ(static_cast<const std::vector<uint8_t>&>(read.value().get_binary()), bytes);
  auto rid = call("plugin:fs|open", {{"path", vault + "/stream.mp3"}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"data", json::binary({7, 8, 9})}}).value(), 3);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid.value()}}).ok());
  EXPECT_EQ(slurp(vault + "/stream.mp3"), "\x07\x08\x09");

  // Sparse files: their size is all that is looked at before the refusal.
  const std::string numbers_bound = vault + "/16mib-and-one.mp3", bytes_bound = vault + "/128mib-and-one.mp3";
  std::ofstream(numbers_bound).close();
  std::ofstream(bytes_bound).close();
  fs::resize_file(numbers_bound, (16u << 20) + 1);
  fs::resize_file(bytes_bound, (128u << 20) + 1);
  const struct {
    bool as_bytes;
    std::optional<uint64_t> max_bytes;
    std::string file;
    std::string refused;  // empty: read
  } cases[] = {
      {false, 6, take, ""},
      {true, 6, take, ""},
      {false, 5, take, "the file is larger than 5 bytes"},
      {true, 5, take, "the file is larger than 5 bytes"},
      {false, std::nullopt, numbers_bound, "the file is larger than 16777216 bytes"},
      {true, std::nullopt, numbers_bound, ""},
      {true, std::nullopt, bytes_bound, "the file is larger than 134217728 bytes"},
      {true, uint64_t{1} << 40, bytes_bound, "the file is larger than 134217728 bytes"},
  };
  for (const auto& c : cases) {
    json args = {{"path", c.as_bytes ? path_bytes(c.file) : json(c.file)}};
    if (c.max_bytes) args["maxBytes"] = *c.max_bytes;
    auto r = call("plugin:fs|read_file", args);
    if (c.refused.empty()) {
      ASSERT_TRUE(r.ok()) << c.file << ": " << r.error();
      EXPECT_EQ(r.value().is_binary() ? r.value().get_binary().size() : r.value().size(), fs::file_size(c.file)) << c.file;
    } else {
      ASSERT_FALSE(r.ok()) << c.file;
      EXPECT_EQ(r.error(), fmt::format("failed to read file {}: {}", c.file, c.refused));
    }
  }
}

// A whole file is written beside its old self and renamed over it: a write that fails (the disk fills
// up) leaves the old file as it was and nothing beside it; a replaced file keeps its mode.
TEST(FsPlugin, AWholeFileWriteThatFailsKeepsTheOldFile) {
  plugintest::IsolatedApp app;
  const std::string audio = app.exports() + "/audio";
  fs::create_directories(audio);
  const std::string take = audio + "/voice_s_20240101.mp3";
  std::ofstream(take) << "the old take";
  fs::permissions(take, fs::perms::owner_read | fs::perms::owner_write);
  const std::string longer(64, 'n');
  for (const json& data : {json::binary(std::vector<uint8_t>(longer.begin(), longer.end())), json(longer)}) {
    core::Result<json> r = json(nullptr);
    {
      testsupport::FileSizeLimit limit(8);
      r = call("plugin:fs|write_file", {{"path", take}, {"data", data}});
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), fmt::format("failed to write file {}: File too large", take));
    EXPECT_EQ(slurp(take), "the old take");
    EXPECT_EQ(std::distance(fs::directory_iterator(audio), fs::directory_iterator()), 1);
  }

  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", take}, {"data", json::binary({'n', 'e', 'w'})}}).ok());
  EXPECT_EQ(slurp(take), "new");
  EXPECT_EQ(fs::status(take).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", audio + "/fresh.mp3"}, {"data", {1}}}).ok());
  EXPECT_EQ(fs::status(audio + "/fresh.mp3").permissions(), fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(audio), fs::directory_iterator()), 2);

  // What could not be written before still cannot: a file that must exist, a folder, a read-only file.
  const std::string missing = audio + "/missing.mp3";
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", missing}, {"data", {1}}, {"options", {{"create", false}}}}).error(),
            fmt::format("failed to open file {}: No such file or directory", missing));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", audio}, {"data", {1}}}).error(),
            fmt::format("failed to open file {}: Is a directory", audio));
  if (::geteuid() != 0) {
    fs::permissions(take, fs::perms::owner_read);
    EXPECT_EQ(call("plugin:fs|write_file", {{"path", take}, {"data", {1}}}).error(),
              fmt::format("failed to open file {}: Permission denied", take));
    EXPECT_EQ(slurp(take), "new");
  }
}

// A whole-file write goes through a temporary file whose mode is set outright: a new file still gets
// what the umask leaves of the mode asked for, as a file created in place does; the temporary file is
// no wider while it is written; a replaced file keeps its own mode whatever the umask.
TEST(FsPlugin, AWholeFileWriteGivesANewFileTheModeTheUmaskLeaves) {
  plugintest::IsolatedApp app;
  const std::string folder = app.exports() + "/audio";
  fs::create_directories(folder);
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  struct Case {
    mode_t umask;
    std::optional<mode_t> asked;  // the write's `mode` option
    mode_t new_file;
  } cases[] = {
      {077, std::nullopt, 0600}, {022, std::nullopt, 0644}, {002, std::nullopt, 0664},
      {077, 0640, 0600},         {022, 0660, 0640},         {002, 0660, 0660},
  };
  const mode_t kept = ::umask(022);
  int n = 0;
  for (const auto& c : cases) {
    ::umask(c.umask);
    core::read_umask();
    const std::string tag = fmt::format("umask {:03o}, mode {:o}", c.umask, c.asked.value_or(0666));
    json options = json::object();
    if (c.asked) options["mode"] = *c.asked;
    const std::string fresh = fmt::format("{}/new_{}.mp3", folder, n);
    const std::string in_place = fmt::format("{}/appended_{}.mp3", folder, n);
    const std::string existing = fmt::format("{}/old_{}.mp3", folder, n++);
    ASSERT_TRUE(call("plugin:fs|write_file", {{"path", fresh}, {"data", {1}}, {"options", options}}).ok()) << tag;
    EXPECT_EQ(mode_of(fresh), c.new_file) << tag;
    options["append"] = true;
    ASSERT_TRUE(call("plugin:fs|write_file", {{"path", in_place}, {"data", {1}}, {"options", options}}).ok()) << tag;
    EXPECT_EQ(mode_of(in_place), c.new_file) << tag << ": a file created in place";
    for (mode_t own : {mode_t{0600}, mode_t{0644}, mode_t{0664}}) {
      std::ofstream(existing) << "old";
      ::chmod(existing.c_str(), own);
      ASSERT_TRUE(call("plugin:fs|write_file", {{"path", existing}, {"data", {2}}, {"options", options}}).ok()) << tag;
      EXPECT_EQ(mode_of(existing), own) << tag;
      EXPECT_EQ(slurp(existing), "old\x02") << tag;
      std::ofstream(existing) << "old";
      options.erase("append");
      ASSERT_TRUE(call("plugin:fs|write_file", {{"path", existing}, {"data", {2}}, {"options", options}}).ok()) << tag;
      EXPECT_EQ(mode_of(existing), own) << tag << ": a replaced file";
      EXPECT_EQ(slurp(existing), "\x02") << tag;
      options["append"] = true;
    }

    // The temporary file while it is written: the new file's mode, or the replaced file's.
    core::UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (std::optional<mode_t> given : {std::optional<mode_t>{}, std::optional<mode_t>{0644}}) {
      auto out = given ? core::FileReplacement::create_in(dir.get(), "take.mp3", *given)
                       : core::FileReplacement::create_in(dir.get(), "take.mp3");
      ASSERT_TRUE(out.ok()) << out.error();
      ASSERT_TRUE(out->write("half").ok());
      std::vector<std::string> partial;
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".quorvantis-partial-", 0) == 0) partial.push_back(e.path());
      ASSERT_EQ(partial.size(), 1u) << tag;
      EXPECT_EQ(mode_of(partial[0]), given.value_or(0666 & ~c.umask)) << tag;
      ASSERT_TRUE(out->commit().ok());
      EXPECT_EQ(mode_of(folder + "/take.mp3"), given.value_or(0666 & ~c.umask)) << tag;
      fs::remove(folder + "/take.mp3");
    }
  }
  ::umask(kept);
  core::read_umask();
}

TEST(FsPlugin, StreamWritesThroughAResourceId) {
  plugintest::IsolatedApp app;
  fs::create_directories(app.exports() + "/vault");
  const std::string path = app.exports() + "/vault/take.mp3";
  auto rid = call("plugin:fs|open", {{"path", path}, {"options", {{"write", true}, {"create", true}, {"truncate", true}}}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  ASSERT_TRUE(rid.value().is_number()) << rid.value();
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"data", {1, 2}}}).value(), 2);
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"data", {3}}}).value(), 1);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid.value()}}).ok());
  EXPECT_EQ(slurp(path), std::string("\x01\x02\x03"));
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", app.exports() + "/vault"}}).value(),
            json::parse(R"([{"name":"take.mp3","isDirectory":false,"isFile":true,"isSymlink":false}])"));
  std::ofstream(app.exports() + "/vault/latin1.txt") << "h\xe9llo";
  auto latin1 = call("plugin:fs|read_text_file", {{"path", app.exports() + "/vault/latin1.txt"}});
  ASSERT_FALSE(latin1.ok());
  EXPECT_NE(latin1.error().find("not UTF-8"), std::string::npos);
  std::ofstream(app.exports() + "/vault/notes.txt") << "héllo";
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", app.exports() + "/vault/notes.txt"}}).value(), "héllo");
  auto again = call("plugin:fs|write", {{"rid", rid.value()}, {"data", {4}}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), fmt::format("resource id {} is invalid", rid.value().get<int>()));
}

TEST(FsPlugin, AFileChosenInAnOpenDialogIsReadableForTheRun) {
  plugintest::IsolatedApp app;
  const std::string desktop = app.home() + "/Desktop";
  fs::create_directories(desktop);
  fs::create_directories(app.home() + "/Music");
  std::ofstream(desktop + "/song.mp3") << "ID3";
  std::ofstream(desktop + "/other.mp3") << "ID3";
  std::ofstream(desktop + "/saved.mp3") << "ID3";
  std::ofstream(app.home() + "/Music/in-scope.mp3") << "ID3";
  const json bytes = json::array({'I', 'D', '3'});

  ASSERT_FALSE(call("plugin:fs|read_file", {{"path", desktop + "/song.mp3"}}).ok());
  plugintest::ScopedEnv answer({{"QUORVANTIS_DIALOG_ANSWER", "\"" + desktop + "/song.mp3\""}});
  ASSERT_EQ(call("plugin:dialog|open", {{"options", json::object()}}).value(), desktop + "/song.mp3");
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", desktop + "/./song.mp3"}}).value(), bytes);
  // Read only, that one file only.
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", desktop + "/song.mp3"}, {"data", {1}}}).error(),
            "forbidden path: " + desktop + "/song.mp3");
  EXPECT_FALSE(call("plugin:fs|read_file", {{"path", desktop + "/other.mp3"}}).ok());

  // A save dialog grants nothing; a file already in a writable folder stays writable.
  plugintest::ScopedEnv save_answer({{"QUORVANTIS_DIALOG_ANSWER", "\"" + desktop + "/saved.mp3\""}});
  ASSERT_TRUE(call("plugin:dialog|save", {{"options", json::object()}}).ok());
  EXPECT_FALSE(call("plugin:fs|read_file", {{"path", desktop + "/saved.mp3"}}).ok());
  plugintest::ScopedEnv music_answer({{"QUORVANTIS_DIALOG_ANSWER", "[\"" + app.home() + "/Music/in-scope.mp3\"]"}});
  ASSERT_TRUE(call("plugin:dialog|open", {{"options", {{"multiple", true}}}}).ok());
  EXPECT_TRUE(call("plugin:fs|write_file", {{"path", app.home() + "/Music/in-scope.mp3"}, {"data", {1}}}).ok());
}

// Line by line: each call hands out one line without its ending and whether the end was reached; the
// reader is released at the end and on a failure.
TEST(FsPlugin, ReadsATextFileLineByLine) {
  plugintest::IsolatedApp app;
  const std::string dir = app.exports() + "/lines";
  fs::create_directories(dir);
  struct Case {
    std::string name, content;
    std::vector<std::string> lines;
    std::string error;  // the failure of the first call that fails, or empty
  } cases[] = {
      {"crlf.txt", "a\r\nb\xc3\xa9\r\n\r\nlast", {"a", "b\xc3\xa9", "", "last"}, ""},
      {"lf.txt", "one\ntwo\n", {"one", "two"}, ""},
      {"empty.txt", "", {}, ""},
      {"cr-inside.txt", "x\ry\n", {"x\ry"}, ""},
      {"long.txt", "short\n" + std::string((1 << 20) + 1, 'x') + "\nafter\n", {"short"}, "line 2 is longer than 1 MiB"},
      {"latin1.txt", "ok\nh\xe9llo\n", {"ok"}, "line 2 is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.content;
    auto rid = call("plugin:fs|read_text_file_lines", {{"path", path}});
    ASSERT_TRUE(rid.ok()) << c.name << ": " << rid.error();
    std::vector<std::string> lines;
    std::string error;
    for (int guard = 0; guard < 10; ++guard) {
      auto next = call("plugin:fs|read_text_file_lines_next", {{"rid", rid.value()}});
      if (!next.ok()) {
        error = next.error();
        break;
      }
      auto bytes = next.value().get<std::vector<uint8_t>>();
      ASSERT_FALSE(bytes.empty()) << c.name;
      bool done = bytes.back() == 1;
      bytes.pop_back();
      if (done) {
        EXPECT_TRUE(bytes.empty()) << c.name;
        break;
      }
      lines.emplace_back(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    if (c.error.empty()) EXPECT_EQ(error, "") << c.name;
    else EXPECT_EQ(error, fmt::format("failed to read file {}: {}", path, c.error)) << c.name;
    // Released at the end and after a failure alike.
    EXPECT_EQ(call("plugin:fs|read_text_file_lines_next", {{"rid", rid.value()}}).error(),
              fmt::format("resource id {} is invalid", rid.value().get<int>()))
        << c.name;
  }
  const std::string outside = app.root() + "/elsewhere.txt";
  std::ofstream(outside) << "secret\n";
  EXPECT_EQ(call("plugin:fs|read_text_file_lines", {{"path", outside}}).error(), "forbidden path: " + outside);
}

// A path holding a NUL byte names no file: it is refused whole, never cut at the NUL into another path.
TEST(FsPlugin, APathWithANulByteFailsToResolve) {
  plugintest::IsolatedApp app;
  fs::create_directories(app.exports() + "/audio/temp");
  std::ofstream(app.exports() + "/audio/temp/id3.mp3") << "ID3";
  const std::string cut = app.exports() + "/audio/temp/id3.mp3" + std::string(1, '\0') + ".txt";
  for (const char* command : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|exists", "plugin:fs|open",
                              "plugin:fs|read_text_file_lines", "plugin:fs|mkdir", "plugin:fs|read_dir"}) {
    auto r = call(command, {{"path", cut}, {"data", {1}}});
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "forbidden path: " + cut) << command;
  }
  EXPECT_EQ(slurp(app.exports() + "/audio/temp/id3.mp3"), "ID3");
}

// A FIFO in the scope is refused at once by every call that opens a file, never waited on for a writer
// or a reader. (A call that still waits after the deadline is released by opening the pipe's other end.)
TEST(FsPlugin, AFifoIsRefusedWithoutWaiting) {
  plugintest::IsolatedApp app;
  fs::create_directories(app.exports());
  const std::string fifo = app.exports() + "/notes.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = fmt::format("failed to open file {}: not a regular file", fifo);
  const std::string no_reader = fmt::format("failed to open file {}: No such device or address", fifo);
  const struct {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"plugin:fs|read_text_file", {{"path", fifo}}, refused},
      {"plugin:fs|read_file", {{"path", fifo}}, refused},
      {"plugin:fs|read_text_file_lines", {{"path", fifo}}, refused},
      {"plugin:fs|open", {{"path", fifo}, {"options", {{"read", true}}}}, refused},
      {"plugin:fs|write_file", {{"path", fifo}, {"data", {1}}}, no_reader},
      {"plugin:fs|open", {{"path", fifo}, {"options", {{"write", true}}}}, no_reader},
  };
  for (const auto& c : cases) {
    auto answer = std::async(std::launch::async, [&] { return call(c.command, c.args); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.command << " waited on the pipe";
      int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets the waiting open return
      ::close(other_end);
      answer.wait();
      continue;
    }
    auto r = answer.get();
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(r.error(), c.expected) << c.command << " " << c.args;
  }
}

// A folder of the scope swapped for a link to an outside folder, again and again while the page
// writes, never lets a write land outside: each write opens its file beneath the scope's folder and
// takes no link on the way, so a swap after the check fails the write instead of redirecting it.
TEST(FsPlugin, AFolderSwappedForALinkDuringWritesNeverLeadsOutside) {
  plugintest::IsolatedApp app;
  const fs::path vault = app.exports() + "/vault";
  const fs::path outside = app.root() + "/outside";
  fs::create_directories(vault);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, app.exports() + "/vault-swap");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done)
      ::renameat2(AT_FDCWD, vault.c_str(), AT_FDCWD, (app.exports() + "/vault-swap").c_str(), RENAME_EXCHANGE);
  });
  int written = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    auto r = call("plugin:fs|write_file", {{"path", vault.string() + "/take.txt"}, {"data", {1}}});
    if (r.ok()) ++written;
    else ++refused;
  }
  done = true;
  swapper.join();
  EXPECT_FALSE(fs::exists(outside / "take.txt")) << written << " written, " << refused << " refused";
}

// A page holds a bounded number of open resources: past the bound a clear error, and closing one
// makes room again. (Without the bound, a page that never closes exhausts the process's descriptors.)
TEST(FsPlugin, OpenResourcesAreCappedPerPage) {
  plugintest::IsolatedApp app;
  shell::plugins::release_all_resources();
  fs::create_directories(app.exports() + "/lines");
  const std::string path = app.exports() + "/lines/a.txt";
  std::ofstream(path) << "one\ntwo\n";
  std::vector<json> rids;
  for (size_t i = 0; i < shell::plugins::kMaxOpenResources; ++i) {
    auto rid = call(i % 2 ? "plugin:fs|open" : "plugin:fs|read_text_file_lines", {{"path", path}});
    ASSERT_TRUE(rid.ok()) << i << ": " << rid.error();
    rids.push_back(rid.value());
  }
  for (const char* command : {"plugin:fs|open", "plugin:fs|read_text_file_lines"}) {
    auto refused = call(command, {{"path", path}});
    ASSERT_FALSE(refused.ok()) << command;
    EXPECT_EQ(refused.error(), "too many open resources: the page holds 256, close some before opening more");
  }
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rids.front()}}).ok());
  EXPECT_TRUE(call("plugin:fs|open", {{"path", path}}).ok());
  shell::plugins::release_all_resources();
  EXPECT_TRUE(call("plugin:fs|read_text_file_lines", {{"path", path}}).ok());
  shell::plugins::release_all_resources();
}
