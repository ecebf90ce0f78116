// The chat-session store on a real database file: the cap on unpinned conversations, pins, unknown ids,
// previews, unreadable stored arrays, concurrent appends and UTC times; and the commands over the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <thread>

#include "commands/chat/chat_store.hpp"
#include "commands/registry.hpp"
#include "core/db_pool.hpp"
#include "db/migration_runner.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

using namespace commands::chat;
using core::SqliteConnection;

namespace {
// Each test gets its own database file in a fresh temporary directory, with the migrations
// applied. conn_ is optional because the connection only exists once SetUp has opened it.
class ChatStore : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.path() + "/chat.db";
    auto c = open();
    ASSERT_TRUE(db::apply_migrations(c, db::quorvantis_migrations()).ok());
    conn_.emplace(std::move(c));
  }

  // The fixture and the writer threads use this to open separate connections to the same file.
  // EXPECT is used instead of ASSERT because googletest's ASSERT macros only work in functions
  // that return void.
  SqliteConnection open() const {
    auto c = SqliteConnection::open(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  void exec(const std::string& sql, const core::SqlParams& params = {}) {
    auto r = conn_->execute(sql, params);
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // The condition is pasted into the SQL, so count("1") counts every row. The double dereference
  // unwraps the result and then the row.
  int64_t count(const std::string& where) {
    auto r = core::query_one_row<int64_t>(*conn_, "SELECT COUNT(*) FROM chat_sessions WHERE " + where, {});
    return std::get<0>(**r);
  }

  // The column is pasted in as text, so callers can pass an expression such as typeof(x) ||
  // hex(x).
  std::string column(const std::string& col, const std::string& id) {
    auto r = core::query_one_row<std::string>(*conn_, "SELECT " + col + " FROM chat_sessions WHERE id = ?", {id});
    return std::get<0>(**r);
  }

  // A conversation created through the store, then created and last used `minute` minutes into 2025,
  // so that ages differ.
  std::string create_at(int minute, const std::string& name = "c") {
    auto id = create_chat_session(*conn_, name);
    EXPECT_TRUE(id.ok()) << id.error();
    date(*id, minute);
    return *id;
  }

  // Both times are set to 2025-01-01 plus `minute` minutes. For example, minute 100 gives
  // '2025-01-01 01:40:00', which fixes the order in which pruning takes rows.
  void date(const std::string& id, int minute) {
    exec("UPDATE chat_sessions SET created_at = datetime('2025-01-01 00:00:00', ? || ' minutes'), "
         "updated_at = datetime('2025-01-01 00:00:00', ? || ' minutes') WHERE id = ?",
         {std::to_string(minute), std::to_string(minute), id});
  }

  bool exists(const std::string& id) { return count("id = '" + id + "'") == 1; }

  // The stored value is a SqlValue, so tests can write text or a BLOB. The name becomes "n-" plus
  // the id, for example "n-empty".
  void insert_row(const std::string& id, const core::SqlValue& messages_json, int pinned = 0) {
    exec("INSERT INTO chat_sessions (id, name, messages_json, is_pinned) VALUES (?, ?, ?, ?)",
         {id, "n-" + id, messages_json, int64_t{pinned}});
  }

  testsupport::TempDir dir_;
  std::string file_;
  std::optional<SqliteConnection> conn_;
};

// This gives the current UTC time in the same "YYYY-MM-DD HH:MM:SS" form that SQLite's datetime
// uses. The strings have a fixed width, so plain string comparison orders them by time. gmtime_r
// ignores TZ.
std::string utc_now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}
}  // namespace

TEST_F(ChatStore, CapKeepsTheNewestTenUnpinned) {
  std::vector<std::string> ids;
  // Ten conversations, last used at minutes 0 to 9.
  for (int i = 0; i < 10; ++i) ids.push_back(create_at(i));
  EXPECT_EQ(count("1"), 10);

  // An eleventh deletes the oldest and keeps the new one.
  std::string eleventh = create_at(100);
  EXPECT_EQ(count("1"), 10);
  EXPECT_EQ(count("id = '" + ids[0] + "'"), 0);
  EXPECT_EQ(count("id = '" + eleventh + "'"), 1);

  // Pin two (ids[1] is now the oldest), create two: 10 unpinned and 2 pinned remain, pinning deleted nothing.
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[1]), true);
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[5]), true);
  EXPECT_EQ(count("1"), 10);
  create_at(101);
  create_at(102);
  // The two new ones bring the unpinned count back to ten, with twelve rows in all.
  EXPECT_EQ(count("is_pinned = 0"), 10);
  EXPECT_EQ(count("is_pinned = 1"), 2);

  // Unpinning counts as use: the conversation just unpinned stays (though created first) and the least
  // recently used unpinned one goes, ids[2] and then ids[3].
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[1]), false);
  EXPECT_EQ(count("is_pinned = 0"), 10);
  EXPECT_EQ(count("is_pinned = 1"), 1);
  EXPECT_TRUE(exists(ids[1]));
  EXPECT_FALSE(exists(ids[2]));
  // In the same way, unpinning ids[5] takes ids[3], which is the next oldest at minute 3.
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[5]), false);
  EXPECT_EQ(count("1"), 10);
  EXPECT_TRUE(exists(ids[5]));
  EXPECT_FALSE(exists(ids[3]));

  // Toggling a pinned one returns false, then true; when ten remain unpinned, nothing more is deleted.
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[5]), true);
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[5]), false);
  EXPECT_EQ(*toggle_pin_session(*conn_, ids[5]), true);
  EXPECT_EQ(count("1"), 10);

  // Clearing deletes every unpinned one and counts them; with only pinned ones left it answers 0.
  EXPECT_EQ(*clear_unpinned_sessions(*conn_), 9u);
  EXPECT_EQ(*clear_unpinned_sessions(*conn_), 0u);
  EXPECT_EQ(count("1"), 1);
}

TEST_F(ChatStore, PruneNeverTakesTheConversationJustCreatedOrUsed) {
  // Created back to back, within a second or two: each one exists when its id is answered.
  std::vector<std::string> ids;
  // Forty creations fall within a second or two, so their last-used times tie. Even so, each new
  // id exists at the moment it is returned.
  for (int i = 0; i < 40; ++i) {
    auto id = create_chat_session(*conn_, "c");
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_TRUE(exists(*id)) << "created #" << i;
    ids.push_back(*id);
  }
  EXPECT_EQ(count("1"), 10);

  // The first created of ten, then written to: ten newer conversations do not push it out.
  auto kept = core::query_one_row<std::string>(*conn_, "SELECT id FROM chat_sessions ORDER BY id LIMIT 1", {});
  const std::string talked = std::get<0>(**kept);
  int minute = 0;
  date(talked, minute++);
  for (auto& id : ids)
    if (exists(id) && id != talked) date(id, minute++);
  ASSERT_TRUE(add_message_to_session(*conn_, talked, "user", "still here?").ok());
  // The ten new conversations are dated at minutes 100 to 109, all before the real current time.
  // That time is what the talked-to conversation now carries, so it is never the least recently
  // used.
  for (int i = 0; i < 10; ++i) create_at(100 + i);
  EXPECT_TRUE(exists(talked));
  EXPECT_TRUE(add_message_to_session(*conn_, talked, "assistant", "yes").ok());

  // Last used in the same second: the smallest id goes first, every time.
  exec("UPDATE chat_sessions SET updated_at = '2025-06-01 00:00:00'");
  auto smallest = core::query_one_row<std::string>(*conn_, "SELECT id FROM chat_sessions ORDER BY id LIMIT 1", {});
  const std::string first = std::get<0>(**smallest);
  // The new conversation carries the current time, so it is not part of the tie. The row with the
  // smallest id is the one deleted.
  auto newest = create_chat_session(*conn_, "c");
  ASSERT_TRUE(newest.ok());
  EXPECT_FALSE(exists(first));
  EXPECT_TRUE(exists(*newest));
  EXPECT_EQ(count("1"), 10);
}

TEST_F(ChatStore, ListingOrderPreviewsAndRename) {
  const std::string a99 = std::string(99, 'a');
  // Exactly 100 bytes are kept whole, while 101 bytes are cut to 100 and followed by "...".
  insert_row("exact", R"([{"role":"user","content":")" + std::string(100, 'x') + R"(","timestamp":"t"}])");
  insert_row("over", R"([{"role":"user","content":")" + std::string(101, 'y') + R"(","timestamp":"t"}])");
  // "é" takes bytes 100 and 101: the whole character goes.
  insert_row("span", R"([{"role":"user","content":")" + a99 + "\xC3\xA9zz" + R"(","timestamp":"t"}])");
  // The preview comes from the first message whose role is exactly "user", so "assistant" and
  // "User" are skipped. An extra key is accepted, and message_count counts all three messages.
  insert_row("roles", R"([{"role":"assistant","content":"hi","timestamp":"t"},)"
                      R"({"role":"User","content":"no","timestamp":"t"},)"
                      R"({"role":"user","content":"yes","timestamp":"t","extra":1}])");
  insert_row("empty", "[]");
  insert_row("pinned", "[]", 1);
  // created_at is built from rowid, so the six rows get days 1 to 6 in insert order. For example,
  // "empty" has rowid 5 and gets '2025-01-05 00:00:00'. This only works while each rowid is one
  // digit.
  exec("UPDATE chat_sessions SET created_at = '2025-01-0' || (rowid) || ' 00:00:00'");

  auto list = get_chat_sessions(*conn_);
  ASSERT_TRUE(list.ok()) << list.error();
  std::vector<std::string> order;
  for (auto& s : *list) order.push_back(s.id);
  // The expected order runs from day 6 down to day 1. "pinned" is also the newest row, so this
  // order does not tell pinning apart from age.
  EXPECT_EQ(order, (std::vector<std::string>{"pinned", "empty", "roles", "span", "over", "exact"}));

  auto by_id = [&](const std::string& id) {
    for (auto& s : *list)
      if (s.id == id) return s;
    return ChatSessionSummary{};
  };
  EXPECT_EQ(by_id("exact").first_user_message, std::string(100, 'x'));
  EXPECT_EQ(by_id("over").first_user_message, std::string(100, 'y') + "...");
  // The limit is in bytes. Cutting 99 'a' plus a two-byte character at 100 bytes would split that
  // character, so the character is dropped and only the 99 'a' remain before "...".
  EXPECT_EQ(by_id("span").first_user_message, a99 + "...");
  EXPECT_EQ(by_id("roles").first_user_message, "yes");
  EXPECT_EQ(by_id("roles").message_count, 3u);
  EXPECT_FALSE(by_id("empty").first_user_message.has_value());
  EXPECT_TRUE(by_id("pinned").is_pinned);

  // Members in record order; the preview is null when there is none.
  EXPECT_EQ(by_id("empty").to_json().dump(),
            R"({"id":"empty","name":"n-empty","first_user_message":null,"is_pinned":false,"created_at":"2025-01-05 00:00:00","message_count":0})");

  ASSERT_TRUE(rename_chat_session(*conn_, "roles", "Renamed").ok());
  EXPECT_EQ(column("name", "roles"), "Renamed");
}

// A lookup by an unknown id is not an error: it answers nothing. Appending and toggling fail with
// "Query returned no rows", while renaming and deleting succeed without touching any row.
TEST_F(ChatStore, UnknownIds) {
  auto missing = get_chat_session(*conn_, "nope");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(add_message_to_session(*conn_, "nope", "user", "x").error(), "Failed to get session: Query returned no rows");
  EXPECT_EQ(toggle_pin_session(*conn_, "nope").error(), "Failed to get session: Query returned no rows");
  EXPECT_TRUE(rename_chat_session(*conn_, "nope", "x").ok());
  EXPECT_TRUE(delete_chat_session(*conn_, "nope").ok());
}

TEST_F(ChatStore, UnreadableStoredArraysAreShownEmptyAndNeverOverwritten) {
  const std::vector<core::SqlValue> unreadable = {
      std::string(R"([{"role":"user","content":"lost?"}])"),  // an element without `timestamp`
      std::string("{not json"),
      std::string(R"({"role":"user"})"),  // not an array
      std::string(R"([{"role":"user","content":7,"timestamp":"t"}])"),  // content not text
      std::string(R"(["hello"])"),
      core::SqlBlob{R"([{"role":"user","content":"as bytes","timestamp":"t"}])"},  // written as a BLOB
  };
  insert_row("fine", R"([{"role":"user","content":"readable","timestamp":"t"}])");
  for (size_t i = 0; i < unreadable.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string id = "bad" + std::to_string(i);
    insert_row(id, unreadable[i]);
    // The storage type and the hex of the stored value are saved now. Any rewrite after the failed
    // append, even from a BLOB to equal text, would then show up.
    const std::string stored = column("typeof(messages_json) || hex(messages_json)", id);

    // One unreadable row never hides the others.
    auto list = get_chat_sessions(*conn_);
    ASSERT_TRUE(list.ok()) << list.error();
    // The fine row plus the i + 1 bad rows inserted so far.
    EXPECT_EQ(list->size(), i + 2);
    for (auto& s : *list) {
      if (s.id == id) {
        EXPECT_EQ(s.message_count, 0u);
        EXPECT_FALSE(s.first_user_message.has_value());
      }
      if (s.id == "fine") EXPECT_EQ(s.first_user_message, "readable");
    }
    // An unreadable array still yields the session, just with no messages.
    auto session = get_chat_session(*conn_, id);
    ASSERT_TRUE(session.ok() && session->has_value()) << (session.ok() ? "" : session.error());
    EXPECT_TRUE((*session)->messages.empty());

    // The append is refused instead of replacing what cannot be read with a one-message array.
    auto appended = add_message_to_session(*conn_, id, "user", "new");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().rfind("Failed to read session messages: ", 0), 0u) << appended.error();
    EXPECT_EQ(column("typeof(messages_json) || hex(messages_json)", id), stored);
  }
  // For the element without `timestamp`, the error names that missing field.
  EXPECT_NE(add_message_to_session(*conn_, "bad0", "user", "new").error().find("timestamp"), std::string::npos);
}

// A row with a value of an odd kind (written by hand or by another program) is left out of the list
// with one line on stderr; every other conversation is still listed.
TEST_F(ChatStore, ARowOfOddKindsIsLeftOutAndTheOthersListed) {
  // Each odd row has one column of the wrong storage kind: a BLOB name, a real pin flag, an
  // integer created_at or a null created_at.
  const struct {
    const char* id;
    const char* column;
    core::SqlValue value;
  } odd[] = {
      {"blob-name", "name", core::SqlBlob{"bytes"}},
      {"real-pin", "is_pinned", 1.5},
      {"integer-created", "created_at", int64_t{20250101}},
      {"null-created", "created_at", nullptr},
  };
  insert_row("fine", R"([{"role":"user","content":"readable","timestamp":"t"}])", 1);
  for (const auto& o : odd) {
    insert_row(o.id, "[]");
    exec(std::string("UPDATE chat_sessions SET ") + o.column + " = ? WHERE id = ?", {o.value, std::string(o.id)});
  }
  testing::internal::CaptureStderr();
  auto list = get_chat_sessions(*conn_);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, "fine");
  EXPECT_EQ(list->front().first_user_message, "readable");
  EXPECT_TRUE(list->front().is_pinned);
  for (const auto& o : odd) {
    // Each left-out row writes one stderr line starting with this text. The newline count below
    // shows that nothing else was written.
    const std::string line = std::string("[chat] conversation ") + o.id + " is left out of the list: Invalid column type ";
    EXPECT_NE(log.find(line), std::string::npos) << o.id << "\n" << log;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(std::size(odd))) << log;
}

TEST_F(ChatStore, AppendsKeepTheStoredTextAndEveryEarlierMessage) {
  // Stored by hand with blanks, escapes and extra keys: appends add to the end and change nothing before it.
  const std::string earlier =
      R"([ {"role":"user","content":"caf\u00e9 \"quoted\"\nline","timestamp":"2025-01-01 00:00:00","extra":[1,2]} ])";
  insert_row("s", earlier);
  // A tab, quotes, a two-byte character, an empty text and control byte 0x01. The stored text at
  // 436 shows how each of these is written.
  ASSERT_TRUE(add_message_to_session(*conn_, "s", "assistant", "Tab\there \"é\" \x01").ok());
  ASSERT_TRUE(add_message_to_session(*conn_, "s", "user", "").ok());
  auto session = get_chat_session(*conn_, "s");
  ASSERT_TRUE(session.ok() && session->has_value());
  const auto& m = (*session)->messages;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].content, "caf\u00e9 \"quoted\"\nline");
  EXPECT_EQ(m[1].role, "assistant");
  EXPECT_EQ(m[1].content, "Tab\there \"\u00e9\" \x01");
  EXPECT_EQ(m[2].content, "");
  // Compact, fields in record order, the earlier element's own text kept.
  const std::string text = column("messages_json", "s");
  EXPECT_EQ(text.rfind(R"([{"role":"user","content":"caf\u00e9 \"quoted\"\nline","timestamp":"2025-01-01 00:00:00","extra":[1,2]},)"
                       R"({"role":"assistant","content":"Tab\there \"é\" \u0001","timestamp":")", 0),
            0u)
      << text;

  // An empty conversation's first append is the one-element array.
  insert_row("e", "[]");
  ASSERT_TRUE(add_message_to_session(*conn_, "e", "user", "hi").ok());
  EXPECT_EQ(column("messages_json", "e").rfind(R"([{"role":"user","content":"hi","timestamp":")", 0), 0u);
}

TEST_F(ChatStore, ParallelAppendsToALargeConversationWaitTheirTurn) {
  // A conversation of a few megabytes; forty appends at once, each on its own connection.
  core::json list = core::json::array();
  for (int i = 0; i < 4000; ++i)
    list.push_back(ChatMessage{"user", "earlier " + std::to_string(i) + std::string(300, 'x'), "2025-01-01 00:00:00"}.to_json());
  insert_row("big", list.dump());
  constexpr int kWriters = 40;
  // Each thread writes only its own slot, so the vector needs no lock.
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // Each writer opens its own connection to the same file, so the appends compete through
      // SQLite and not through one shared handle.
      SqliteConnection c = open();
      auto r = add_message_to_session(c, "big", "assistant", "reply " + std::to_string(w));
      if (!r.ok()) errors[w] = r.error();
    });
  for (auto& t : writers) t.join();
  // An empty string for every writer means no append gave up with a busy or locked error.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(errors[w], "") << "writer " << w;
  auto session = get_chat_session(*conn_, "big");
  ASSERT_TRUE(session.ok() && session->has_value());
  const auto& m = (*session)->messages;
  ASSERT_EQ(m.size(), 4000u + kWriters);
  EXPECT_EQ(m[3999].content, "earlier 3999" + std::string(300, 'x'));
  std::set<std::string> replies;
  for (size_t i = 4000; i < m.size(); ++i) replies.insert(m[i].content);
  // Forty distinct reply texts after the 4000 earlier messages: no append overwrote another.
  EXPECT_EQ(replies.size(), size_t{kWriters});
}

TEST_F(ChatStore, ConcurrentAppendsKeepEveryMessage) {
  auto id = create_chat_session(*conn_, "busy");
  ASSERT_TRUE(id.ok());
  constexpr int kPerWriter = 40;
  auto writer = [&](const std::string& role) {
    SqliteConnection c = open();
    for (int i = 0; i < kPerWriter; ++i) {
      auto r = add_message_to_session(c, *id, role, role + std::to_string(i));
      EXPECT_TRUE(r.ok()) << r.error();
    }
  };
  std::thread a(writer, "user"), b(writer, "assistant");
  a.join();
  b.join();
  auto session = get_chat_session(*conn_, *id);
  ASSERT_TRUE(session.ok() && session->has_value());
  // 40 messages from each of two writers gives 80. A lost read-modify-write would show as fewer.
  EXPECT_EQ((*session)->messages.size(), 2u * kPerWriter);
}

// Two zones far apart, one at UTC+14 and one in US Pacific time. Every stored time must fall
// between two UTC readings taken around the calls.
TEST_F(ChatStore, TimesAreUtcWhateverTheZone) {
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    // tzset makes the C library read the changed TZ.
    testsupport::ScopedEnvVars tz({{"TZ", std::string(zone)}});
    tzset();
    const std::string before = utc_now_text();
    auto id = create_chat_session(*conn_, "zone");
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(add_message_to_session(*conn_, *id, "user", "hello").ok());
    const std::string after = utc_now_text();

    auto session = get_chat_session(*conn_, *id);
    ASSERT_TRUE(session.ok() && session->has_value());
    const auto& s = **session;
    for (const std::string& t : {s.created_at, s.updated_at, s.messages.at(0).timestamp}) {
      EXPECT_LE(before, t);
      EXPECT_LE(t, after);
    }
    EXPECT_EQ(s.to_json().begin().key(), "id");
  }
  // Called again once the scoped variable has put TZ back, so later tests see the earlier zone.
  tzset();
}

TEST(ChatCommands, AnswerThroughThePool) {
  testsupport::TempDir dir;
  // XDG_DATA_HOME is pointed into the temporary directory before the pool is set up.
  testsupport::ScopedEnvVars env({{"XDG_DATA_HOME", dir.path() + "/data"}});
  (void)core::DB_POOL().install(nullptr);
  ASSERT_TRUE(core::init_pool().ok());
  {
    auto conn = core::get_db_connection();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::apply_migrations(**conn, db::quorvantis_migrations()).ok());
  }
  // Each command is looked up by name in the command table and its body is run directly. An
  // unknown name gives the error "no row <name>".
  auto call = [](const std::string& name, core::json args) {
    for (const auto& row : commands::command_table())
      if (row.name == name) return commands::run_command_body(row, {name, std::move(args)});
    return core::Result<core::json>(core::Error{"no row " + name});
  };

  auto id = call("create_chat_session", {{"name", "New Chat"}});
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(id->is_string());
  // 36 characters with '4' at index 14 is the version-4 UUID text form, 8-4-4-4-12.
  EXPECT_EQ(id->get<std::string>().size(), 36u);
  EXPECT_EQ(id->get<std::string>()[14], '4');
  // Commands with nothing to return answer JSON null.
  EXPECT_TRUE(call("add_message_to_session", {{"sessionId", *id}, {"role", "user"}, {"content", "Hi"}})->is_null());
  EXPECT_TRUE(call("rename_chat_session", {{"sessionId", *id}, {"newName", "Greeting"}})->is_null());
  EXPECT_EQ(*call("toggle_pin_session", {{"sessionId", *id}}), true);

  auto session = call("get_chat_session", {{"sessionId", *id}});
  ASSERT_TRUE(session.ok());
  EXPECT_EQ((*session)["name"], "Greeting");
  EXPECT_EQ((*session)["messages"][0]["content"], "Hi");
  EXPECT_EQ((*session)["is_pinned"], true);
  // An unknown id is answered with null, not an error.
  EXPECT_TRUE(call("get_chat_session", {{"sessionId", "unknown"}})->is_null());

  auto list = call("get_chat_sessions", core::json::object());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0]["first_user_message"], "Hi");
  // The only conversation is pinned, so there is nothing to clear.
  EXPECT_EQ(*call("clear_unpinned_sessions", core::json::object()), 0);
  EXPECT_TRUE(call("delete_chat_session", {{"sessionId", *id}})->is_null());
  EXPECT_EQ(call("toggle_pin_session", {{"sessionId", *id}}).error(), "Failed to get session: Query returned no rows");
  EXPECT_EQ(call("get_chat_session", core::json::object()).error(),
            "invalid args `sessionId` for command `get_chat_session`: command get_chat_session missing required key sessionId");
  (void)core::DB_POOL().install(nullptr);
}

TEST_F(ChatStore, SingleRowReads) {
  // 3000000000 is above the largest 32-bit int, 2147483647, so reading the pin flag as an int
  // fails.
  exec("INSERT INTO chat_sessions (id, name, messages_json, is_pinned, created_at, updated_at) VALUES "
       "('s1', 'First', '[]', 1, '2025-01-01 00:00:00', '2025-01-02 00:00:00'), "
       "('s-big', 'Big', '[]', 3000000000, '2025-01-01 00:00:00', '2025-01-01 00:00:00')");
  const SqliteConnection& c = *conn_;
  EXPECT_EQ(query_session_messages_json(c, "s1")->value(), "[]");
  auto session = query_chat_session_row(c, "s1");
  ASSERT_TRUE(session.ok() && session->has_value());
  EXPECT_EQ((*session)->name, "First");
  EXPECT_EQ((*session)->updated_at, "2025-01-02 00:00:00");
  EXPECT_EQ(query_session_is_pinned(c, "s1")->value(), 1);
  // An unknown id is a success with no value.
  EXPECT_FALSE(query_session_is_pinned(c, "s-none")->has_value());
  EXPECT_EQ(query_session_is_pinned(c, "s-big").error(), "Integer 3000000000 out of range at index 0");
}
