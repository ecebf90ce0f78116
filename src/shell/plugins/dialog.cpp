/*
 * Registers the five dialog commands and decodes their options. Each handler reads its arguments
 * from the call and answers the first decoding error through its reply. Otherwise it passes a
 * closure that shows the dialog, together with the reply, to present. present either queues the
 * dialog on the main thread against the loaded window module or, without a main window (serve
 * mode), answers every dialog from the environment variable. For open dialogs, the reply is
 * wrapped first so that the chosen paths are granted for reading and remembered before the page
 * gets them.
 */
#include "shell/plugins/dialog.hpp"

#include <cstdlib>
#include <functional>

#include "commands/registry.hpp"
#include "shell/access/fs_scope.hpp"
#include "shell/access/picked_files.hpp"
#include "shell/invoke.hpp"
#include "shell/window/dialog_requests.hpp"
#include "shell/window/main_thread.hpp"
#include "shell/window/module_loader.hpp"
#include "shell/window/window.hpp"

namespace shell {

using core::json;

core::Result<DialogFilter> DialogFilter::decode(const json& v) {
  DialogFilter f;
  core::RecordReader r(v, "DialogFilter");
  r.field("name", f.name);
  r.field("extensions", f.extensions);
  return r.finish(std::move(f));
}

// The JSON keys are camelCase, such as "defaultPath", while the members are snake_case.
core::Result<FileDialogOptions> FileDialogOptions::decode(const json& v) {
  FileDialogOptions o;
  core::RecordReader r(v, "DialogOptions");
  r.field("title", o.title);
  r.field("defaultPath", o.default_path);
  r.field("directory", o.directory);
  r.field("multiple", o.multiple);
  r.field("filters", o.filters);
  return r.finish(std::move(o));
}

namespace {
constexpr const char* kAnswerVariable = "QUORVANTIS_DIALOG_ANSWER";

// Shows the dialog on the window "main" (false when it has closed meanwhile); in serve mode answers
// from the test override.
using ShowDialog = std::function<bool(const WindowEntry& window, Reply& reply)>;

void present(const std::string& command, ShowDialog show, Reply reply) {
  if (main_window_exists()) {
    // The closure and the reply are moved into a task that runs later, so the calling thread
    // returns at once and the answer comes from the main thread.
    run_on_main_thread([command, show = std::move(show), reply = std::move(reply)]() mutable {
      // The module is looked up inside the task because the window may close between the check and
      // the task. A null module, or a show that returns false and leaves the reply untouched,
      // answers with the closed-window error.
      const WindowEntry* window = loaded_window_module();
      if (!window || !show(*window, reply)) reply(core::err(command + ": the window is closed"));
    });
    return;
  }
  const char* answer = std::getenv(kAnswerVariable);
  if (!answer) {
    return reply(core::err(command + ": there is no window to show the dialog in (serve mode); set " +
                           kAnswerVariable + " to the JSON answer of every dialog"));
  }
  // Parsing with no callback and exceptions off turns invalid text into a discarded value instead
  // of throwing.
  json value = json::parse(answer, nullptr, false);
  if (value.is_discarded()) return reply(core::err(command + ": " + kAnswerVariable + " is not valid JSON"));
  // The same value answers every dialog kind. For example, "true" also answers an open dialog,
  // whose wrapper then finds no path to grant.
  reply(std::move(value));
}

// What the user picks in an open dialog becomes readable for the rest of the run, wherever it lies,
// and is remembered, so that a session that keeps naming it can read it after a restart.
Reply grant_chosen_files(Reply reply) {
  return [reply = std::move(reply)](core::Result<json> answer) {
    if (answer.ok()) {
      const json& v = answer.value();
      std::vector<std::string> chosen;
      // A string, which is one file, or an array of strings, from `multiple`, is collected. Null
      // from a cancel gives an empty list, and non-string items are skipped: ["/a",1,"/b"] grants
      // /a and /b.
      if (v.is_string()) chosen.push_back(v.get<std::string>());
      if (v.is_array())
        for (const auto& item : v)
          if (item.is_string()) chosen.push_back(item.get<std::string>());
      for (const auto& path : chosen) grant_read(path);
      // Called with the whole list after the grants, even when the list is empty.
      remember_picks(chosen);
    }
    // The answer, error or value, is forwarded unchanged after the grants, so the page can read
    // the paths as soon as it has them.
    reply(std::move(answer));
  };
}

void register_file_dialog(const std::string& command, FileDialogKind kind) {
  register_plugin_command(command, [command, kind](const json& args, const Caller&, Reply reply) {
    commands::CommandCall call{command, args};
    // `options` may be absent, and then every field stays unset.
    auto options = commands::CommandArgs(call).get<std::optional<FileDialogOptions>>("options");
    if (!options.ok()) return reply(std::move(options).take_error());
    FileDialogOptions o = options->value_or(FileDialogOptions{});
    // Only open wraps the reply; paths answered by save are not granted here.
    if (kind == FileDialogKind::Open) reply = grant_chosen_files(std::move(reply));
    present(
        command, [kind, o](const WindowEntry& w, Reply& r) { return w.show_file_dialog(kind, o, r); }, std::move(reply));
  });
}

void register_message_dialog(const std::string& command, MessageDialogKind kind) {
  register_plugin_command(command, [command, kind](const json& args, const Caller&, Reply reply) {
    commands::CommandCall call{command, args};
    commands::CommandArgs a(call);
    MessageDialogRequest req;
    // `message` is required, and its absence answers an error before anything is shown.
    auto message = a.get<std::string>("message");
    if (!message.ok()) return reply(std::move(message).take_error());
    req.message = std::move(*message);
    // Each optional string is read in turn: the first malformed one ends the call with its error,
    // and a missing one stays unset.
    for (auto [key, out] : {std::pair{"title", &req.title}, std::pair{"kind", &req.kind},
                            std::pair{"okLabel", &req.ok_label}, std::pair{"cancelLabel", &req.cancel_label}}) {
      auto v = a.get<std::optional<std::string>>(key);
      if (!v.ok()) return reply(std::move(v).take_error());
      *out = std::move(*v);
    }
    present(
        command, [kind, req](const WindowEntry& w, Reply& r) { return w.show_message_dialog(kind, req, r); },
        std::move(reply));
  });
}
}  // namespace

}  // namespace shell

namespace shell::plugins {

void register_dialog_plugin() {
  register_file_dialog("plugin:dialog|open", FileDialogKind::Open);
  register_file_dialog("plugin:dialog|save", FileDialogKind::Save);
  register_message_dialog("plugin:dialog|ask", MessageDialogKind::Ask);
  register_message_dialog("plugin:dialog|confirm", MessageDialogKind::Confirm);
  register_message_dialog("plugin:dialog|message", MessageDialogKind::Message);
}

}  // namespace shell::plugins
