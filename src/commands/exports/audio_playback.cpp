/*
 * Plays one MP3 from the allowed export folders and stops it. play_audio_file checks the path,
 * runs play_audio_blocking on a new thread and waits for it to finish. play_audio_blocking puts
 * its sink into the shared player slot and then decodes and plays the file to its end. stop_audio
 * finds that sink through the slot, stops it and clears the slot.
 */
#include "commands/exports/audio_playback.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <thread>

#include "commands/exports/export_paths.hpp"
#include "core/audio_player.hpp"
#include "core/log.hpp"

namespace commands {

core::Status play_audio_blocking(const fs::path& canonical_path) {
  core::diag("[Audio] Starting playback in blocking task...");
  QV_TRY(stream, core::audio_output().open_default().context("Failed to get audio output stream"));
  auto sink = std::make_shared<core::AudioSink>();
  auto& slot = core::audio_player_slot();
  // The sink goes into the slot before the file is opened, so stop_audio can already reach this
  // playback while the file is being opened and decoded.
  slot.put(sink);
  int fd = ::open(canonical_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::err(std::string("Failed to open audio file: ") + std::strerror(errno));
  QV_TRY(decoder, core::Mp3Decoder::open(fd).context("Failed to decode audio file"));
  core::diag("[Audio] Audio decoded, appending to sink and playing...");
  QV_TRY_VOID(sink->play_until_end(*stream, *decoder).context("Failed to get audio output stream"));
  slot.release(sink.get());
  core::diag("[Audio] Playback complete");
  return {};
}

core::Status play_audio_file(const std::string& file_path) {
  core::diag("[Audio] play_audio_file called with path: {}", file_path);
  QV_TRY(canonical, validate_playback_path(file_path));
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) {
    std::string message = "Audio file does not exist: " + file_path;
    core::diag("[Audio] ERROR: {}", message);
    return core::err(message);
  }
  struct stat again {};
  core::diag("[Audio] File exists, size: {} bytes", ::stat(canonical.c_str(), &again) == 0 ? again.st_size : 0);

  // A thread of its own, not a pool worker: a long play never holds a worker that stop_audio needs.
  std::promise<core::Status> done;
  auto result = done.get_future();
  // canonical is captured by copy. done is captured by reference, which holds only because the
  // join below comes before return. Each branch sets the promise exactly once, so result.get()
  // cannot block on an exception.
  std::thread worker([&done, canonical]() {
    try {
      done.set_value(play_audio_blocking(canonical));
    } catch (const std::exception& e) {
      done.set_value(core::err(std::string("Playback task failed: ") + e.what()));
    } catch (...) {
      done.set_value(core::err("Playback task failed: unknown failure"));
    }
  });
  // The caller blocks here until playback ends, whether it reaches its end or is stopped.
  worker.join();
  return result.get();
}

void stop_audio() {
  core::diag("[Audio] stop_audio called");
  auto& slot = core::audio_player_slot();
  auto sink = slot.current();
  // With no sink in the slot there is nothing to stop, and the call returns without error.
  if (!sink) {
    core::diag("[Audio] No audio currently playing");
    return;
  }
  core::diag("[Audio] Stopping current playback...");
  sink->stop();
  slot.clear([] { core::diag("[Audio] Playback stopped"); });
}

}  // namespace commands
