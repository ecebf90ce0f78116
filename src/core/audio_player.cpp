#include "core/audio_player.hpp"

#include <vector>

namespace core {

Status AudioSink::play_until_end(AudioStream& stream, Mp3Decoder& source) {
  Status status = stream.begin(source.format());
  if (!status.ok()) return status;
  std::vector<unsigned char> pcm(16384);
  // Damaged data or a device that goes away ends the sound where it is, as a player would.
  bool cut = false;
  while (!stop_.raised()) {
    auto n = source.read(pcm.data(), pcm.size());
    if (!n.ok() || *n == 0) break;
    if (!stream.write(pcm.data(), *n, stop_).ok()) {
      cut = true;
      break;
    }
  }
  if (!cut && !stop_.raised()) stream.drain(stop_);
  if (cut || stop_.raised()) stream.drop();
  return {};
}

void AudioPlayerSlot::put(std::shared_ptr<AudioSink> sink) {
  std::shared_ptr<AudioSink> old;
  std::lock_guard lock(mu_);
  old = std::move(sink_);  // released after the lock, never stopped
  sink_ = std::move(sink);
}

void AudioPlayerSlot::release(const AudioSink* sink) {
  std::shared_ptr<AudioSink> old;
  std::lock_guard lock(mu_);
  if (sink_.get() == sink) old = std::move(sink_);
}

std::shared_ptr<AudioSink> AudioPlayerSlot::current() const {
  std::lock_guard lock(mu_);
  return sink_;
}

AudioPlayerSlot& audio_player_slot() {
  static auto* slot = new AudioPlayerSlot();  // lives until the process ends
  return *slot;
}

}  // namespace core
