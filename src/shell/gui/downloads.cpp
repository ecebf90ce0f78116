/*
 * Filters and places downloads. on_download_started accepts a download only when its request is a
 * blob: address of the application's own origin and the view given to attach_downloads started it.
 * Every other download is cancelled. An accepted download is saved in the download folder under a
 * name from download_destination, with overwriting turned off.
 */
#include "shell/gui/downloads.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "shell/window/app_origin.hpp"

namespace shell {
namespace fs = std::filesystem;

bool is_own_blob_uri(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  // Example: "blob:" followed by an application address passes; a blob made by any other origin
  // fails the origin check.
  return uri.substr(0, kBlob.size()) == kBlob && is_app_uri(uri.substr(kBlob.size()));
}

fs::path download_destination(const fs::path& folder, std::string_view suggested) {
  std::string_view last = suggested;
  // Both separators count, so a suggestion of a/b\song.mp3 keeps only song.mp3.
  if (auto slash = last.find_last_of("/\\"); slash != std::string_view::npos) last = last.substr(slash + 1);
  std::string name;
  for (char c : last)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  if (name.empty() || name == "." || name == "..") name = "download";
  fs::path candidate = folder / name;
  std::error_code ec;
  const fs::path stem = fs::path(name).stem();
  const fs::path ext = fs::path(name).extension();
  // symlink_status makes even a dangling link count as taken. Example: with song.mp3 and song
  // (1).mp3 present, the result is song (2).mp3.
  for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n)
    candidate = folder / (stem.string() + " (" + std::to_string(n) + ")" + ext.string());
  return candidate;
}

namespace {
WebKitWebView* own_view = nullptr;

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto folder = core::download_dir();
  std::error_code ec;
  // The comma runs create_directories first and then tests the folder, so a folder that could not
  // be made cancels the download.
  if (!folder || (fs::create_directories(*folder, ec), !fs::is_directory(*folder, ec))) {
    core::diag("[window ERROR] the download folder is not available; download cancelled");
    webkit_download_cancel(download);
    return TRUE;
  }
  fs::path target = download_destination(*folder, suggested ? suggested : "");
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Overwriting stays off as a second guard behind the search for an unused name.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  core::diag("[window] saving a download as {}", target.string());
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  core::diag("[window ERROR] a download failed: {}", error ? error->message : "unknown error");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !is_own_blob_uri(uri) || webkit_download_get_web_view(download) != own_view) {
    core::diag("[window] refused a download that the application's page did not offer");
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}
}  // namespace

void attach_downloads(WebKitWebContext* context, WebKitWebView* view) {
  own_view = view;
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell
