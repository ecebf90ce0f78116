#pragma once
// The SQL plugin: the page's literal SQL on the application's one database.
//   plugin:sql|load {db}                    -> the db string
//   plugin:sql|select {db, query, values}   -> rows as objects
//   plugin:sql|execute {db, query, values}  -> {rowsAffected, lastInsertId}
//   plugin:sql|close {db?}                  -> true
// Only "sqlite:quorvantis.db" (quorvantis.db in the roaming application-data folder) can be loaded.
// Its connections enforce foreign keys and refuse ATTACH, DETACH and extension loading.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/migrations.hpp"

namespace shell::sql {

inline constexpr const char* kDatabaseAddress = "sqlite:quorvantis.db";

// Registers the four plugin commands. `migrations` are applied when the database is opened.
void register_sql_plugin(std::vector<db::Migration> migrations);

// At quit: interrupts running statements, answers the queued ones with "interrupted", closes every
// connection and refuses later loads. Returns once every connection is closed.
void close_all_databases();

// Opens a database at start, applying its pending migrations; a failure fails the start.
core::Status preload_database(const std::string& address);

}  // namespace shell::sql
