#pragma once
// After a restart, the files the user picked for the stored session (its music) are readable again,
// and no other pick: see shell/access/picked_files.hpp.

namespace app {

// Reads which file the stored VoiceLab session names as its music and restores that pick only.
void restore_session_picks();

}  // namespace app
