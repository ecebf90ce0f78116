#pragma once
// Mends database files written by earlier versions before the SQL plugin opens them: the bookkeeping
// rows of the two empty migrations 17 and 22 are removed (they are applied again with their current
// text) and my_channels gets its channel_color column when it lacks it. Files without my_channels are
// left untouched; every failure is skipped silently.
#include <filesystem>

namespace app {

void repair_database_file(const std::filesystem::path& file);

// The roaming database first, then the local one (which the application does not use itself).
void repair_databases();

}  // namespace app
