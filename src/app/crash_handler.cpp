#include "app/crash_handler.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "app/message_box.hpp"
#include "core/startup_log.hpp"
#include "core/paths.hpp"

extern char** environ;

namespace app {

namespace {
// Everything the handler needs is prepared at install time: a signal handler may only use
// async-signal-safe calls (no allocation, no stdio, no locale or time-zone lookups).
constexpr size_t kPathMax = 4096;
struct Prepared {
  char log_path[kPathMax] = {};
  char dirs[8][kPathMax] = {};  // folders to create, outermost first
  int dir_count = 0;
  char exe[kPathMax] = {};
  char box_text[2048] = {};
  long utc_offset = 0;  // seconds east of UTC at install time
  bool dialogs = false;
};
Prepared g;
std::atomic<bool> g_reporting{false};

void copy_str(char* dst, size_t cap, const std::string& s) {
  size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

// A fixed buffer with async-signal-safe appends.
struct Line {
  char buf[1024];
  size_t len = 0;
  void add(const char* s) {
    while (*s && len < sizeof buf - 1) buf[len++] = *s++;
  }
  void add_uint(unsigned long long v, int width = 0) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < width) tmp[n++] = '0';
    while (n && len < sizeof buf - 1) buf[len++] = tmp[--n];
  }
  void add_hex(uintptr_t v) {
    add("0x");
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n && len < sizeof buf - 1) buf[len++] = tmp[--n];
  }
};

void write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// "[YYYY-MM-DD HH:MM:SS] " in local time from the offset taken at install (civil-from-days).
void add_timestamp(Line& line) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long t = static_cast<long long>(ts.tv_sec) + g.utc_offset;
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long long secs = t - days * 86400;
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  line.add("[");
  line.add_uint(static_cast<unsigned long long>(y), 4);
  line.add("-");
  line.add_uint(static_cast<unsigned long long>(m), 2);
  line.add("-");
  line.add_uint(static_cast<unsigned long long>(d), 2);
  line.add(" ");
  line.add_uint(static_cast<unsigned long long>(secs / 3600), 2);
  line.add(":");
  line.add_uint(static_cast<unsigned long long>(secs / 60 % 60), 2);
  line.add(":");
  line.add_uint(static_cast<unsigned long long>(secs % 60), 2);
  line.add("] ");
}

// Logs the panic, writes the box's stderr copy and shows the dialog through a helper process.
// Async-signal-safe. A second crash while the first is reported waits for the first to end the process.
void report_panic(const char* description) {
  if (g_reporting.exchange(true)) {
    for (;;) pause();
  }
  Line entry;
  add_timestamp(entry);
  entry.add("Application panic: ");
  entry.add(description);
  entry.add("\n");
  for (int i = 0; i < g.dir_count; ++i) mkdir(g.dirs[i], 0755);
  if (g.log_path[0]) {
    int fd = open(g.log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, entry.buf, entry.len);
      close(fd);
    }
  }
  write_all(STDERR_FILENO, g.box_text, std::strlen(g.box_text));
  if (!g.dialogs || !g.exe[0]) return;
  pid_t pid = _Fork();
  if (pid == 0) {
    char* argv[] = {g.exe, const_cast<char*>(kCrashBoxArgument), nullptr};
    execve(g.exe, argv, environ);
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  Line d;
  d.add("fatal signal ");
  d.add(signal_name(sig));
  if (info && info->si_code == SI_USER) {
    d.add(" sent by process ");
    d.add_uint(static_cast<unsigned long long>(info->si_pid));
  } else if (info && sig != SIGABRT) {
    d.add(" at address ");
    d.add_hex(reinterpret_cast<uintptr_t>(info->si_addr));
  }
  d.add(" on thread ");
  d.add_uint(static_cast<unsigned long long>(syscall(SYS_gettid)));
  d.buf[d.len] = '\0';
  report_panic(d.buf);
  errno = saved_errno;
  // The handler was reset to the default (SA_RESETHAND): re-raising ends the process by this signal.
  raise(sig);
}

[[noreturn]] void on_terminate() {
  std::string what = "the program was terminated";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      what = "uncaught exception of an unknown type";
    }
  }
  what += " on thread " + std::to_string(syscall(SYS_gettid));
  report_panic(what.c_str());
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

// The main thread's stack overflow is reported too: the handler runs on its own stack.
void install_alternate_stack() {
  static std::vector<char> stack(64 * 1024);
  stack_t ss{};
  ss.ss_sp = stack.data();
  ss.ss_size = stack.size();
  sigaltstack(&ss, nullptr);
}
}  // namespace

void install_crash_handler(bool dialogs) {
  g.dialogs = dialogs;
  if (auto log = core::startup_log_path()) {
    copy_str(g.log_path, kPathMax, log->string());
    // Ancestors that may be missing, outermost first (the state root and the application's folder).
    std::vector<std::filesystem::path> chain;
    for (auto p = log->parent_path(); !p.empty() && p != p.root_path() && chain.size() < 8; p = p.parent_path())
      chain.push_back(p);
    g.dir_count = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) copy_str(g.dirs[g.dir_count++], kPathMax, it->string());
  }
  copy_str(g.exe, kPathMax, core::executable_path().string());
  copy_str(g.box_text, sizeof g.box_text, std::string(kCrashBoxTitle) + "\n" + crash_text() + "\n");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g.utc_offset = local.tm_gmtoff;

  install_alternate_stack();
  struct sigaction sa{};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  std::set_terminate(on_terminate);
}

}  // namespace app
