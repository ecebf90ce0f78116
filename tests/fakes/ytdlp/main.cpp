// A stand-in for the yt-dlp executable. It appends one JSON line per run to $FAKE_YTDLP_RECORD
// (argv after the program, the two Python variables, working directory, pid, bytes on stdin) and
// then plays the first rule of $FAKE_YTDLP_SCENARIO (a JSON file) that matches its command line:
//   {"rules": [{
//     "when": ["--print", "title"],     every listed string is one of the arguments
//     "url_contains": "v=abc",          the last argument contains this text
//     "stdout": "text", "stdout_lines": [json or text, ...], "stderr": "text",
//     "subtitle": "WEBVTT...",          written where "-o" says (%(id)s = the v= value, %(ext)s = en.vtt);
//                                       its path is printed when "--print subtitle:filepath" is asked
//     "files": {"name": "content"},     more files written beside the subtitle
//     "printed_path": "text",           printed instead of the written path
//     "big_output": 1048576,            that many bytes on stdout and on stderr, interleaved
//     "sleep_ms": 500,                  waits this long before doing anything else (a slow line)
//     "hang": true,                     sleeps until killed
//     "orphan": true,                   leaves a child behind that keeps both outputs open
//     "leave_child": true,              leaves a child behind that prints its pid on stdout, then lets
//                                       go of both outputs and sleeps
//     "exit": 0 }]}
// No matching rule: exit 2 with a message on stderr.
#include <fcntl.h>
#include <unistd.h>

#include "core/json.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fake_file_text.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {
std::string env_or_null(const char* name, json& out) {
  const char* v = std::getenv(name);
  out[name] = v ? json(v) : json(nullptr);
  return v ? v : "";
}

bool matches(const json& rule, const std::vector<std::string>& args) {
  if (rule.contains("when"))
    for (const auto& w : rule["when"]) {
      bool found = false;
      for (const auto& a : args) found = found || a == w.get<std::string>();
      if (!found) return false;
    }
  if (rule.contains("url_contains")) {
    if (args.empty() || args.back().find(rule["url_contains"].get<std::string>()) == std::string::npos) return false;
  }
  return true;
}

void write_out(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);

  // Standard input: how much the parent gave (an empty, closed stdin reads 0 at once).
  std::string stdin_bytes;
  char buf[4096];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0) stdin_bytes.append(buf, static_cast<size_t>(n));

  json rec;
  rec["argv"] = args;
  json env = json::object();
  env_or_null("PYTHONIOENCODING", env);
  env_or_null("PYTHONUTF8", env);
  rec["env"] = env;
  rec["cwd"] = fs::current_path().string();
  rec["pid"] = getpid();
  rec["stdin_bytes"] = stdin_bytes.size();
  if (const char* record = std::getenv("FAKE_YTDLP_RECORD")) {
    std::ofstream out(record, std::ios::app);
    out << rec.dump() << "\n";
  }

  json scenario = json::object();
  if (const char* path = std::getenv("FAKE_YTDLP_SCENARIO")) scenario = json::parse(fakes::read_whole_file(path), nullptr, false);
  const json* rule = nullptr;
  if (scenario.is_object() && scenario.contains("rules"))
    for (const auto& r : scenario["rules"])
      if (matches(r, args)) {
        rule = &r;
        break;
      }
  if (!rule) {
    std::fprintf(stderr, "fake-ytdlp: no rule matches this command line\n");
    return 2;
  }
  const json& r = *rule;
  if (r.contains("sleep_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(r["sleep_ms"].get<int>()));

  if (r.contains("subtitle")) {
    std::string tmpl = "%(id)s.%(ext)s";
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-o") tmpl = args[i + 1];
    std::string url = args.empty() ? "" : args.back();
    std::string id;
    if (auto v = url.find("v="); v != std::string::npos) id = url.substr(v + 2, url.find('&', v) - (v + 2));
    std::string path = tmpl;
    fakes::replace_every(path, "%(id)s", id);
    fakes::replace_every(path, "%(ext)s", "en.vtt");
    std::ofstream(path, std::ios::binary) << r["subtitle"].get<std::string>();
    if (r.contains("files"))
      for (auto& [name, content] : r["files"].items())
        std::ofstream(fs::path(path).parent_path() / name, std::ios::binary) << content.get<std::string>();
    bool print_path = false;
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--print" && args[i + 1] == "subtitle:filepath") print_path = true;
    if (print_path) write_out(r.value("printed_path", path) + "\n");
  }
  if (r.contains("stdout")) write_out(r["stdout"].get<std::string>());
  if (r.contains("stdout_lines"))
    for (const auto& line : r["stdout_lines"]) write_out((line.is_string() ? line.get<std::string>() : line.dump()) + "\n");
  if (r.contains("stderr")) std::fputs(r["stderr"].get<std::string>().c_str(), stderr);
  if (r.contains("big_output")) {
    size_t total = r["big_output"].get<size_t>();
    std::string chunk(4096, 'x');
    for (size_t done = 0; done < total; done += chunk.size()) {
      std::fwrite(chunk.data(), 1, std::min(chunk.size(), total - done), stdout);
      std::fwrite(chunk.data(), 1, std::min(chunk.size(), total - done), stderr);
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (r.value("orphan", false) && fork() == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  if (r.value("leave_child", false) && fork() == 0) {
    std::printf("%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  if (r.value("hang", false))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  return r.value("exit", 0);
}
