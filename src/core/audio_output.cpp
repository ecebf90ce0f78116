/*
 * Implements the audio interfaces: the stop signal, a silent output, a libout123 device output and
 * an MP3 decoder over libmpg123. The silent output paces writes by the steady clock and publishes
 * counters on a process-wide board. audio_output() picks the output, with a test override first,
 * then the configured silent one, then libout123. A playback opens a decoder and a stream, calls
 * begin with the decoder's format, alternates read and write, and ends with drain or drop.
 */
#include "core/audio_output.hpp"

#include <mpg123.h>
#include <out123.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/config.hpp"

namespace core {

using Clock = std::chrono::steady_clock;

void StopSignal::raise() {
  {
    // The flag is set under the mutex so that a waiter between checking its predicate and sleeping
    // cannot miss the notify.
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // The predicate absorbs spurious wakeups and returns at once if the stop already happened. The
  // result is false only when the deadline passed first.
  return cv_.wait_until(lock, deadline, [this] { return raised_.load(); });
}

// ---- the silent output ----

namespace {

struct NullActivityBoard {
  std::mutex mu;
  std::condition_variable cv;
  NullOutputActivity activity;
};

NullActivityBoard& null_board() {
  // The board is allocated once and never deleted, so it stays usable from any thread until the
  // process exits.
  static auto* b = new NullActivityBoard();
  return *b;
}

// Consumes samples at the pace a device would play them: each write returns once the stream's
// running total of frames has "played" since its first samples.
class NullStream : public AudioStream {
 public:
  Status begin(const PcmFormat& format) override {
    format_ = format;
    return {};
  }

  Status write(const unsigned char*, size_t bytes, StopSignal& stop) override {
    // This also rejects a write before begin, which would otherwise divide by a zero frame size.
    if (format_.rate <= 0 || format_.channels <= 0) return err("the stream has no sample format");
    // Trailing bytes short of a whole frame are not counted. At 16-bit stereo 16384 bytes are 4096
    // frames.
    const uint64_t frames = bytes / format_.frame_bytes();
    {
      auto& b = null_board();
      std::lock_guard lock(b.mu);
      // A stream is counted once, on its first write that carries frames.
      if (frames_ == 0 && frames > 0) ++b.activity.streams_with_samples;
      b.activity.frames_consumed += frames;
      // The clock starts at the first write, because frames_ is only increased below.
      if (frames_ == 0) started_ = Clock::now();
    }
    null_board().cv.notify_all();
    frames_ += frames;
    // Keep about 50 ms queued ahead, as a device buffer would.
    stop.wait_until(played_at(frames_) - std::chrono::milliseconds(50));
    return {};
  }

  void drain(StopSignal& stop) override {
    if (frames_ > 0) stop.wait_until(played_at(frames_));
  }
  void drop() override {}

 private:
  Clock::time_point played_at(uint64_t frames) const {
    // Frames divided by the rate give seconds, converted to the clock's ticks.
    return started_ + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(frames) / format_.rate));
  }

  PcmFormat format_;
  uint64_t frames_ = 0;
  Clock::time_point started_;
};

class NullOutput : public AudioOutput {
 public:
  Result<std::unique_ptr<AudioStream>> open_default() override {
    return std::unique_ptr<AudioStream>(std::make_unique<NullStream>());
  }
};

// ---- libout123 ----

class Out123Stream : public AudioStream {
 public:
  explicit Out123Stream(out123_handle* ao) : ao_(ao) {}
  ~Out123Stream() override {
    out123_close(ao_);
    out123_del(ao_);
  }

  Status begin(const PcmFormat& format) override {
    // The encoding is always signed 16-bit, which matches what the decoder is limited to.
    if (out123_start(ao_, format.rate, format.channels, MPG123_ENC_SIGNED_16) != OUT123_OK)
      return err(out123_strerror(ao_));
    frame_bytes_ = format.frame_bytes();
    return {};
  }

  Status write(const unsigned char* data, size_t bytes, StopSignal& stop) override {
    // Small pieces, so that a stop is seen within a few milliseconds of output.
    const size_t piece = std::max<size_t>(frame_bytes_, 4096 / frame_bytes_ * frame_bytes_);
    // A stop leaves the remaining bytes unwritten and still answers success.
    while (bytes > 0 && !stop.raised()) {
      size_t n = std::min(bytes, piece);
      size_t played = out123_play(ao_, const_cast<unsigned char*>(data), n);
      // A short play is an error only when libout123 reports one; otherwise the rest is retried.
      if (played < n && out123_errcode(ao_) != OUT123_OK) return err(out123_strerror(ao_));
      // Without this check a device that takes nothing would loop forever.
      if (played == 0) return err("the output device accepts no samples");
      data += played;
      bytes -= played;
    }
    return {};
  }

  void drain(StopSignal& stop) override {
    // After a stop there is no wait; the caller drops the queue instead.
    if (!stop.raised()) out123_drain(ao_);
  }
  void drop() override {
    out123_drop(ao_);
    out123_stop(ao_);
  }

 private:
  out123_handle* ao_;
  // This stays 4 until begin sets the real frame size.
  size_t frame_bytes_ = 4;
};

class Out123Output : public AudioOutput {
 public:
  Result<std::unique_ptr<AudioStream>> open_default() override {
    out123_handle* ao = out123_new();
    if (!ao) return err("out of memory");
    // The quiet flag keeps the library's own messages off standard error.
    out123_param2(ao, OUT123_ADD_FLAGS, OUT123_QUIET, 0, nullptr);
    // No driver named: libout123 tries its default driver, then the others of its list in turn.
    if (out123_open(ao, nullptr, nullptr) != OUT123_OK) {
      // The message is copied before out123_del frees the handle that owns its text.
      std::string why = out123_strerror(ao);
      out123_del(ao);
      return err(why);
    }
    return std::unique_ptr<AudioStream>(std::make_unique<Out123Stream>(ao));
  }
};

std::mutex& output_mu() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<AudioOutput>& test_output() {
  static std::shared_ptr<AudioOutput> o;
  return o;
}

}  // namespace

std::shared_ptr<AudioOutput> make_null_audio_output() { return std::make_shared<NullOutput>(); }

AudioOutput& audio_output() {
  {
    std::lock_guard lock(output_mu());
    // A test output set through set_audio_output_for_tests takes precedence on every call.
    if (auto& t = test_output()) return *t;
  }
  if (service_config().audio_out_null) {
    static NullOutput null_output;
    return null_output;
  }
  static Out123Output out123_output;
  return out123_output;
}

void set_audio_output_for_tests(std::shared_ptr<AudioOutput> output) {
  std::lock_guard lock(output_mu());
  test_output() = std::move(output);
}

NullOutputActivity null_output_activity() {
  auto& b = null_board();
  std::lock_guard lock(b.mu);
  return b.activity;
}

bool wait_for_null_output(const std::function<bool(const NullOutputActivity&)>& pred,
                          std::chrono::milliseconds timeout) {
  auto& b = null_board();
  std::unique_lock lock(b.mu);
  // The predicate runs under the board's lock and is re-checked on each write's notify.
  return b.cv.wait_for(lock, timeout, [&] { return pred(b.activity); });
}

// ---- libmpg123 ----

namespace {

constexpr size_t kReadBufferBytes = 8192;

// The byte source of the decoder: the file through one 8192-byte buffer.
struct BufferedFile {
  int fd = -1;
  unsigned char buf[kReadBufferBytes];
  size_t pos = 0, len = 0;

  ~BufferedFile() {
    if (fd >= 0) ::close(fd);
  }
};

// On each call the buffer is refilled only when it is empty. A larger request therefore gets a
// short count, 0 means end of file, and -1 means a read error.
mpg123_ssize_t read_buffered(void* handle, void* out, size_t count) {
  auto* f = static_cast<BufferedFile*>(handle);
  if (f->pos == f->len) {
    ssize_t n;
    do n = ::read(f->fd, f->buf, sizeof f->buf);
    while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    f->pos = 0;
    f->len = static_cast<size_t>(n);
    if (n == 0) return 0;
  }
  size_t n = std::min(count, f->len - f->pos);
  std::copy_n(f->buf + f->pos, n, static_cast<unsigned char*>(out));
  f->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

// A forward-only stream: the decoder reads it as it plays.
off_t no_seek(void*, off_t, int) { return -1; }

bool library_ready() {
  static const bool ok = [] {
#if MPG123_API_VERSION < 46
    // mpg123_init is called explicitly only when the library's API version is below 46. The static
    // makes that first check run once.
    return mpg123_init() == MPG123_OK;
#else
    return true;
#endif
  }();
  return ok;
}

}  // namespace

struct Mp3Decoder::Impl {
  mpg123_handle* mh = nullptr;
  BufferedFile file;
  ~Impl() {
    if (mh) {
      mpg123_close(mh);
      mpg123_delete(mh);
    }
  }
};

Mp3Decoder::Mp3Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Mp3Decoder::~Mp3Decoder() = default;

Result<std::unique_ptr<Mp3Decoder>> Mp3Decoder::open(int fd) {
  auto impl = std::make_unique<Impl>();
  // The descriptor is stored before any early return, so Impl's BufferedFile closes it on every
  // failure path too.
  impl->file.fd = fd;
  if (!library_ready()) return err("the MPEG decoder library could not be set up");
  int code = MPG123_OK;
  impl->mh = mpg123_new(nullptr, &code);
  if (!impl->mh) return err(mpg123_plain_strerror(code));
  mpg123_handle* mh = impl->mh;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Signed 16-bit at the file's own rate and channel count; the output converts as it needs.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  // no_seek makes the decoder treat the input as unseekable.
  if (mpg123_replace_reader_handle(mh, read_buffered, no_seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, &impl->file) != MPG123_OK)
    return err(mpg123_strerror(mh));
  long rate = 0;
  int channels = 0, encoding = 0;
  // Reads up to the first frame: the format comes from the data, whatever the file's name.
  code = mpg123_getformat(mh, &rate, &channels, &encoding);
  // If the data ends, or an error comes with no error code set, no frame was found.
  if (code == MPG123_DONE || (code == MPG123_ERR && mpg123_errcode(mh) == MPG123_OK))
    return err("no MPEG audio frame found in the data");
  if (code != MPG123_OK) return err(mpg123_strerror(mh));
  if (rate <= 0 || channels <= 0 || encoding != MPG123_ENC_SIGNED_16) return err("unsupported sample format");
  auto dec = std::unique_ptr<Mp3Decoder>(new Mp3Decoder(std::move(impl)));
  dec->format_ = PcmFormat{rate, channels};
  return dec;
}

Result<size_t> Mp3Decoder::read(unsigned char* out, size_t capacity) {
  for (;;) {
    size_t done = 0;
    int code = mpg123_read(impl_->mh, out, capacity, &done);
    // The last samples arrive together with DONE; the next call then answers 0.
    if (code == MPG123_OK || (code == MPG123_DONE && done > 0)) return done;
    if (code == MPG123_DONE) return size_t{0};
    if (code == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(impl_->mh, &rate, &channels, &encoding);
      // A format change mid-stream would need a new output start; the rest is decoded as before.
      if (done > 0) return done;
      continue;
    }
    // A reader that ran out of data counts as the end of the audio.
    if (code == MPG123_NEED_MORE) return size_t{0};
    return err(mpg123_strerror(impl_->mh));
  }
}

}  // namespace core
