/*
 * Handles the page's requests to open an address or to show files in their folders, both passed to
 * core::open_with_default_handler. open_url refuses any `with` program, then refuses addresses
 * that url_allowed_by_opener_scope rejects. reveal_item_in_dir checks every path against the fs
 * scope and for existence before opening any folder. Both are registered as blocking, so they run
 * on the task pool.
 */
#include "shell/plugins/opener_plugin.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "core/open_external.hpp"
#include "shell/access/fs_scope.hpp"
#include "shell/plugins/plugin_command.hpp"

namespace shell::plugins {
namespace fs = std::filesystem;

namespace {
core::Result<json> open_url(const commands::CommandArgs& args) {
  QV_TRY(url, args.get<std::string>("url"));
  QV_TRY(with, args.get<std::optional<std::string>>("with"));
  // Only the system's default handler opens addresses: a program named by the page is never started.
  if (with && !with->empty()) return core::err(fmt::format("Not allowed to open url {} with {}", url, *with));
  // Reached only without a `with` program, so every allowed address goes to the default handler.
  if (!url_allowed_by_opener_scope(url)) return core::err(fmt::format("Not allowed to open url {}", url));
  QV_TRY_VOID(core::open_with_default_handler(url).context("Failed to open url"));
  return json(nullptr);
}

core::Result<json> reveal_item_in_dir(const commands::CommandArgs& args) {
  QV_TRY(one, args.get<std::optional<std::string>>("path"));
  std::vector<std::string> paths;
  if (one) {
    paths.push_back(*one);
  } else {
    QV_TRY(many, args.get<std::vector<std::string>>("paths"));
    paths = std::move(many);
  }
  // An explicit empty `paths` array is refused here rather than answered with null.
  if (paths.empty()) return core::err("Failed to reveal item: no path was given");
  std::vector<fs::path> folders;
  // Every path is checked before any folder opens, so one bad entry opens nothing. For example,
  // ["/a/x.txt", "/missing"] fails with no folder shown.
  for (const auto& given : paths) {
    QV_TRY(p, check_fs_scope(given, FsAccess::Read));
    std::error_code ec;
    if (!fs::exists(p, ec)) return core::err(fmt::format("Failed to reveal item: {} does not exist", given));
    // The folder holding the item is opened, e.g. "/home/u/notes.txt" gives "/home/u".
    folders.push_back(p.parent_path());
  }
  for (const auto& folder : folders)
    QV_TRY_VOID(core::open_with_default_handler(folder.string()).context("Failed to reveal item"));
  return json(nullptr);
}
}  // namespace

bool url_allowed_by_opener_scope(const std::string& url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  for (const char* prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

void register_opener_plugin() {
  register_blocking("plugin:opener|open_url", open_url);
  register_blocking("plugin:opener|reveal_item_in_dir", reveal_item_in_dir);
}

}  // namespace shell::plugins
