#pragma once
// Reads and writes on raw file descriptors (files opened with flags std::ofstream cannot express).
//
// A file that someone else may have put in place (a folder the user can write to) is opened with
// O_NONBLOCK, so that opening a FIFO never waits for a writer, and then taken only when it is a regular
// file, checked on the open descriptor: a FIFO, a device or a socket could be read for ever, and a
// file's size is known before any of it is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core {

// Writes every byte, retrying short writes and interruptions; the error is the system's text.
Status write_all(int fd, std::string_view data);
// Reads from the current offset until the end or `max_bytes`, whichever comes first, retrying
// interruptions; the error is the system's text.
Result<std::string> read_up_to(int fd, size_t max_bytes);
inline constexpr const char* kNotARegularFile = "not a regular file";
// Whether the entry open at `fd` is a FIFO, a device or a socket: one whose reads may wait for ever.
bool is_special_file(int fd);
// The size of the regular file open at `fd`; the system's text for a folder ("Is a directory"),
// "not a regular file" for any other kind of entry.
Result<uint64_t> regular_file_size(int fd);
// The whole regular file open at `fd` (at its start), refused before anything is read when it holds
// more than `max_bytes`: "the file is larger than {max_bytes} bytes". A file that grows while it is read
// is refused the same way; at most `max_bytes` + 1 bytes are ever held.
Result<std::string> read_regular_file(int fd, size_t max_bytes);

}  // namespace core
