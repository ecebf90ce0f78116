/*
 * Finds the yt-dlp program and runs it as a child process with a deadline, capturing its output.
 * resolve_ytdlp_path looks at a configured override, then a bundled binaries folder, then absolute
 * PATH entries, in that order. configure_ytdlp_command adds UTF-8 settings for Python. run_ytdlp
 * spawns the child in a process group of its own and registers it with core::child_groups(), then
 * reads stdout and stderr in one poll loop until both close or the child exits, killing the group
 * on timeout. ytdlp_json_lines and ytdlp_first_line_json parse the captured text afterwards.
 */
#include "commands/ytdlp/ytdlp_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "core/child_groups.hpp"
#include "core/config.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/unicode_text.hpp"

// The process environment, copied by child_environment so the child inherits this process's
// variables.
extern char** environ;

namespace commands {

namespace fs = std::filesystem;

YtdlpSearch ytdlp_search_from_environment() {
  YtdlpSearch s;
  s.override_path = core::service_config().ytdlp;
  s.resource_dir = core::resource_dir();
  if (const char* p = std::getenv("PATH")) s.path_variable = p;
  return s;
}

namespace {
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  // The file must be a regular file this process may execute, so a directory named yt-dlp on PATH
  // is passed over.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

core::Result<fs::path> resolve_ytdlp_path(const YtdlpSearch& search) {
  // A set override is final: a relative or missing path is an error, and no other place is
  // searched. Only its existence is checked.
  if (!search.override_path.empty()) {
    fs::path p(search.override_path);
    if (!p.is_absolute()) {
      core::diag("[ytdlp] ERROR: QUORVANTIS_YTDLP must be an absolute path; ignoring it");
      return core::err(kYtdlpNotFound);
    }
    if (path_exists(p)) return p;
    return core::err(kYtdlpNotFound);
  }
  // The bundled copy is looked for only under an absolute resource folder, and only its existence
  // is checked.
  if (search.resource_dir && search.resource_dir->is_absolute()) {
    fs::path p = *search.resource_dir / "binaries" / "yt-dlp";
    if (path_exists(p)) return p;
  }
  // Like a shell's lookup, but relative and empty entries (which mean the working directory) are skipped.
  std::string_view rest = search.path_variable;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // The last entry has no colon, which leaves rest empty and ends the loop; "/usr/bin::bin:/opt"
    // checks /usr/bin/yt-dlp, then /opt/yt-dlp.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    fs::path p = fs::path(std::string(dir)) / "yt-dlp";
    if (is_executable_file(p)) return p;
  }
  return core::err(kYtdlpNotFound);
}

core::Result<fs::path> resolve_ytdlp_path() { return resolve_ytdlp_path(ytdlp_search_from_environment()); }

YtdlpCommand plain_ytdlp_command(const fs::path& path) {
  YtdlpCommand c;
  c.program = path;
  return c;
}

YtdlpCommand configure_ytdlp_command(const fs::path& path) {
  YtdlpCommand c = plain_ytdlp_command(path);
  // Makes Python use UTF-8 for its standard streams and its default text encoding, so yt-dlp's
  // output bytes are UTF-8.
  c.env = {{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}};
  return c;
}

// The raw bytes are kept, and text is made from them on each call through core::to_valid_utf8.
std::string YtdlpRun::stdout_text() const { return core::to_valid_utf8(stdout_bytes); }
std::string YtdlpRun::stderr_text() const { return core::to_valid_utf8(stderr_bytes); }

namespace {
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  // The map lets an extra variable replace an inherited one of the same name; inherited entries
  // without "=" are dropped, and the result is sorted by name.
  std::map<std::string, std::string> merged;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    merged.insert_or_assign(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  for (const auto& [k, v] : extra) merged.insert_or_assign(k, v);
  std::vector<std::string> out;
  out.reserve(merged.size());
  for (auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

struct Pipe {
  int fd[2] = {-1, -1};
  // Closing whatever ends remain on destruction releases both pipes on every early return of
  // run_ytdlp.
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    // Marking the end as -1 keeps the destructor from closing it a second time.
    fd[i] = -1;
  }
};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal maps to 128 plus its number, as shells report it: SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Kills the child and everything it started (it leads its own process group), then reaps it.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  core::child_groups().reap(pid, &status, true);
}
}  // namespace

core::Result<YtdlpRun> run_ytdlp(const YtdlpCommand& command) {
  Pipe out, err;
  // O_CLOEXEC keeps these ends out of any other program started meanwhile; the child still gets
  // its copies, because dup2 clears the flag on the new descriptor.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) return core::err(std::strerror(errno));

  std::string program = command.program.string();
  std::vector<std::string> argv_strings;
  argv_strings.reserve(command.args.size() + 1);
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // argv and envp point into the string vectors, which must stay alive and unchanged until
  // posix_spawn returns.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = child_environment(command.env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);  // the child reads end of input at once
  posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err.fd[1], 2);
  // Everything from descriptor 3 upward is closed, so the child keeps only stdin, stdout and
  // stderr.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::string cwd;
  if (command.working_dir) {
    cwd = command.working_dir->string();
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The child starts with no blocked signals and these signals at their defaults, whatever this
  // process ignores or blocks.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Process group 0 makes the child the leader of a new group whose id is its pid, which
  // kill(-pid) in kill_and_reap relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's write ends are closed at once; otherwise reads would never see end of output
  // after the child closes its own ends.
  out.close_end(1);
  err.close_end(1);
  if (rc != 0) return core::err(std::strerror(rc));
  // A stop ends the runs still going; one that starts after it is ended here.
  if (!core::child_groups().track(pid)) {
    kill_and_reap(pid);
    return core::err("the program is stopping; the yt-dlp process was stopped");
  }

  YtdlpRun run;
  // The deadline is fixed once, and every wait below is measured against it.
  const auto deadline = std::chrono::steady_clock::now() + command.timeout;
  auto timed_out = [&] {
    kill_and_reap(pid);
    auto ms = command.timeout.count();
    // For example 90000 ms reads "timed out after 90 s", and 1500 ms reads "timed out after 1500
    // ms".
    return core::err(ms % 1000 == 0 ? fmt::format("timed out after {} s; the yt-dlp process was stopped", ms / 1000)
                                    : fmt::format("timed out after {} ms; the yt-dlp process was stopped", ms));
  };

  // Both pipes are read in one loop so that a child filling one of them never stalls on the other.
  std::string* sinks[2] = {&run.stdout_bytes, &run.stderr_bytes};
  int fds[2] = {out.fd[0], err.fd[0]};
  char buf[65536];
  auto read_once = [&](int i) {
    ssize_t got = ::read(fds[i], buf, sizeof buf);
    if (got > 0) {
      sinks[i]->append(buf, static_cast<size_t>(got));
      return true;
    }
    // EINTR keeps the descriptor for another try; end of output or any other error stops reading
    // from it.
    if (got == 0 || errno != EINTR) fds[i] = -1;  // end of output (the Pipe closes the descriptor)
    return false;
  };
  std::optional<int> exit_status;
  while (fds[0] >= 0 || fds[1] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return timed_out();
    pollfd p[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      p[n] = {fds[i], POLLIN, 0};
      which[n++] = i;
    }
    // Each wait is capped at 200 ms, so a quiet child is checked for having exited at least that
    // often.
    int ready = ::poll(p, n, static_cast<int>(std::min<long long>(left.count(), 200)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill_and_reap(pid);
      return core::err(std::strerror(errno));
    }
    if (ready == 0) {
      // A quiet moment: if the child has ended, something it started may still hold the pipes open.
      // Reaping it kills its group first: leftovers of a finished run do not outlive it.
      int status = 0;
      // Once the child is reaped, output already buffered is drained with zero-timeout polls, and
      // the loop ends even if a descendant still holds a pipe open.
      if (core::child_groups().reap(pid, &status, false) == pid) {
        exit_status = status;
        for (int i = 0; i < 2; ++i) {
          while (fds[i] >= 0) {
            pollfd q{fds[i], POLLIN, 0};
            if (::poll(&q, 1, 0) <= 0 || !read_once(i)) break;
          }
        }
        break;
      }
      continue;
    }
    for (nfds_t k = 0; k < n; ++k)
      if (p[k].revents & (POLLIN | POLLHUP | POLLERR)) read_once(which[k]);
  }
  if (exit_status) {
    run.exit_code = exit_code_of(*exit_status);
    return run;
  }

  // Both outputs are closed; the child normally has exited or is about to. Reaping it kills its group
  // first, so a process it left behind holding no pipe does not run on either.
  for (;;) {
    int status = 0;
    // The non-blocking reap is repeated every 5 ms until the child is reaped, an error other than
    // EINTR occurs, or the deadline passes.
    pid_t r = core::child_groups().reap(pid, &status, false);
    if (r == pid) {
      run.exit_code = exit_code_of(status);
      return run;
    }
    if (r < 0 && errno != EINTR) return core::err(std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) return timed_out();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ytdlp_whole_text(std::string_view output) { return std::string(core::trim_white_space(output)); }

namespace {
std::optional<core::json> parse_one_value(std::string_view line) {
  auto v = core::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}
}  // namespace

std::vector<core::json> ytdlp_json_lines(std::string_view output) {
  std::vector<core::json> values;
  size_t pos = 0;
  // Using <= lets a final line without a newline be read: "a\nb" gives "a" and "b", while in "a\n"
  // the empty remainder is skipped.
  while (pos <= output.size()) {
    size_t nl = output.find('\n', pos);
    std::string_view line = output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!core::trim_white_space(line).empty()) {
      // A line that is not valid JSON is dropped without an error.
      if (auto v = parse_one_value(line)) values.push_back(std::move(*v));
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return values;
}

std::optional<core::json> ytdlp_first_line_json(std::string_view output) {
  if (output.empty()) return std::nullopt;
  // Only the text before the first newline is parsed; output without a newline is parsed whole.
  std::string_view line = output.substr(0, output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return parse_one_value(line);
}

}  // namespace commands
