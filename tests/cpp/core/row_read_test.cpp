// Single-row reads on a real database file: a row built from its columns, "no row", and the column and
// parameter errors.
#include <gtest/gtest.h>

#include "core/row_read.hpp"
#include "support/child_process.hpp"

using namespace core;

namespace {
// The type a row is built into; text is optional so that a NULL column reads as no value.
struct Pair {
  int64_t number = 0;
  std::optional<std::string> text;
};

class RowReads : public ::testing::Test {
 protected:
  // Row 'bad' stores the text 'lots' in the untyped number column, so reading that column as
  // int64_t fails for this row only.
  void SetUp() override {
    auto c = SqliteConnection::open(dir_.path() + "/reads.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.ok());
    conn_.emplace(std::move(c).value());
    ASSERT_TRUE(conn_->execute_batch(R"sql(
      CREATE TABLE pairs (id TEXT PRIMARY KEY, number, text TEXT);
      INSERT INTO pairs VALUES ('a', 7, NULL), ('b', 8, 'eight'), ('bad', 'lots', 'x');
    )sql").ok());
  }
  // Reads the number and text columns of one row and builds a Pair from them with the lambda.
  RowRead<Pair> pair(const std::string& id) {
    return query_row_as<Pair, int64_t, std::optional<std::string>>(
        *conn_, "SELECT number, text FROM pairs WHERE id = ?", {id},
        [](int64_t n, std::optional<std::string> t) { return Pair{n, std::move(t)}; });
  }
  testsupport::TempDir dir_;
  // Held in an optional because the connection exists only once open has succeeded in SetUp.
  std::optional<SqliteConnection> conn_;
};
}  // namespace

TEST_F(RowReads, RowsAndNoRow) {
  auto b = pair("b");
  ASSERT_TRUE(b.ok() && b->has_value());
  EXPECT_EQ((*b)->number, 8);
  EXPECT_EQ((*b)->text, "eight");
  // Row 'a' has a NULL text, which reads as an empty optional.
  EXPECT_FALSE((*pair("a"))->text.has_value());
  // A missing id is not an error: the read succeeds and holds no row.
  EXPECT_FALSE(pair("none")->has_value());
  EXPECT_EQ(query_single_value<int64_t>(*conn_, "SELECT number FROM pairs WHERE id = ?", {"a"})->value(), 7);
  EXPECT_FALSE(query_single_value<int64_t>(*conn_, "SELECT number FROM pairs WHERE id = ?", {"none"})->has_value());
}

TEST_F(RowReads, ColumnKindAndParameterErrors) {
  const SqliteConnection& c = *conn_;
  // Turns a success into "<ok>", so one comparison also shows when a case unexpectedly succeeds.
  auto error_of = [](const auto& r) { return r.ok() ? std::string("<ok>") : r.error(); };
  // "SELECT ? + ?" needs two parameters but gets one, which gives the count message. The missing
  // table fails the same way for both kinds of read.
  std::pair<std::string, std::string> cases[] = {
      {error_of(pair("bad")), "Invalid column type Text at index: 0, name: number"},
      {error_of(query_one_row<int64_t>(c, "SELECT ? + ?", {int64_t{1}})),
       "Wrong number of parameters passed to query. Got 1, needed 2"},
      {error_of(query_one_row<int64_t>(c, "SELECT * FROM missing_table", {})), "no such table: missing_table"},
      {error_of(query_single_value<int64_t>(c, "SELECT * FROM missing_table", {})), "no such table: missing_table"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}
