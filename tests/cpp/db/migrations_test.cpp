// The schema that a start of the real program creates, and the bookkeeping checks that stop a start.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "db/migration_runner.hpp"
#include "db/migrations.hpp"
#include "core/sqlite.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/served_app.hpp"

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
// Prepares sql and collects column 0 of every row as bytes. A prepare failure is recorded as a
// non-fatal failure and gives an empty list, so callers compare against nothing rather than crash.
std::vector<std::string> strings(const core::SqliteConnection& c, const std::string& sql) {
  auto stmt = c.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql << ": " << stmt.error();
  std::vector<std::string> out;
  while (stmt.ok() && *stmt->step()) out.push_back(stmt->column_bytes(0));
  return out;
}

// "name TYPE" of each column in order.
std::string columns(const core::SqliteConnection& c, const std::string& table) {
  std::string out;
  for (const auto& col : strings(c, "SELECT name || ' ' || type FROM pragma_table_info('" + table + "')"))
    out += (out.empty() ? "" : ", ") + col;
  return out;
}

// The paths below assume that the app, run with env_, keeps its database under data/ and its
// startup log under state/ inside dir_.
class Migrations : public ::testing::Test {
 protected:
  fs::path db_file() const { return fs::path(dir_.path()) / "data/com.quorvantis.app/quorvantis.db"; }
  fs::path log_file() const { return fs::path(dir_.path()) / "state/com.quorvantis.app/startup_error.log"; }

  // One start to the "Serving" line and a clean stop.
  void start_once() {
    // ServedApp starts the real binary with the isolated environment; a clean stop must exit with
    // status 0.
    testsupport::ServedApp app(QUORVANTIS_BIN, env_);
    ASSERT_TRUE(app.ok()) << app.error();
    EXPECT_EQ(app.process().stop(), 0);
  }

  TempDir dir_;
  // env_ is built from dir_, so dir_ must stay declared first; members are constructed in
  // declaration order, and swapping them would read the path of an unbuilt TempDir.
  std::map<std::string, std::string> env_ = testsupport::isolated_app_env(dir_.path());
};
}  // namespace

TEST_F(Migrations, FreshStartCreatesTheWholeSchemaAndLaterStartsKeepIt) {
  start_once();
  auto conn = core::SqliteConnection::open(db_file(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(conn.ok()) << conn.error();
  // rowid order is insertion order, so row i must be version i+1 with the description of list[i]
  // and success 1.
  auto versions = strings(*conn, "SELECT version || ':' || description || ':' || success FROM _schema_migrations ORDER BY rowid");
  ASSERT_EQ(versions.size(), 23u);
  const auto& list = db::quorvantis_migrations();
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(versions[i], fmt::format("{}:{}:1", i + 1, list[i].description));

  // This is the schema after one start only. categories has no channel_color yet, and my_channels
  // lacks the reporting columns that other code adds at run time.
  const std::map<std::string, std::string> expected = {
      {"settings", "key TEXT, value TEXT"},
      {"categories", "id INTEGER, name TEXT, created_at DATETIME, archived INTEGER, color TEXT, json_profile TEXT"},
      {"channels", "id TEXT, name TEXT, profile_picture TEXT, subscriber_count INTEGER, total_views INTEGER, "
                   "video_count INTEGER, created_at DATETIME, archived INTEGER, json_profile TEXT, custom_url TEXT"},
      {"channel_categories", "channel_id TEXT, category_id INTEGER"},
      {"script_jobs", "id INTEGER, channel_id TEXT, channel_name TEXT, category_id INTEGER, created_at DATETIME, archived INTEGER"},
      {"scripts", "id INTEGER, job_id INTEGER, video_id TEXT, title TEXT, text TEXT, word_count INTEGER, archived INTEGER, "
                  "status TEXT, rewritten_text TEXT"},
      {"channel_avatars", "channel_id TEXT, avatar_url TEXT, cached_at DATETIME"},
      {"tasks", "id INTEGER, title TEXT, description TEXT, type TEXT, status TEXT, created_at DATETIME, completed_at DATETIME"},
      {"chat_messages", "id INTEGER, role TEXT, content TEXT, created_at DATETIME"},
      {"vault_entries", "id INTEGER, title TEXT, script_text TEXT, audio_filename TEXT, channel_name TEXT, category_id INTEGER, "
                        "created_at DATETIME, archived INTEGER, posted INTEGER, audio_duration REAL, edited INTEGER"},
      {"rewrite_messages", "id INTEGER, category_id INTEGER, role TEXT, content TEXT, created_at DATETIME"},
      {"rewrite_rules", "id INTEGER, category_id INTEGER, rule_text TEXT, created_at DATETIME"},
      {"generated_ideas", "id INTEGER, category_id INTEGER, title TEXT, hook TEXT, outline TEXT, style_tag TEXT, "
                          "language TEXT, created_at DATETIME"},
      {"activity_log", "id INTEGER, activity_type TEXT, description TEXT, category_id INTEGER, channel_name TEXT, "
                       "script_count INTEGER, created_at DATETIME, reference_id TEXT, reference_type TEXT"},
      {"json_profile_context", "id INTEGER, channel_id TEXT, script1_text TEXT, script2_text TEXT, script3_text TEXT, "
                               "prompt_used TEXT, model_used TEXT, json_response TEXT, created_at DATETIME"},
      {"my_channels_analytics_cache", "channel_id TEXT, cache_key TEXT, analytics_json TEXT, cached_at DATETIME"},
      {"my_channels", "id TEXT, name TEXT, profile_picture TEXT, subscriber_count INTEGER, refresh_token TEXT, "
                      "access_token TEXT, token_expires_at INTEGER, connected_at DATETIME, is_oauth INTEGER"},
      {"suggestion_clicks", "id INTEGER, suggestion_id TEXT, clicked_at DATETIME"},
      {"channel_videos_cache", "channel_id TEXT, videos_json TEXT, video_count INTEGER, scraped_at DATETIME, last_viewed_at DATETIME"},
      {"chat_sessions", "id TEXT, name TEXT, messages_json TEXT, is_pinned INTEGER, created_at DATETIME, updated_at DATETIME"},
      {"liked_ideas", "id INTEGER, user_id TEXT, category_id INTEGER, title TEXT, hook TEXT, outline TEXT, style_tag TEXT, "
                      "created_at DATETIME"},
      {"channel_stats_history", "id INTEGER, channel_id TEXT, date TEXT, total_views INTEGER, subscriber_count INTEGER, "
                                "video_count INTEGER, views_delta INTEGER, subs_delta INTEGER, created_at DATETIME"},
      {"voice_library_cache", "voice_id TEXT, public_owner_id TEXT, name TEXT, gender TEXT, age TEXT, language TEXT, "
                              "accent TEXT, description TEXT, use_case TEXT, category TEXT, preview_url TEXT, cached_at DATETIME"},
  };
  // Comparing the count catches tables the map does not list; the loop over expected alone would
  // miss them. Internal sqlite_ tables and the bookkeeping table are left out.
  auto tables = strings(*conn, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                               "AND name != '_schema_migrations' ORDER BY name");
  EXPECT_EQ(tables.size(), expected.size());
  for (const auto& [table, cols] : expected) EXPECT_EQ(columns(*conn, table), cols) << table;
  // COUNT is read back through column_bytes, so it is compared as the text "33".
  EXPECT_EQ(strings(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"),
            std::vector<std::string>{"33"});

  // The next start's repair adds channel_color; from then on a start changes no schema object and
  // keeps 23 rows with the same checksums.
  auto schema = [&] {
    // A fresh read-only connection is opened on each call, so each snapshot reflects the file as
    // the last child process left it.
    auto c = core::SqliteConnection::open(db_file(), SQLITE_OPEN_READONLY);
    // IFNULL is needed because SQLite stores no sql for its automatic indexes, and concatenating
    // NULL would turn the whole row into NULL.
    auto s = strings(*c, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name");
    // Adding each version with its hex checksum makes a changed checksum show up as a difference
    // in the snapshot.
    for (auto& r : strings(*c, "SELECT version || hex(checksum) FROM _schema_migrations ORDER BY version")) s.push_back(r);
    return s;
  };
  start_once();
  auto second = schema();
  // channel_color must appear in some stored CREATE statement after the second start.
  EXPECT_NE(std::find_if(second.begin(), second.end(), [](auto& s) { return s.find("channel_color TEXT") != std::string::npos; }),
            second.end());
  start_once();
  EXPECT_EQ(schema(), second);
}

TEST_F(Migrations, BookkeepingThatDisagreesStopsTheStart) {
  struct Case {
    const char* name;
    const char* tamper;  // run on a fully migrated database
    const char* error;
  } cases[] = {
      {"modified", "UPDATE _schema_migrations SET checksum = zeroblob(32) WHERE version = 5",
       "migration 5 was previously applied but has been modified"},
      {"missing", "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
                  "VALUES (24, 'from_a_newer_version', 1, x'00', 0)",
       "migration 24 was previously applied but is missing in the resolved migrations"},
      {"partial", "UPDATE _schema_migrations SET success = 0 WHERE version = 3",
       "migration 3 is partially applied; fix it and remove its row from the _schema_migrations table"},
      // A column that came by other means makes its ADD COLUMN fail; earlier versions stay applied.
      {"failing", "DELETE FROM _schema_migrations WHERE version >= 20",
       "while executing migration 20: duplicate column name: custom_url"},
  };
  // Migrated once in this process and copied for each case, so every tamper starts from the same
  // fully applied state.
  const fs::path pristine = fs::path(dir_.path()) / "pristine.db";
  {
    auto c = core::SqliteConnection::open(pristine, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db::apply_migrations(*c, db::quorvantis_migrations()).ok());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // copy_file does not create folders, so the app's data folder is made first.
    fs::create_directories(db_file().parent_path());
    fs::copy_file(pristine, db_file(), fs::copy_options::overwrite_existing);
    ASSERT_TRUE(core::SqliteConnection::open(db_file(), SQLITE_OPEN_READWRITE)->execute_batch(c.tamper).ok());
    // Removing the old log means the text read below is only this case's entry.
    fs::remove(log_file());

    ChildProcess p({QUORVANTIS_BIN, "--serve", "--port", "0"}, env_);
    // A failed start must exit with status 1 within 60 seconds, not hang.
    EXPECT_EQ(p.wait(std::chrono::seconds(60)), 1);
    std::string expected_entry = fmt::format("Failed to start Quorvantis: database sqlite:quorvantis.db: {}", c.error);
    std::string log = testsupport::read_whole_file(log_file());
    // The prefix is 22 characters: "[", 19 for "YYYY-MM-DD HH:MM:SS", "]" and a space.
    EXPECT_TRUE(std::regex_match(log.substr(0, 22), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )"))) << log;
    // std::min keeps substr from throwing when the log is shorter than the 22-character prefix.
    EXPECT_EQ(log.substr(std::min<size_t>(22, log.size())), expected_entry + "\n");
    std::string err = p.stderr_text();
    EXPECT_NE(err.find("Quorvantis - Startup Error\nQuorvantis failed to start.\n\nError: database sqlite:quorvantis.db: "),
              std::string::npos) << err;
    // The message shows the variable name $XDG_STATE_HOME, not the expanded path.
    EXPECT_NE(err.find("Error log saved to: $XDG_STATE_HOME/com.quorvantis.app/startup_error.log"), std::string::npos);
  }
  // The failing case kept versions 1 to 19.
  auto c = core::SqliteConnection::open(db_file(), SQLITE_OPEN_READONLY);
  // The file still holds the last case, "failing": version 20 could not run, so the highest
  // recorded version is 19.
  EXPECT_EQ(std::get<0>(core::query_one_row<int64_t>(*c, "SELECT MAX(version) FROM _schema_migrations", {}).value().value()), 19);
}
