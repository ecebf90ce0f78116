#include "app/session_picks.hpp"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "core/db_pool.hpp"
#include "core/sqlite.hpp"
#include "shell/access/picked_files.hpp"

namespace app {

namespace {
// The page's own table (it creates it on first use): nothing is named when it is not there yet.
std::vector<std::string> files_the_session_names() {
  auto file = core::db_file_path();
  if (!file.ok()) return {};
  auto conn = core::SqliteConnection::open(*file, SQLITE_OPEN_READONLY);
  if (!conn.ok()) return {};
  auto row = core::query_one_row<std::optional<std::string>>(
      *conn, "SELECT music_file_path FROM voicelab_session WHERE id = 1", {});
  if (!row.ok() || !*row || !std::get<0>(**row)) return {};
  return {*std::get<0>(**row)};
}
}  // namespace

void restore_session_picks() { shell::restore_picks(files_the_session_names()); }

}  // namespace app
