#pragma once
// Playing one audio file from the export folders on the sound output, and stopping it. A play answers
// when its sound has ended (normally or by stop_audio); the sound itself plays on a thread of its own.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace commands {

// Answers once the playback has ended. Error: the path check's text, or why playback could not start.
core::Status play_audio_file(const std::string& file_path);
// Stops the playback started last, if any.
void stop_audio();

// One playback of the canonical path, on the calling thread, from opening the output to the end.
core::Status play_audio_blocking(const std::filesystem::path& canonical_path);

}  // namespace commands
