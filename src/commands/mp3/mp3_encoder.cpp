#include "commands/mp3/mp3_encoder.hpp"

#include <fmt/format.h>
#include <lame/lame.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <chrono>
#include <cstring>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/task_pool.hpp"

namespace commands {

namespace {
// Frames each piece after the first encodes ahead of its own and drops (the encoder's state settles
// within a few), and the frames of audio it reads past its end so that its last kept frame sees the
// same samples as in one encode of the whole mix.
constexpr size_t kPrerollFrames = 8;
constexpr size_t kLookaheadFrames = 4;
// Every mix is cut at the same places whatever the machine or the path it came by, so its file's bytes
// follow from its samples alone: pieces of kPieceFrames (about 2.5 s; shorter ones cost more in
// pre-roll and start-up than they save), and the rest after the last of them in pieces of
// kTailPieceFrames, so that a streamed file is ready one short encode after its last samples.
constexpr size_t kPieceFrames = 96;
constexpr size_t kTailPieceFrames = 24;

void silent_report(const char*, va_list) {}

unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Large buffers freed at the end of an encoding stay with the threads' malloc arenas unless handed back.
void return_free_memory() { malloc_trim(0); }

// Every piece of every encoding (and the base64 of a long mix) runs on one fixed set of workers, one
// per hardware thread, started on first use and kept: a long mix or several at once queue their pieces
// for them instead of starting a thread each, and the few workers' malloc arenas are used again from
// one encoding to the next rather than multiplied.
core::TaskPool& encode_workers() {
  static auto* pool = new core::TaskPool(static_cast<int>(default_threads()), static_cast<int>(default_threads()));
  return *pool;  // never destroyed, as every pool: its detached workers outlive static destruction
}

// Work queued or running on the workers. The last of a batch to end hands back what the batch freed,
// so the program shrinks once the encoder sits idle.
std::atomic<size_t> encode_work_under_way{0};

void run_on_encode_worker(std::function<void()> work) {
  ++encode_work_under_way;
  encode_workers().spawn([work = std::move(work)] {
    work();
    if (--encode_work_under_way == 0) return_free_memory();
  });
}

// Runs work(0) .. work(count - 1) on the workers and returns when all have ended. Never called from a
// worker, which would wait for a place it holds.
template <class Work>
void on_encode_workers(size_t count, Work work) {
  std::latch done(static_cast<std::ptrdiff_t>(count));
  for (size_t i = 0; i < count; ++i)
    run_on_encode_worker([&work, &done, i] {
      work(i);
      done.count_down();
    });
  done.wait();
}

// Memory of a mapping of its own, handed back to the system as soon as it is freed. The bulk of an
// encoding (its samples and its pieces' streams, a 10-minute mix's hundreds of blocks) lives here: from
// the heap, a block freed on a thread of the pool stays resident in that thread's malloc arena, whose
// top malloc_trim does not shrink once glibc has raised its mmap threshold for large blocks.
template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { munmap(p, n * sizeof(T)); }
  // Samples grown or made are copied over at once: left as they are rather than zeroed one by one.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const MappedAllocator<U>&) const { return true; }
};
// One piece's LAME stream; interleaved samples.
using Stream = std::basic_string<char, std::char_traits<char>, MappedAllocator<char>>;
using Samples = std::vector<int16_t, MappedAllocator<int16_t>>;

struct LameDeleter {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using Lame = std::unique_ptr<lame_global_flags, LameDeleter>;

// lame_init_params fills tables shared by every encoder of the process: encoders are set up one at a
// time, and only then run side by side.
std::mutex& encoder_setup() {
  static auto* setup = new std::mutex;  // outlives static destruction: encodes may still run at exit
  return *setup;
}

core::Result<Lame> make_encoder() {
  std::lock_guard lock(encoder_setup());
  Lame gf(lame_init());
  if (!gf) return core::err("MP3 encoding failed: the encoder could not start");
  lame_set_errorf(gf.get(), silent_report);
  lame_set_debugf(gf.get(), silent_report);
  lame_set_msgf(gf.get(), silent_report);
  lame_set_num_channels(gf.get(), 2);
  lame_set_in_samplerate(gf.get(), kMp3SampleRate);
  lame_set_out_samplerate(gf.get(), kMp3SampleRate);
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_brate(gf.get(), kMp3Kbps);
  lame_set_mode(gf.get(), STEREO);
  lame_set_quality(gf.get(), 3);
  lame_set_disable_reservoir(gf.get(), 1);
  lame_set_bWriteVbrTag(gf.get(), 0);
  lame_set_write_id3tag_automatic(gf.get(), 0);
  if (int code = lame_init_params(gf.get()); code < 0)
    return core::err(fmt::format("MP3 encoding failed: the encoder refused its settings ({})", code));
  return gf;
}

// One piece: the frames of samples [first_frame, end_frame) as one LAME stream, flushed.
core::Result<Stream> encode_range(Lame& gf, std::span<const int16_t> interleaved) {
  const size_t frames = interleaved.size() / 2;
  Stream out(frames + frames / 4 + 2 * 7200, '\0');
  auto* buf = reinterpret_cast<unsigned char*>(out.data());
  size_t len = 0;
  // lame takes the count as an int: feed it in bounded blocks.
  constexpr size_t kBlock = kMp3FrameSamples * 256;
  for (size_t at = 0; at < frames; at += kBlock) {
    const size_t n = std::min(kBlock, frames - at);
    int wrote = lame_encode_buffer_interleaved(gf.get(), const_cast<short*>(interleaved.data() + 2 * at),
                                               static_cast<int>(n), buf + len, static_cast<int>(out.size() - len));
    if (wrote < 0) return core::err(fmt::format("MP3 encoding failed: encoder error {}", wrote));
    len += static_cast<size_t>(wrote);
  }
  int wrote = lame_encode_flush(gf.get(), buf + len, static_cast<int>(out.size() - len));
  if (wrote < 0) return core::err(fmt::format("MP3 encoding failed: encoder error {}", wrote));
  len += static_cast<size_t>(wrote);
  out.resize(len);
  out.shrink_to_fit();  // held until the file is joined: its own size, not the room the encoder had
  return out;
}

// The bytes of frames [skip, skip + keep) of a stream of whole frames (keep: all the rest when absent).
core::Result<std::string_view> frame_range(std::string_view stream, size_t skip, std::optional<size_t> keep) {
  size_t at = 0, index = 0, begin = 0;
  while (at < stream.size() && (!keep || index < skip + *keep)) {
    if (index == skip) begin = at;
    auto header = read_mp3_frame_header(stream.substr(at));
    if (!header || header->length > stream.size() - at)
      return core::err(fmt::format("MP3 encoding failed: no whole frame at byte {}", at));
    at += header->length;
    ++index;
  }
  if (index < skip + keep.value_or(0)) return core::err("MP3 encoding failed: a piece came out short");
  if (index <= skip) return std::string_view();
  return stream.substr(begin, at - begin);
}

core::Status whole_frames(size_t bytes) {
  if (bytes % 4 != 0)
    return core::err(fmt::format("PCM must be whole 16-bit stereo frames (4 bytes each), got {} bytes", bytes));
  return {};
}

core::Status not_too_large(size_t bytes) {
  if (bytes > kMaxPcmBytes)
    return core::err(fmt::format("PCM too large: about {} bytes, at most {} (10 minutes of 16-bit stereo at 44100 Hz)", bytes, kMaxPcmBytes));
  return {};
}

// The 16-bit samples of a long base64 text, decoded in pieces of whole 4-character groups side by side
// (the decoder keeps to constant time and reads about 100 MB/s) and copied into place. A valid text has
// padding in its last group only, so every piece but the last decodes to 3 bytes per group; when one
// does not, the whole text is decoded in one piece, which gives the bytes or the reason for refusing it.
core::Result<std::vector<int16_t>> decode_samples(std::string_view text) {
  constexpr size_t kMinPieceGroups = size_t{1} << 16;  // 256 KiB of text
  const size_t groups = text.size() / 4;
  const size_t count = text.size() % 4 == 0 ? std::max<size_t>(1, std::min<size_t>(default_threads(), groups / kMinPieceGroups)) : 1;
  const auto group_of = [&](size_t i) { return groups * i / count; };
  std::vector<core::Result<std::string>> parts(count, core::Result<std::string>(std::string()));
  on_encode_workers(count, [&](size_t i) {
    parts[i] = core::base64_decode_or_reason(count == 1 ? text : text.substr(4 * group_of(i), 4 * (group_of(i + 1) - group_of(i))));
  });
  for (size_t i = 0; i < count; ++i) {
    if (!parts[i].ok() || (i + 1 < count && parts[i]->size() != 3 * (group_of(i + 1) - group_of(i)))) {
      QV_TRY(whole, (count == 1 ? std::move(parts[i]) : core::base64_decode_or_reason(text))
          .context("Failed to decode base64 PCM"));
      parts = {std::move(whole)};
      break;
    }
  }
  size_t bytes = 0;
  for (const auto& part : parts) bytes += part->size();
  QV_TRY_VOID(whole_frames(bytes));
  // Little-endian samples, as the page writes them (and as this machine reads them).
  std::vector<int16_t> samples(bytes / 2);
  auto* at = reinterpret_cast<unsigned char*>(samples.data());
  for (auto& part : parts) {
    std::memcpy(at, part->data(), part->size());
    at += part->size();
    *part = std::string();
  }
  return samples;
}

// MP3 frames [from, to) of the mix (the last piece: from `from` to the end of the samples).
struct Piece {
  size_t from = 0;
  size_t to = 0;
  bool last = false;

  size_t skip() const { return from == 0 ? 0 : kPrerollFrames; }
  size_t first_sample() const { return (from - skip()) * kMp3FrameSamples; }
  // One past the last sample frame it reads, of a mix of `sample_frames`.
  size_t sample_end(size_t sample_frames) const {
    return last ? sample_frames : std::min(sample_frames, (to + kLookaheadFrames) * kMp3FrameSamples);
  }
  std::optional<size_t> keep() const { return last ? std::nullopt : std::optional<size_t>(to - from); }
};

// The piece that starts at MP3 frame `from` once `available` sample frames of the mix are in hand (all
// of it when `complete`), or nothing while it needs more. A mix too short for one whole piece is one
// encode.
std::optional<Piece> next_piece(size_t from, size_t available, bool complete) {
  const auto fits = [&](size_t frames) { return (from + frames + kLookaheadFrames) * kMp3FrameSamples <= available; };
  if (fits(kPieceFrames)) return Piece{from, from + kPieceFrames, false};
  if (!complete) return std::nullopt;
  if (from > 0 && fits(kTailPieceFrames)) return Piece{from, from + kTailPieceFrames, false};
  return Piece{from, from, true};
}

std::vector<Piece> plan_pieces(size_t sample_frames) {
  std::vector<Piece> pieces;
  for (size_t from = 0; pieces.empty() || !pieces.back().last; from = pieces.back().to)
    pieces.push_back(*next_piece(from, sample_frames, true));
  return pieces;
}

// One piece of `interleaved` (the samples from sample frame `offset` on) as one LAME stream.
core::Result<Stream> encode_piece(const Piece& p, std::span<const int16_t> interleaved, size_t offset, size_t sample_frames) {
  QV_TRY(gf, make_encoder());
  const size_t from = p.first_sample() - offset;
  return encode_range(gf, interleaved.subspan(2 * from, 2 * (p.sample_end(sample_frames) - p.first_sample())));
}

// The kept frames of the pieces' streams, in order: the file.
core::Result<std::string> join_pieces(const std::vector<Piece>& pieces, std::vector<core::Result<Stream>>& streams) {
  std::vector<std::string_view> kept;
  size_t size = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!streams[i].ok()) return std::move(streams[i]).take_error();
    if (pieces.size() == 1) return std::string(*streams[i]);
    QV_TRY(frames, frame_range(*streams[i], pieces[i].skip(), pieces[i].keep()));
    kept.push_back(frames);
    size += frames.size();
  }
  // One block for the file, always a mapping of its own (glibc maps every block above 32 MB; only the
  // pages written become resident): a smaller one, freed, would raise glibc's mmap threshold to its
  // size and leave the next file's block in the freeing thread's arena, resident once freed.
  constexpr size_t kAlwaysMapped = (size_t{32} << 20) + 1;
  std::string out;
  out.reserve(std::max(size, kAlwaysMapped));
  for (size_t i = 0; i < kept.size(); ++i) {
    out.append(kept[i]);
    *streams[i] = Stream();
  }
  return out;
}
}  // namespace

std::optional<Mp3FrameHeader> read_mp3_frame_header(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (b(0) != 0xff || (b(1) & 0xe0) != 0xe0) return std::nullopt;
  static constexpr int kVersions[4] = {25, 0, 2, 1};
  static constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  static constexpr int kMpeg1Layer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kMpeg2Layer3[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  const int version_bits = (b(1) >> 3) & 3, layer_bits = (b(1) >> 1) & 3;
  const int bitrate_index = b(2) >> 4, rate_index = (b(2) >> 2) & 3;
  if (version_bits == 1 || layer_bits != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
    return std::nullopt;
  Mp3FrameHeader h;
  h.version = kVersions[version_bits];
  h.layer = 3;
  h.bitrate_kbps = (h.version == 1 ? kMpeg1Layer3 : kMpeg2Layer3)[bitrate_index];
  h.sample_rate = kRates[version_bits][rate_index];
  h.padding = (b(2) >> 1) & 1;
  h.channel_mode = b(3) >> 6;
  const int slots = h.version == 1 ? 144 : 72;  // bytes per kbit/s per sample rate: 1152 or 576 samples
  h.length = static_cast<size_t>(slots * h.bitrate_kbps * 1000 / h.sample_rate + (h.padding ? 1 : 0));
  return h;
}

core::Result<std::string> encode_stereo_mp3(std::span<const int16_t> interleaved, unsigned threads) {
  if (threads == 0) threads = default_threads();
  const size_t sample_frames = interleaved.size() / 2;
  const auto pieces = plan_pieces(sample_frames);
  std::vector<core::Result<Stream>> streams(pieces.size(), core::Result<Stream>(Stream()));
  // Each of `threads` lanes on the workers takes the next piece not yet taken.
  std::atomic<size_t> next{0};
  on_encode_workers(std::min<size_t>(threads, pieces.size()), [&](size_t) {
    for (size_t i; (i = next++) < pieces.size();) streams[i] = encode_piece(pieces[i], interleaved, 0, sample_frames);
  });
  auto out = join_pieces(pieces, streams);
  streams.clear();
  return_free_memory();
  return out;
}

core::Result<std::string> encode_stereo_mp3_one_pass(std::span<const int16_t> interleaved) {
  QV_TRY(gf, make_encoder());
  QV_TRY(stream, encode_range(gf, interleaved));
  return std::string(stream);
}

core::Result<std::string> encode_mp3_base64(std::string_view pcm_base64) {
  // Refused before anything is decoded: 4 characters carry 3 bytes.
  QV_TRY_VOID(not_too_large(pcm_base64.size() / 4 * 3));
  std::string mp3;
  {
    QV_TRY(samples, decode_samples(pcm_base64));
    QV_TRY(encoded, encode_stereo_mp3(samples));
    mp3 = std::move(encoded);
  }
  return_free_memory();  // the samples decoded side by side
  return core::base64_encode(mp3);
}

core::Result<std::string> encode_mp3_bytes(std::span<const uint8_t> pcm) {
  QV_TRY_VOID(not_too_large(pcm.size()));
  QV_TRY_VOID(whole_frames(pcm.size()));
  // Little-endian samples, read in place when they lie on a sample's alignment (a fresh buffer always does).
  if (reinterpret_cast<uintptr_t>(pcm.data()) % alignof(int16_t) == 0)
    return encode_stereo_mp3(std::span(reinterpret_cast<const int16_t*>(pcm.data()), pcm.size() / 2));
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), pcm.size());
  return encode_stereo_mp3(samples);
}

namespace {
// An encoding fed piece by piece. Samples are held until the next piece of the mix's plan (and its
// look-ahead) is in; that piece then goes to the encode workers while later samples still arrive, so
// finishing waits for the last pieces only, and the file is the one encode_stereo_mp3 makes of the
// same samples. Pieces may arrive out of order (calls run side by side): one that starts past the
// samples in hand waits until the gap before it is filled.
struct Segment {
  Piece piece;
  std::future<core::Result<Stream>> stream;
  Segment() = default;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  // A segment let go before its stream was taken (a cancelled or idle encoding) waits for its encode,
  // so that what the encoding held is freed by the time it is gone.
  ~Segment() {
    if (stream.valid()) stream.wait();
  }
};

constexpr auto kIdleSession = std::chrono::seconds(60);

std::atomic<const core::Clock*> session_clock{nullptr};
const core::Clock& clock_now() {
  const core::Clock* c = session_clock.load();
  return c ? *c : core::system_clock();
}
int64_t monotonic_ticks() { return clock_now().monotonic_now().time_since_epoch().count(); }

struct Session {
  std::mutex m;
  // Set under `m` by the call that ends the encoding: a piece that waited for `m` meanwhile is refused
  // rather than taken into an encoding that no longer reads it.
  bool ended = false;
  std::atomic<int64_t> touched{monotonic_ticks()};  // the session clock's monotonic ticks
  size_t received = 0;                           // sample frames in hand from the start, without a gap
  std::map<size_t, Samples> early;  // pieces past a gap, by their first sample frame
  size_t early_frames = 0;
  Samples held;  // interleaved samples from sample frame held_from up to `received`
  size_t held_from = 0;
  size_t next_block = 0;  // the first MP3 frame of the next segment
  std::vector<std::unique_ptr<Segment>> segments;

  void start_segment(const Piece& piece) {
    auto segment = std::make_unique<Segment>();
    segment->piece = piece;
    const size_t first = piece.first_sample(), end = piece.sample_end(received);
    auto copy = std::make_shared<Samples>(2 * (end - first));
    // An empty piece has no buffer to copy into (memcpy takes no null pointer, even for 0 bytes).
    if (!copy->empty())
      std::memcpy(copy->data(), held.data() + 2 * (first - held_from), copy->size() * sizeof(int16_t));
    std::shared_ptr<const Samples> samples = std::move(copy);
    auto stream = std::make_shared<std::promise<core::Result<Stream>>>();
    segment->stream = stream->get_future();
    run_on_encode_worker([piece, samples, stream, first, end] {
      stream->set_value(encode_piece(piece, *samples, first, end));
    });
    segments.push_back(std::move(segment));
    next_block = piece.to;
    // The next segment's pre-roll is the oldest sample it needs.
    const size_t keep_from = (next_block - std::min(next_block, kPrerollFrames)) * kMp3FrameSamples;
    if (!piece.last && keep_from > held_from) {
      held.erase(held.begin(), held.begin() + 2 * (keep_from - held_from));
      held_from = keep_from;
    }
  }

  void start_ready_segments() {
    while (auto piece = next_piece(next_block, received, false)) start_segment(*piece);
  }
};

struct Sessions {
  std::mutex m;
  uint64_t last_id = 0;
  std::map<uint64_t, std::shared_ptr<Session>> open;
  std::condition_variable wake;  // the reaper's: a session opened, or the clock changed
  bool reaper_running = false;
};
Sessions& sessions() {
  // Outlives static destruction: the reaper and the segments of open sessions may still run at exit.
  static auto* s = new Sessions;
  return *s;
}

core::Result<std::shared_ptr<Session>> find_session(uint64_t id) {
  auto& all = sessions();
  std::lock_guard lock(all.m);
  auto it = all.open.find(id);
  if (it == all.open.end()) return core::err(fmt::format("No MP3 encoding is open with id {}", id));
  return it->second;
}

core::Error no_session(uint64_t id) { return core::err(fmt::format("No MP3 encoding is open with id {}", id)); }

void forget_session(uint64_t id) {
  auto& all = sessions();
  std::lock_guard lock(all.m);
  all.open.erase(id);
}

// Ends the sessions untouched for kIdleSession (held by no call at the moment) and answers when the
// next of the others would be idle that long. Called with the registry's lock held; the ended sessions
// go to `ended`, to be let go (their pieces' encodes waited for) outside it.
std::optional<std::chrono::nanoseconds> end_idle_locked(Sessions& all, std::vector<std::shared_ptr<Session>>& ended) {
  const int64_t now = monotonic_ticks();
  const int64_t idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kIdleSession).count();
  std::optional<int64_t> next;
  for (auto it = all.open.begin(); it != all.open.end();) {
    const int64_t left = it->second->touched.load() + idle - now;
    std::unique_lock held(it->second->m, std::try_to_lock);
    if (held && left <= 0) {
      it->second->ended = true;
      held.unlock();
      ended.push_back(std::move(it->second));
      it = all.open.erase(it);
      continue;
    }
    next = std::min(next.value_or(left), std::max<int64_t>(left, 0));
    ++it;
  }
  if (!next) return std::nullopt;
  return std::chrono::steady_clock::duration(*next);
}

// Lets sessions go (waiting for their pieces' encodes) and hands their memory back.
void release_sessions(std::vector<std::shared_ptr<Session>>& ended) {
  if (ended.empty()) return;
  ended.clear();
  return_free_memory();
}

// Runs while sessions are open: ends each one once it has been idle for kIdleSession (a page that was
// reloaded mid-export never finishes or cancels its encoding).
void reap_idle_sessions() {
  auto& all = sessions();
  std::unique_lock lock(all.m);
  for (;;) {
    std::vector<std::shared_ptr<Session>> ended;
    const auto wait = end_idle_locked(all, ended);
    if (!ended.empty()) {
      lock.unlock();
      release_sessions(ended);
      lock.lock();
      continue;
    }
    if (!wait) break;
    // A call that holds a session at its deadline is waited out in short steps.
    all.wake.wait_for(lock, std::max<std::chrono::nanoseconds>(*wait, std::chrono::milliseconds(10)));
  }
  all.reaper_running = false;
}
}  // namespace

void set_mp3_session_clock(const core::Clock* clock) {
  session_clock.store(clock);
  auto& all = sessions();
  std::lock_guard lock(all.m);
  all.wake.notify_all();
}

size_t end_idle_mp3_sessions() {
  auto& all = sessions();
  std::vector<std::shared_ptr<Session>> ended;
  {
    std::lock_guard lock(all.m);
    end_idle_locked(all, ended);
  }
  const size_t count = ended.size();
  release_sessions(ended);
  return count;
}

core::Result<uint64_t> mp3_session_start() {
  auto& all = sessions();
  std::vector<std::shared_ptr<Session>> ended;  // let go outside the lock: their encodes are waited for
  std::unique_lock lock(all.m);
  if (all.open.size() >= kMaxMp3Sessions) end_idle_locked(all, ended);
  if (all.open.size() >= kMaxMp3Sessions) {
    lock.unlock();
    release_sessions(ended);
    return core::err(fmt::format("Too many MP3 encodings open at once (at most {})", kMaxMp3Sessions));
  }
  const uint64_t id = ++all.last_id;
  all.open.emplace(id, std::make_shared<Session>());
  if (!all.reaper_running) {
    all.reaper_running = true;
    std::thread(reap_idle_sessions).detach();
  }
  all.wake.notify_all();
  lock.unlock();
  release_sessions(ended);
  return id;
}

core::Status mp3_session_append(uint64_t id, size_t at, std::span<const uint8_t> pcm) {
  QV_TRY(session, find_session(id));
  QV_TRY_VOID(whole_frames(pcm.size()));
  const size_t frames = pcm.size() / 4;
  std::lock_guard lock(session->m);
  Session& s = *session;
  if (s.ended) return no_session(id);
  if (at > kMaxPcmBytes / 4)
    return core::err(fmt::format("PCM too large: a piece at sample frame {} starts past 10 minutes of 16-bit stereo at 44100 Hz", at));
  QV_TRY_VOID(not_too_large(4 * std::max(at + frames, s.received + s.early_frames + frames)));
  // A piece may not cover samples already given.
  const auto next = s.early.lower_bound(at);
  const bool overlaps = at < s.received || (next != s.early.end() && next->first < at + frames) ||
                        (next != s.early.begin() && std::prev(next)->first + std::prev(next)->second.size() / 2 > at);
  if (overlaps)
    return core::err(fmt::format("MP3 encoding {}: the piece at sample frame {} covers samples already given", id, at));
  // A piece taken is use; a refused one is not.
  s.touched = monotonic_ticks();
  if (frames == 0) return {};
  if (at > s.received) {
    Samples samples(2 * frames);
    std::memcpy(samples.data(), pcm.data(), pcm.size());
    s.early.emplace(at, std::move(samples));
    s.early_frames += frames;
    return {};
  }
  const size_t size = s.held.size();
  s.held.resize(size + 2 * frames);
  std::memcpy(s.held.data() + size, pcm.data(), pcm.size());
  s.received += frames;
  // Pieces that waited for this one follow it.
  for (auto it = s.early.begin(); it != s.early.end() && it->first == s.received; it = s.early.erase(it)) {
    const size_t before = s.held.size();
    s.held.resize(before + it->second.size());
    std::memcpy(s.held.data() + before, it->second.data(), it->second.size() * sizeof(int16_t));
    s.received += it->second.size() / 2;
    s.early_frames -= it->second.size() / 2;
  }
  s.start_ready_segments();
  return {};
}

core::Result<std::string> mp3_session_finish(uint64_t id) {
  QV_TRY(session, find_session(id));
  {
    // Only one finish (or cancel) ends it; a refused finish leaves it open.
    std::lock_guard lock(session->m);
    if (session->ended) return no_session(id);
    if (!session->early.empty())
      return core::err(fmt::format("MP3 encoding {}: sample frames {} to {} are missing", id, session->received, session->early.begin()->first));
    session->ended = true;
  }
  forget_session(id);
  // No call reaches the session any more: it is this call's alone.
  Session& s = *session;
  for (;;) {
    const Piece piece = *next_piece(s.next_block, s.received, true);
    s.start_segment(piece);
    if (piece.last) break;
  }
  s.held = {};
  std::vector<Piece> pieces;
  std::vector<core::Result<Stream>> streams;
  for (auto& segment : s.segments) {
    pieces.push_back(segment->piece);
    streams.push_back(segment->stream.get());
  }
  s.segments.clear();
  auto out = join_pieces(pieces, streams);
  streams.clear();
  return_free_memory();
  return out;
}

core::Status mp3_session_cancel(uint64_t id) {
  QV_TRY(session, find_session(id));
  {
    std::lock_guard lock(session->m);
    if (session->ended) return no_session(id);
    session->ended = true;
  }
  forget_session(id);
  std::vector<std::shared_ptr<Session>> ended{std::move(session)};
  release_sessions(ended);
  return {};
}

}  // namespace commands
