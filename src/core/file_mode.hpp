#pragma once
// The mode of the files this program creates whole (through a temporary file, whose mode is set
// outright): the one the kernel would give them, the process's umask applied. The umask is read once,
// by the start-up before any thread runs: reading it means setting it, which would race with every
// thread that creates a file meanwhile.
#include <sys/types.h>

namespace core {

// Reads the process's umask and keeps it. Only while no other thread runs.
void read_umask();
// The umask read last (the usual 022 until it is read).
mode_t process_umask();
// The mode a new file gets when `asked` is asked for.
inline mode_t new_file_mode(mode_t asked = 0666) { return asked & 07777 & ~process_umask(); }

}  // namespace core
