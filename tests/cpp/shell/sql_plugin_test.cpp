// The SQL plugin in-process through the shell's one entry, on a real database file in a temp folder.
#include <gtest/gtest.h>

#include <future>
#include "core/json.hpp"

#include "db/migrations.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

using core::json;

namespace {
// Drives the SQL plugin through shell::invoke in the same process, against a migrated database
// file under a temporary data folder. The fixture registers the plugin with the app's migrations
// and loads kDb before each test, then closes it afterwards. Each call waits on a promise, so the
// asynchronous reply becomes a plain json value, or an {"error": text} object on failure. The
// tests cover which databases and statements are refused, how values bind and come back, the
// schema's cascades and constraints, reloading after close, and the exact text a select is sent
// as.
constexpr const char* kDb = "sqlite:quorvantis.db";

class SqlPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::sql::register_sql_plugin(db::quorvantis_migrations());
    // Loading answers the database name itself; every other test relies on this load having
    // succeeded.
    ASSERT_EQ(call("plugin:sql|load", {{"db", kDb}}), json(kDb));
  }
  void TearDown() override { call("plugin:sql|close", json::object()); }

  // The answer, or {"error": text}.
  json call(const std::string& command, json args) {
    // The callback captures done by reference, so the blocking get() below must run before call
    // returns.
    std::promise<core::Result<json>> done;
    shell::invoke(command, std::move(args), shell::Caller{"main", true},
                  [&](core::Result<json> r) { done.set_value(std::move(r)); });
    auto r = done.get_future().get();
    // Failures are folded into an object so that tests can compare answers and errors with one
    // EXPECT_EQ.
    return r.ok() ? r.value() : json{{"error", r.error()}};
  }
  json select(const std::string& q, json values = json::array()) {
    return call("plugin:sql|select", {{"db", kDb}, {"query", q}, {"values", values}});
  }
  json execute(const std::string& q, json values = json::array()) {
    return call("plugin:sql|execute", {{"db", kDb}, {"query", q}, {"values", values}});
  }
  // The table name is pasted into the query, so callers pass only fixed names; n is read from the
  // first and only row.
  json count(const std::string& table) { return select("SELECT COUNT(*) AS n FROM " + table)[0]["n"]; }

  testsupport::TempDir dir_;
  // dir_ is declared first, so its path exists when env_ is built, and both exist before SetUp.
  // That makes the load in SetUp create its file under the temporary XDG_DATA_HOME.
  testsupport::ScopedEnvVars env_{{{"XDG_DATA_HOME", dir_.path() + "/data"}, {"HOME", dir_.path()}}};
};
}  // namespace

TEST_F(SqlPlugin, RefusesOtherDatabasesAndStatementsThatLeaveTheFile) {
  EXPECT_EQ(call("plugin:sql|load", {{"db", "sqlite:other.db"}}),
            json({{"error", "unsupported database sqlite:other.db: only sqlite:quorvantis.db can be loaded"}}));
  // A path in place of the one allowed name is refused as well; only the presence of an error is
  // checked.
  EXPECT_TRUE(call("plugin:sql|select", {{"db", "sqlite:/tmp/x.db"}, {"query", "SELECT 1"}}).contains("error"));
  const std::string other = dir_.path() + "/other.db";
  // Each of these statements would reach a file or code outside the database. Each must fail with
  // an authorization error, and other.db must never be created.
  const std::vector<std::string> refused = {"ATTACH DATABASE '" + other + "' AS o", "DETACH DATABASE main",
                                           "SELECT load_extension('libm.so.6')", "VACUUM INTO '" + other + "'"};
  for (const auto& q : refused) {
    json r = execute(q);
    ASSERT_TRUE(r.contains("error")) << q;
    EXPECT_NE(r["error"].get<std::string>().find("authoriz"), std::string::npos) << q << ": " << r;
  }
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(SqlPlugin, AnswersEachValueKindAndBindsPositionally) {
  ASSERT_FALSE(execute("CREATE TABLE kinds (i INTEGER, r REAL, t TEXT, n TEXT, b BLOB, j TEXT)").contains("error"));
  // -9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so getting it back
  // unchanged shows integers stay 64-bit. The JSON object binds as its dumped text, and the blob
  // literal comes back as a byte array.
  json done = execute("INSERT INTO kinds VALUES (?, ?, ?, ?, X'00FF10', ?)",
                      {-9007199254740993LL, 2.5, "ünï", nullptr, json{{"k", 1}}});
  EXPECT_EQ(done, json({{"rowsAffected", 1}, {"lastInsertId", 1}}));
  EXPECT_EQ(select("SELECT * FROM kinds"),
            json::parse(R"([{"i":-9007199254740993,"r":2.5,"t":"ünï","n":null,"b":[0,255,16],"j":"{\"k\":1}"}])"));
  // A true binds as 1; text that is not UTF-8 still answers as valid JSON text.
  EXPECT_EQ(select("SELECT ? AS yes, CAST(X'61FF62' AS TEXT) AS raw", {true}), json::parse(R"([{"yes":1,"raw":"a\ufffdb"}])"));

  struct Case {
    std::string query;
    json values;
    std::string error_part;
  } mismatched[] = {
      {"SELECT ?, ?", {1}, "more parameters than the 1 values"},
      {"SELECT ?", {1, 2}, "1 parameters but 2 values"},
  };
  for (const auto& c : mismatched) {
    json r = select(c.query, c.values);
    ASSERT_TRUE(r.contains("error")) << c.query;
    EXPECT_NE(r["error"].get<std::string>().find(c.error_part), std::string::npos) << r;
  }
  // The only row has a negative i, so the UPDATE changes one row and the DELETE none. The expected
  // 1 shows the count is not taken from the last statement alone.
  EXPECT_EQ(execute("UPDATE kinds SET t = 'x' WHERE i < 0; DELETE FROM kinds WHERE i > 0")["rowsAffected"], 1);
}

TEST_F(SqlPlugin, DeletesCascadeAsDeclaredAndConstraintsHold) {
  const char* setup = R"sql(
    INSERT INTO categories (id, name) VALUES (1, 'Finance');
    INSERT INTO channels (id, name) VALUES ('UC1', 'One');
    INSERT INTO channel_categories VALUES ('UC1', 1);
    INSERT INTO rewrite_messages (category_id, role, content) VALUES (1, 'user', 'hi');
    INSERT INTO rewrite_rules (category_id, rule_text) VALUES (1, 'short');
    INSERT INTO generated_ideas (category_id, title, hook, outline) VALUES (1, 't', 'h', 'o');
    INSERT INTO liked_ideas (user_id, category_id, title, hook, outline, style_tag) VALUES ('u', 1, 't', 'h', 'o', 's');
    INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES (7, 'UC1', 'One', 1);
    INSERT INTO scripts (job_id, video_id, title, text, word_count) VALUES (7, 'v1', 't', 'x', 1);
    INSERT INTO vault_entries (title, script_text, category_id) VALUES ('t', 's', 1);
    INSERT INTO activity_log (activity_type, description, category_id) VALUES ('scrape', 'd', 1);
    INSERT INTO json_profile_context (channel_id, script1_text, script2_text, script3_text, prompt_used, json_response)
      VALUES ('UC1', 'a', 'b', 'c', 'p', '{}');
  )sql";
  // Setup ties one row in each table to category 1 or channel UC1, so each delete below has
  // something to cascade to.
  ASSERT_FALSE(execute(setup).contains("error")) << execute(setup);

  ASSERT_EQ(execute("DELETE FROM categories WHERE id = 1")["rowsAffected"], 1);
  // Rows whose key to the category cascades are deleted along with it.
  for (const char* gone : {"channel_categories", "rewrite_messages", "rewrite_rules", "generated_ideas", "liked_ideas"})
    EXPECT_EQ(count(gone), 0) << gone;
  // These tables keep their row, with category_id set to null instead.
  for (const char* table : {"script_jobs", "vault_entries", "activity_log"})
    EXPECT_EQ(select(std::string("SELECT category_id FROM ") + table), json::parse(R"([{"category_id":null}])")) << table;

  // The result is ignored on purpose; a count of zero shows the insert was refused.
  execute("INSERT INTO channel_categories VALUES ('UC1', 2)");  // refused: no category 2
  EXPECT_EQ(count("channel_categories"), 0);
  execute("DELETE FROM channels WHERE id = 'UC1'");
  EXPECT_EQ(count("json_profile_context"), 0);
  EXPECT_EQ(count("script_jobs"), 1);  // jobs keep their channel id; no foreign key there
  execute("DELETE FROM script_jobs WHERE id = 7");
  EXPECT_EQ(count("scripts"), 0);

  // The unique channel-and-date pair refuses the second stats row for the same day. The type
  // 'weekly', and 'done' as the status of a 'today' task, are refused, while 'ongoing' is
  // accepted.
  struct Case {
    const char* sql;
    bool accepted;
  } constraints[] = {
      {"INSERT INTO my_channels (id, name, refresh_token, is_oauth) VALUES ('UCm', 'Mine', NULL, 0)", true},
      {"INSERT INTO channel_stats_history (channel_id, date, total_views) VALUES ('UC1', '2024-01-01', 5)", true},
      {"INSERT INTO channel_stats_history (channel_id, date, total_views) VALUES ('UC1', '2024-01-01', 6)", false},
      {"INSERT INTO tasks (title, type) VALUES ('t', 'weekly')", false},
      {"INSERT INTO tasks (title, type, status) VALUES ('t', 'today', 'done')", false},
      {"INSERT INTO tasks (title, type) VALUES ('t', 'ongoing')", true},
  };
  for (const auto& c : constraints) EXPECT_EQ(!execute(c.sql).contains("error"), c.accepted) << c.sql;
}

TEST_F(SqlPlugin, ClosedDatabaseMustBeLoadedAgain) {
  // After close, selects fail with "not loaded" until the database is loaded again.
  EXPECT_EQ(call("plugin:sql|close", {{"db", kDb}}), json(true));
  EXPECT_EQ(select("SELECT 1 AS one"), json({{"error", "database sqlite:quorvantis.db not loaded"}}));
  EXPECT_EQ(call("plugin:sql|load", {{"db", kDb}}), json(kDb));
  EXPECT_EQ(select("SELECT 1 AS one"), json::parse(R"([{"one":1}])"));
  // A select that lacks query is refused and names the missing key.
  EXPECT_EQ(call("plugin:sql|select", {{"db", kDb}}),
            json({{"error", "invalid args `query` for command `plugin:sql|select`: "
                            "command plugin:sql|select missing required key query"}}));
}

// The bytes a transport sends for a select, whichever form the plugin answers in.
TEST_F(SqlPlugin, SelectAnswersTheSameTextForAwkwardValues) {
  // A Reply has two callbacks: one takes a json result, dumped with invalid UTF-8 replaced, and
  // the other takes text the plugin has already written. Whichever one runs fills the promise, so
  // both forms compare as the same string.
  auto answer_text = [&](const std::string& query) {
    std::promise<std::string> done;
    shell::Reply reply(
        [&](core::Result<json> r) {
          done.set_value(r.ok() ? r.value().dump(-1, ' ', false, json::error_handler_t::replace) : "error: " + r.error());
        },
        [&](std::string text) { done.set_value(std::move(text)); });
    shell::invoke("plugin:sql|select", {{"db", kDb}, {"query", query}, {"values", json::array()}},
                  shell::Caller{"main", true}, std::move(reply));
    return done.get_future().get();
  };
  // In these cases 1e999 overflows to infinity and answers null. Bytes that are not UTF-8 become
  // U+FFFD, a repeated column name keeps its first place with its last value, and rows from
  // several statements are joined into one array.
  struct Case {
    std::string query;
    std::string text;
  } cases[] = {
      {"SELECT 1 WHERE 0", "[]"},
      {"SELECT 0 AS a, -1 AS b, -9223372036854775808 AS c, 9223372036854775807 AS d",
       R"([{"a":0,"b":-1,"c":-9223372036854775808,"d":9223372036854775807}])"},
      {"SELECT 2.5 AS a, 0.1 AS b, 1.0 AS c, -0.0 AS d, 1e100 AS e, 1.5e-7 AS f, 123456789012345678.0 AS g, 1e999 AS h, "
       "-1e999 AS i, 1.0/3 AS j",
       R"([{"a":2.5,"b":0.1,"c":1.0,"d":-0.0,"e":1e+100,"f":1.5e-07,"g":1.2345678901234568e+17,"h":null,"i":null,)"
       R"("j":0.3333333333333333}])"},
      {"SELECT '' AS e, 'q\"b\\/' AS q, char(0x1F, 0x7F, 8, 9, 10, 12, 13, 1) AS c, 'ünï 😀' || char(0x2028) AS u",
       "[{\"e\":\"\",\"q\":\"q\\\"b\\\\/\",\"c\":\"\\u001f\x7f\\b\\t\\n\\f\\r\\u0001\",\"u\":\"ünï 😀\xe2\x80\xa8\"}]"},
      {"SELECT CAST(X'61FF62' AS TEXT) AS a, CAST(X'610062' AS TEXT) AS b, CAST(X'E282' AS TEXT) AS c, "
       "CAST(X'C0AF' AS TEXT) AS d, CAST(X'EDA080' AS TEXT) AS e",
       "[{\"a\":\"a\xef\xbf\xbd" "b\",\"b\":\"a\xef\xbf\xbd" "b\",\"c\":\"\xef\xbf\xbd\xef\xbf\xbd\","
       "\"d\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"e\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"}]"},
      // Longer texts, where the writer skips plain bytes in blocks.
      {"SELECT 'abcdefghijklmnopq\"rstuvwxyz' || char(1) || 'ABCDEFGHIJ\\' AS t, 'abcdefghijklmnopqé' AS u, "
       "CAST(X'6162636465666768696A6B6CFF6D' AS TEXT) AS v",
       "[{\"t\":\"abcdefghijklmnopq\\\"rstuvwxyz\\u0001ABCDEFGHIJ\\\\\",\"u\":\"abcdefghijklmnopqé\","
       "\"v\":\"abcdefghijkl\xef\xbf\xbdm\"}]"},
      {"SELECT NULL AS n, X'' AS e, X'00FF10' AS b", R"([{"n":null,"e":[],"b":[0,255,16]}])"},
      // Repeated names keep the first place and the last value, as an object member set twice does.
      {"SELECT 1 AS a, 2 AS b, 3 AS a", R"([{"a":3,"b":2}])"},
      {"SELECT 1 AS \"q\"\"\\\n\", 2 AS \"\xff\"", "[{\"q\\\"\\\\\\n\":1,\"\xef\xbf\xbd\":2}]"},
      {"SELECT 1 AS a UNION ALL SELECT 2; SELECT 'x' AS b; SELECT 3 AS c WHERE 0",
       R"([{"a":1},{"a":2},{"b":"x"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.query), c.text) << c.query;
}
