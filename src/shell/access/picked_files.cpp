/*
 * Keeps a JSON array of resolved file paths in the local data folder. remember_picks adds newly
 * picked regular files and keeps only the newest 64. restore_picks grants read access again to the
 * recorded picks that the caller still names, then rewrites the record to hold just those. Both
 * hold record_mutex across their read, change and write, so two calls never interleave. A missing
 * or malformed record reads as empty.
 */
#include "shell/access/picked_files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/file_replacement.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "shell/access/fs_scope.hpp"

namespace shell {
namespace fs = std::filesystem;

namespace {
// The record holds the most recent picks only: a restore keeps at most the few still named.
constexpr size_t kMaxRemembered = 64;

std::mutex record_mutex;  // one reader-writer of the record at a time

// A missing file, or text that is not a JSON array, gives an empty list. The parse runs without
// exceptions, and items that are not strings are skipped.
std::vector<std::string> read_record(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const core::json list = core::json::parse(text, nullptr, false);
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& item : list)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

void write_record(const fs::path& file, const std::vector<std::string>& picks) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  auto out = core::FileReplacement::create(file);
  // A failure to create or to write ends in the same diagnostic, and commit runs only after a
  // successful write.
  core::Status written = out.ok() ? out->write(core::json(picks).dump()) : core::Status(core::err(out.error()));
  if (written.ok()) written = out->commit();
  if (!written.ok()) core::diag("[access] Remembering the picked files failed: {}", written.error());
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}
}  // namespace

std::optional<fs::path> picked_files_record() {
  auto dir = core::app_local_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "picked_files.json";
}

void remember_picks(const std::vector<std::string>& paths) {
  auto file = picked_files_record();
  if (!file) return;
  std::lock_guard lock(record_mutex);
  std::vector<std::string> picks = read_record(*file);
  bool changed = false;
  for (const auto& path : paths) {
    auto resolved = resolve_path(path);
    if (!resolved.ok() || !is_plain_file(*resolved)) continue;
    // Erasing before appending moves a repeated pick to the newest end. The list therefore never
    // holds duplicates, and the trim below always drops the oldest entries.
    std::erase(picks, resolved->string());
    picks.push_back(resolved->string());
    changed = true;
  }
  if (!changed) return;
  // Example: 70 entries keep the last 64, and the first 6 are dropped.
  if (picks.size() > kMaxRemembered) picks.erase(picks.begin(), picks.end() - kMaxRemembered);
  write_record(*file, picks);
}

void restore_picks(const std::vector<std::string>& still_named) {
  auto file = picked_files_record();
  if (!file) return;
  std::lock_guard lock(record_mutex);
  const std::vector<std::string> picks = read_record(*file);
  std::vector<std::string> kept;
  for (const auto& named : still_named) {
    auto resolved = resolve_path(named);
    if (!resolved.ok()) continue;
    const std::string pick = resolved->string();
    // A pick is restored only when its path resolves now to a string in the record. A path that
    // appears twice in still_named is granted once.
    if (std::find(picks.begin(), picks.end(), pick) == picks.end()) continue;
    if (std::find(kept.begin(), kept.end(), pick) != kept.end()) continue;
    // A pick that is gone stays granted: the page reads it, learns that it is gone and says so.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*resolved, ec)) && !is_plain_file(*resolved)) continue;
    grant_read(pick);
    kept.push_back(pick);
  }
  // kept follows the order of still_named, so a pure reordering also rewrites the record.
  if (kept != picks) write_record(*file, kept);
}

}  // namespace shell
