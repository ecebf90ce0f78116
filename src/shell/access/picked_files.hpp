#pragma once
// Files the user picked in an open dialog, remembered across restarts. A pick is readable for the run
// it was made in (grant_read); after a restart it is readable again only when something the user keeps
// still names it (restore_picks: the stored VoiceLab session's music file). The record lives in the
// local application-data folder, outside the file-system scope: the page can neither read nor write
// it, so writing a path into its own stored state (the database) widens nothing on its own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// <local application-data folder>/picked_files.json
std::optional<std::filesystem::path> picked_files_record();

// Remembers the regular files among `paths` (as an open dialog answered them); the rest are ignored.
void remember_picks(const std::vector<std::string>& paths);

// At start: of the remembered picks, those that `still_named` names (resolved now to exactly the file
// that was picked, so a link put in its place names another file) become readable again; the record
// keeps only those.
void restore_picks(const std::vector<std::string>& still_named);

}  // namespace shell
