/*
 * Builds the GTK file and message dialogs of the dialog plugin, each modal on the window "main",
 * and turns each dialog's outcome into one JSON answer through a Reply. show_file_dialog and
 * show_message_dialog set up a dialog, then hand it to attach together with a heap PendingDialog,
 * and return before the user acts. The response handler answers and destroys the dialog. The
 * destroy handler answers null if nothing was answered yet, then frees the PendingDialog. Helpers
 * turn extensions into case-insensitive globs, place the chooser at a requested path and collect
 * the chosen filenames.
 */
#include "shell/gui/plugin_dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

#include "core/paths.hpp"
#include "shell/gui/main_window.hpp"

namespace shell {

namespace {
using core::json;
namespace fs = std::filesystem;

// One open dialog: answers exactly once, also when the dialog goes away with its window.
struct PendingDialog {
  // Moved in from the caller; invoked at most once, guarded by `answered`.
  Reply reply;
  // Turns the response code into the JSON answer; called only from the response handler, while the
  // dialog is still alive, so it may read the chooser.
  std::function<json(int response, GtkWidget* dialog)> answer;
  bool answered = false;
};

// Takes ownership of `pending`, which the destroy handler frees; the dialog must not be shown
// before this call.
void attach(GtkWidget* dialog, PendingDialog* pending) {
  // The unary plus turns the capture-less lambda into a plain function pointer that G_CALLBACK can
  // cast.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkWidget* d, int response, gpointer data) {
                     auto* p = static_cast<PendingDialog*>(data);
                     if (!p->answered) {
                       p->answered = true;
                       // The answer is computed before the destroy below, because chosen_paths
                       // reads the chooser's selection.
                       p->reply(p->answer(response, d));
                     }
                     // gtk_widget_destroy emits "destroy" at once, which deletes `p`, so `p` must
                     // not be touched after this line.
                     gtk_widget_destroy(d);
                   }),
                   pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* p = static_cast<PendingDialog*>(data);
                     // Reached when the dialog is destroyed without a response, for example along
                     // with its parent; the caller still gets exactly one answer.
                     if (!p->answered) p->reply(json(nullptr));
                     delete p;
                   }),
                   pending);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Ties the dialog's lifetime to the window "main", so closing that window also ends the dialog
  // with a null answer.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Does not block: the answer arrives later from the main loop.
  gtk_widget_show(dialog);
}

// GTK 3 glob patterns are case-sensitive; "mp3" becomes "*.[mM][pP]3". Other characters are taken
// literally (a glob character inside brackets matches only itself).
std::string extension_pattern(const std::string& ext) {
  // A lone "*" stays a match-all pattern instead of becoming "*.*".
  if (ext == "*") return "*";
  std::string out = "*.";
  // Iterating as unsigned char keeps bytes above 0x7F non-negative, as std::isalpha and
  // std::tolower require. For example, "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// An existing directory opens the chooser there for every dialog kind. Errors are reported through
// `ec` rather than thrown, and an error counts as "not a directory" or "does not exist".
void apply_default_path(GtkFileChooser* chooser, FileDialogKind kind, const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  // For a save, the last component becomes the proposed name even when its parent folder is
  // missing; "/music/out.mp3" with /music present gives folder /music and name "out.mp3". A path
  // ending in a separator has no filename, so it proposes no name.
  if (kind == FileDialogKind::Save) {
    if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    return;
  }
  // For an open, an existing file is preselected; otherwise the chooser starts in the parent
  // folder if that folder exists.
  if (fs::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
  else if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
}

// Single mode answers a string, or null when nothing is selected; multiple mode answers an array,
// which may be empty. GTK hands back newly allocated strings, and the json values copy them before
// they are freed.
json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* name = gtk_file_chooser_get_filename(chooser);
    json out = name ? json(name) : json(nullptr);
    g_free(name);
    return out;
  }
  json out = json::array();
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) out.push_back(static_cast<char*>(n->data));
  g_slist_free_full(names, g_free);
  return out;
}
}  // namespace

}  // namespace shell

namespace shell::gui {

// Returns false before touching `reply` when no main window exists; after true, `reply` has been
// moved into the dialog. `directory` and `multiple` count only for Open. For example, Open with
// directory=true gives a folder chooser titled "Select Folder" with a "_Select" button.
bool show_file_dialog(FileDialogKind kind, const FileDialogOptions& options, Reply& reply) {
  if (!main_gtk_window()) return false;
  const bool directory = kind == FileDialogKind::Open && options.directory.value_or(false);
  const bool multiple = kind == FileDialogKind::Open && options.multiple.value_or(false);
  GtkFileChooserAction action = kind == FileDialogKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory                  ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* default_title = kind == FileDialogKind::Save ? "Save File" : directory ? "Select Folder" : "Open File";
  const char* accept = kind == FileDialogKind::Save ? "_Save" : directory ? "_Select" : "_Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.value_or(default_title).c_str(), main_gtk_window(),
                                                  action, "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // For saves, GTK asks for confirmation before the chooser accepts an existing file.
  if (kind == FileDialogKind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : options.filters.value_or(std::vector<DialogFilter>{})) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // An empty default path is treated the same as no default path.
  if (options.default_path && !options.default_path->empty()) {
    apply_default_path(chooser, kind, *options.default_path);
  } else if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
    // The page opens files only to pick music: without a starting point, start in the music folder.
    std::error_code ec;
    if (auto music = core::audio_dir(); music && fs::is_directory(*music, ec))
      gtk_file_chooser_set_current_folder(chooser, music->c_str());
  }
  attach(dialog, new PendingDialog{std::move(reply), [multiple](int response, GtkWidget* d) {
                                     // Cancel, Escape and closing the window all give responses
                                     // other than ACCEPT, so they answer null.
                                     if (response != GTK_RESPONSE_ACCEPT) return json(nullptr);
                                     return chosen_paths(GTK_FILE_CHOOSER(d), multiple);
                                   }});
  return true;
}

// The dialog kind chooses the base icon; request.kind overrides it only for "warning", "error" or
// "info", and any other string keeps the base. For example, Ask with kind "error" shows the error
// icon with No/Yes buttons.
bool show_message_dialog(MessageDialogKind kind, const MessageDialogRequest& request, Reply& reply) {
  if (!main_gtk_window()) return false;
  GtkMessageType type = kind == MessageDialogKind::Message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  if (request.kind == "warning") type = GTK_MESSAGE_WARNING;
  else if (request.kind == "error") type = GTK_MESSAGE_ERROR;
  else if (request.kind == "info") type = GTK_MESSAGE_INFO;
  // The message goes in as the argument of "%s", so percent signs in it are shown literally
  // instead of being read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(main_gtk_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.value_or("Quorvantis").c_str());
  switch (kind) {
    case MessageDialogKind::Ask:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
      // With Yes as the default response, Enter answers Yes.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
      break;
    case MessageDialogKind::Confirm:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.value_or("_Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case MessageDialogKind::Message:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      break;
  }
  // A message dialog always answers null. Ask and Confirm answer true only for Yes or OK; closing
  // their window produces a response other than those, so it answers false, while destruction
  // without any response answers null.
  attach(dialog, new PendingDialog{std::move(reply), [kind](int response, GtkWidget*) {
                                     if (kind == MessageDialogKind::Message) return json(nullptr);
                                     return json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                                   }});
  return true;
}

}  // namespace shell::gui
