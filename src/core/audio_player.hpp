#pragma once
// The process-wide audio player slot: it remembers the sink of the playback started last, so that a
// stop can reach it. A sink is the stop mark of one playback, which feeds its own output stream; the
// slot may hold a sink after its stream has closed (a playback that failed to start), which is harmless.
#include <memory>
#include <mutex>

#include "core/audio_output.hpp"

namespace core {

class AudioSink {
 public:
  // Feeds the decoder's samples to the playback's own stream and waits until they have played out, or
  // until stop(). stop() may come from any thread, before or during it (a stop before it silences it).
  // Error: the stream refused the decoded format (nothing was played).
  Status play_until_end(AudioStream& stream, Mp3Decoder& source);
  void stop() { stop_.raise(); }
  bool stopped() const { return stop_.raised(); }

 private:
  StopSignal stop_;
};

class AudioPlayerSlot {
 public:
  // Puts a sink in the slot, releasing (not stopping) the one it held.
  void put(std::shared_ptr<AudioSink> sink);
  // Empties the slot only while it still holds `sink`: a later playback's sink stays reachable.
  void release(const AudioSink* sink);
  // A reference to the sink it holds, or nothing.
  std::shared_ptr<AudioSink> current() const;
  // Empties the slot whatever it holds and runs `while_locked` (one log line) under the lock.
  template <class F>
  void clear(F&& while_locked) {
    std::lock_guard lock(mu_);
    sink_.reset();
    while_locked();
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<AudioSink> sink_;
};

AudioPlayerSlot& audio_player_slot();

}  // namespace core
