#include "app/run.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/crash_handler.hpp"
#include "app/database_in_use.hpp"
#include "app/deep_link.hpp"
#include "app/message_box.hpp"
#include "app/session_picks.hpp"
#include "app/single_instance.hpp"
#include "core/startup_log.hpp"
#include "app/startup_repair.hpp"
#include "commands/youtube_oauth/loopback_listener.hpp"
#include "commands/ytdlp/ytdlp_work_dir.hpp"
#include "core/child_groups.hpp"
#include "core/db_pool.hpp"
#include "core/file_mode.hpp"
#include "core/log.hpp"
#include "db/migrations.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"
#include "shell/transport/serve_server.hpp"
#include "shell/window/window.hpp"

namespace app {

namespace {
struct Options {
  bool serve = false;
  int port = 0;
  std::string error;
};

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port" && i + 1 < args.size()) {
      char* end = nullptr;
      long p = std::strtol(args[++i].c_str(), &end, 10);
      if (!end || *end || p < 0 || p > 65535) o.error = "--port needs a number from 0 to 65535";
      else o.port = static_cast<int>(p);
    }
    // Everything else (deep links among them) is read by the launch scan.
  }
  return o;
}

// The plugins in their registration order: the shell's plugin set first, then the SQL plugin with
// the migrations.
void register_plugins() {
  shell::register_shell_plugins();
  shell::sql::register_sql_plugin(db::quorvantis_migrations());
}

core::Status init_backend_pool() {
  auto r = core::init_pool();
  if (!r.ok()) return core::err(r.error());
  return {};
}

// The setup step: once the window (or serve mode's listener) is ready. It never stops the start.
void setup_app(const std::vector<std::string>& args, DeepLinkTarget target) {
  if (auto r = init_backend_pool(); !r.ok()) {
    core::append_startup_log("Failed to initialize database pool: " + r.error());
    std::fprintf(stderr, "[startup] Warning: Database pool initialization failed: %s\n", r.error().c_str());
  }
  scan_launch_args(args, std::move(target));
}

// `text` is what the box says: the error with the advice that fits it.
int startup_failed(const std::string& error, const std::string& text) {
  core::append_startup_log("Failed to start Quorvantis: " + error);
  show_error_box(kStartupErrorBoxTitle, text);
  return 1;
}

// Serve mode has no window: the page that opens the event stream stands for it, so the launch
// link's 500 ms allowance counts from the moment a page is there.
bool wait_for_page() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!shell::has_event_sinks()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How long the end of a run waits for the sign-in listeners that the stop closed.
constexpr std::chrono::seconds kListenerPatience{3};

// The program ends normally (its static objects destroyed) only once no thread of a sign-in listener
// is left inside the HTTP library: one that has not ended in time (a client holding a request open)
// is not waited for, and the program ends at once, its databases being closed already.
int end_of_run(int code) {
  if (!commands::youtube_oauth::loopback_listeners_ended(kListenerPatience)) {
    core::diag("[stop] a sign-in listener is still answering; it is not waited for");
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

// Serve mode stops on SIGTERM/SIGINT through one waiting thread; every thread started from here on
// (the SQL plugin's among them) must keep those signals blocked.
void block_stop_signals() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGINT);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
}
}  // namespace

int run(int argc, char** argv) {
  core::read_umask();  // first: no thread runs yet
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");

  if (args.size() == 2 && args[1] == kCrashBoxArgument) {
    show_error_dialog(kCrashBoxTitle, crash_text());
    return 0;
  }
  Options o = parse_options(args);
  if (!o.error.empty()) {
    std::fprintf(stderr, "[startup] %s\n", o.error.c_str());
    return 2;
  }
  if (o.serve) block_stop_signals();

  // A second start hands its arguments over before it touches anything, the live database above
  // all. A serve-mode instance is the one instance too: it receives later starts' links and gives
  // them to its open pages (it has no window to focus).
  std::unique_ptr<InstanceListener> instance;
  {
    MainWindow receiver = o.serve ? MainWindow{shell::has_event_sinks, [] {}} : shell_main_window();
    auto claim = claim_single_instance(args, [receiver](const std::vector<std::string>& a, const std::string&) {
      on_second_instance(a, receiver);
    });
    if (!claim.ok()) {
      core::diag("[single-instance ERROR] {}", claim.error());
      return 1;
    }
    if (claim->handed_off) return 0;
    instance = std::move(claim->listener);
  }

  set_dialogs_enabled(!o.serve);
  install_crash_handler(!o.serve);
  // First whether another program holds the database (each step below would wait out its lock in
  // turn, then fail); then mending, plugins and migrations (all 23 on a new profile, one commit each),
  // and the session's picked files made readable again. The window runs them while its web view's
  // processes start, before any page request is answered.
  std::optional<std::filesystem::path> database_held;
  auto prepare = [&database_held]() -> core::Status {
    if (auto file = core::db_file_path(); file.ok() && database_in_use(*file)) {
      database_held = *file;
      return core::err(database_in_use_error(*file));
    }
    commands::remove_leftover_work_dirs();
    repair_databases();
    register_plugins();
    QV_TRY_VOID(shell::sql::preload_database(shell::sql::kDatabaseAddress));
    restore_session_picks();
    return {};
  };

  // A stop lets the claim go first, so that a start during the rest of the stop serves instead of
  // handing its arguments to a program that is ending; then it closes the sign-in listeners and ends
  // the child processes and the page's statements, so that nothing holds the stop up.
  auto stop = [&instance] {
    instance.reset();
    commands::youtube_oauth::stop_loopback_listeners();
    core::child_groups().end_all();
    shell::sql::close_all_databases();
  };

  auto failed = [&](const std::string& error) {
    return startup_failed(error, database_held ? database_in_use_text(database_held->string())
                                               : startup_failure_text(error, !o.serve));
  };
  if (o.serve) {
    if (auto r = prepare(); !r.ok()) return failed(r.error());
    shell::ServeOptions serve{static_cast<uint16_t>(o.port), [&] { setup_app(args, DeepLinkTarget{wait_for_page}); },
                              stop};
    return end_of_run(shell::run_serve_mode(serve));
  }
  shell::WindowAppHooks hooks;
  hooks.on_ready = [&] { setup_app(args, DeepLinkTarget{shell::main_window_exists}); };
  hooks.before_show = prepare;
  hooks.on_page_gone = shell::plugins::release_all_resources;  // the page's open files go with it
  auto code = shell::run_window_app(hooks);
  stop();
  return end_of_run(code.ok() ? *code : failed(code.error()));
}

}  // namespace app
