#pragma once
// Audio output with MP3 decoding: our own small interface over libmpg123 (streaming decode) and
// libout123 (the sound device), plus a silent output (QUORVANTIS_AUDIO_OUT=null) that consumes samples
// at real-time pace, so a play lasts as long as its file and can be stopped, without any sound device.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"

namespace core {

// Interleaved signed 16-bit samples.
struct PcmFormat {
  long rate = 0;
  int channels = 0;
  size_t frame_bytes() const { return static_cast<size_t>(channels) * 2; }
};

// The stop mark of one playback: set once, wakes every wait on it.
class StopSignal {
 public:
  void raise();
  bool raised() const { return raised_.load(); }
  // Waits until `deadline` or the stop; true when stopped.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::atomic<bool> raised_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

// One open output stream on a device. Closed when destroyed.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Prepares the stream for samples of `format`.
  virtual Status begin(const PcmFormat& format) = 0;
  // Queues samples; blocks while the device is full, at most until `stop` is raised.
  virtual Status write(const unsigned char* data, size_t bytes, StopSignal& stop) = 0;
  // Waits until everything queued has been played out (or `stop` is raised).
  virtual void drain(StopSignal& stop) = 0;
  // Drops what is queued and not yet played.
  virtual void drop() = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the default output device, then the others in turn. Error: why none could be opened.
  virtual Result<std::unique_ptr<AudioStream>> open_default() = 0;
};

// The output of this process: the silent one when configured (QUORVANTIS_AUDIO_OUT=null), else libout123.
AudioOutput& audio_output();
// Tests: replaces the output (nullptr restores the configured one).
void set_audio_output_for_tests(std::shared_ptr<AudioOutput> output);

// The silent output; what it has consumed can be watched (tests and benchmarks).
std::shared_ptr<AudioOutput> make_null_audio_output();
struct NullOutputActivity {
  uint64_t streams_with_samples = 0;  // streams that received their first samples
  uint64_t frames_consumed = 0;
};
NullOutputActivity null_output_activity();
// Waits until `pred` holds for the activity, at most `timeout`; true when it held.
bool wait_for_null_output(const std::function<bool(const NullOutputActivity&)>& pred,
                          std::chrono::milliseconds timeout);

// Streaming MP3 decoding over a file descriptor, read through an 8192-byte buffer; the format
// (rate, channels) is found from the data, and a leading ID3v2 tag is skipped.
class Mp3Decoder {
 public:
  // Takes ownership of `fd`. Error: the decoder's description (no MPEG audio found, ...).
  static Result<std::unique_ptr<Mp3Decoder>> open(int fd);
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  const PcmFormat& format() const { return format_; }
  // Decodes the next samples into `out`; 0 at the end of the data. Error: the decoder's description.
  Result<size_t> read(unsigned char* out, size_t capacity);

  struct Impl;

 private:
  explicit Mp3Decoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  PcmFormat format_;
};

}  // namespace core
