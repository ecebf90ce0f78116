#pragma once
// Another program (a database browser, a second copy of the data folder's user) holding the database
// file would make every step of the start wait out its lock in turn and then fail: the start asks once,
// before those steps, and says so.
#include <filesystem>
#include <string>

namespace app {

// Whether another program keeps this one from writing the database file (it holds a write
// transaction or an exclusive lock) still after the usual wait for a lock. A file that does not exist
// or cannot be opened is not in use: the steps that need it report that themselves.
bool database_in_use(const std::filesystem::path& file);

// The start-up log's error for it.
std::string database_in_use_error(const std::filesystem::path& file);

}  // namespace app
