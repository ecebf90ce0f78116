#include "commands/mp3/mp3_encoder.hpp"

#include <fmt/format.h>
#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/side_by_side.hpp"

namespace commands {

namespace {
// Frames each piece after the first encodes ahead of its own and drops (the encoder's state settles
// within a few), and the frames of audio it reads past its end so that its last kept frame sees the
// same samples as in one encode of the whole mix.
constexpr size_t kPrerollFrames = 8;
constexpr size_t kLookaheadFrames = 4;
// A piece shorter than this (about 2.5 s) costs more in pre-roll and start-up than it saves.
constexpr size_t kMinPieceFrames = 96;

void silent_report(const char*, va_list) {}

unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

struct LameDeleter {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using Lame = std::unique_ptr<lame_global_flags, LameDeleter>;

// lame_init_params fills tables shared by every encoder of the process: encoders are set up one at a
// time, and only then run side by side.
std::mutex& encoder_setup() {
  static std::mutex setup;
  return setup;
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
core::Result<std::string> encode_range(Lame& gf, std::span<const int16_t> interleaved) {
  const size_t frames = interleaved.size() / 2;
  std::string out(frames + frames / 4 + 2 * 7200, '\0');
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
  core::side_by_side(count, [&](size_t i) {
    parts[i] = core::base64_decode_or_reason(count == 1 ? text : text.substr(4 * group_of(i), 4 * (group_of(i + 1) - group_of(i))));
  });
  for (size_t i = 0; i < count; ++i) {
    if (!parts[i].ok() || (i + 1 < count && parts[i]->size() != 3 * (group_of(i + 1) - group_of(i)))) {
      auto whole = count == 1 ? std::move(parts[i]) : core::base64_decode_or_reason(text);
      if (!whole.ok()) return core::err("Failed to decode base64 PCM: " + whole.error());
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

struct Piece {
  size_t first_frame;  // the first MP3 frame this piece encodes (pre-roll included)
  size_t skip;         // leading frames to drop
  std::optional<size_t> keep;  // frames to keep; the last piece keeps all the rest
  size_t sample_end;   // one past the last sample frame it reads
};

std::vector<Piece> plan_pieces(size_t sample_frames, unsigned threads) {
  const size_t blocks = (sample_frames + kMp3FrameSamples - 1) / kMp3FrameSamples;
  const size_t count = std::max<size_t>(1, std::min<size_t>(threads, blocks / kMinPieceFrames));
  std::vector<Piece> pieces;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = blocks * i / count, to = blocks * (i + 1) / count;
    const size_t skip = i == 0 ? 0 : kPrerollFrames;
    const bool last = i + 1 == count;
    pieces.push_back({from - skip, skip, last ? std::nullopt : std::optional<size_t>(to - from),
                      last ? sample_frames : std::min(sample_frames, (to + kLookaheadFrames) * kMp3FrameSamples)});
  }
  return pieces;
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
  const auto pieces = plan_pieces(sample_frames, threads);

  std::vector<Lame> encoders;
  for (size_t i = 0; i < pieces.size(); ++i) {
    QV_TRY(gf, make_encoder());
    encoders.push_back(std::move(gf));
  }
  std::vector<core::Result<std::string>> streams(pieces.size(), core::Result<std::string>(std::string()));
  auto encode_piece = [&](size_t i) {
    const Piece& p = pieces[i];
    const size_t from = p.first_frame * kMp3FrameSamples;
    streams[i] = encode_range(encoders[i], interleaved.subspan(2 * from, 2 * (p.sample_end - from)));
  };
  core::side_by_side(pieces.size(), encode_piece);

  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!streams[i].ok()) return std::move(streams[i]).take_error();
    QV_TRY(kept, frame_range(*streams[i], pieces[i].skip, pieces[i].keep));
    if (pieces.size() == 1) return std::move(streams[i]).value();
    out.append(kept);
  }
  return out;
}

core::Result<std::string> encode_mp3_base64(std::string_view pcm_base64) {
  // Refused before anything is decoded: 4 characters carry 3 bytes.
  QV_TRY_VOID(not_too_large(pcm_base64.size() / 4 * 3));
  QV_TRY(samples, decode_samples(pcm_base64));
  QV_TRY(mp3, encode_stereo_mp3(samples));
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
// An encoding fed piece by piece. Samples are held until a segment of kMinPieceFrames MP3 frames and
// its look-ahead are in; that segment then encodes on a thread of its own (pre-roll and look-ahead as
// for pieces side by side) while later samples still arrive, so finishing waits for the last segment
// only. Pieces may arrive out of order (calls run side by side): one that starts past the samples in
// hand waits until the gap before it is filled.
struct Segment {
  size_t skip = 0;
  std::optional<size_t> keep;
  core::Result<std::string> stream{std::string()};
  std::jthread worker;
};

// Segments of every session encode at most this many at a time.
std::counting_semaphore<1024>& encode_slots() {
  static std::counting_semaphore<1024> slots(std::min(1024u, default_threads()));
  return slots;
}

constexpr auto kIdleSession = std::chrono::seconds(60);
constexpr size_t kFinalSegmentFrames = 24;

struct Session {
  std::mutex m;
  size_t received = 0;                           // sample frames in hand from the start, without a gap
  std::map<size_t, std::vector<int16_t>> early;  // pieces past a gap, by their first sample frame
  size_t early_frames = 0;
  std::vector<int16_t> held;  // interleaved samples from sample frame held_from up to `received`
  size_t held_from = 0;
  size_t next_block = 0;  // the first MP3 frame of the next segment
  std::vector<std::unique_ptr<Segment>> segments;
  std::chrono::steady_clock::time_point touched = std::chrono::steady_clock::now();

  // Starts encoding MP3 frames [from, to) (the last segment: all that is in hand from `from`).
  void start_segment(size_t to, bool last) {
    const size_t from = next_block;
    const size_t skip = from == 0 ? 0 : kPrerollFrames;
    const size_t first = (from - skip) * kMp3FrameSamples;
    const size_t end = last ? received : std::min(received, (to + kLookaheadFrames) * kMp3FrameSamples);
    auto segment = std::make_unique<Segment>();
    segment->skip = skip;
    if (!last) segment->keep = to - from;
    std::vector<int16_t> samples(held.begin() + 2 * (first - held_from), held.begin() + 2 * (end - held_from));
    Segment* s = segment.get();
    segment->worker = std::jthread([s, samples = std::move(samples)] {
      encode_slots().acquire();
      auto gf = make_encoder();
      s->stream = gf.ok() ? encode_range(*gf, samples) : core::Result<std::string>(std::move(gf).take_error());
      encode_slots().release();
    });
    segments.push_back(std::move(segment));
    next_block = to;
    // The next segment's pre-roll is the oldest sample it needs.
    const size_t keep_from = (next_block - std::min(next_block, kPrerollFrames)) * kMp3FrameSamples;
    if (!last && keep_from > held_from) {
      held.erase(held.begin(), held.begin() + 2 * (keep_from - held_from));
      held_from = keep_from;
    }
  }

  void start_ready_segments() {
    while ((next_block + kMinPieceFrames + kLookaheadFrames) * kMp3FrameSamples <= received)
      start_segment(next_block + kMinPieceFrames, false);
  }
};

struct Sessions {
  std::mutex m;
  uint64_t last_id = 0;
  std::map<uint64_t, std::shared_ptr<Session>> open;
};
Sessions& sessions() {
  // What segments still running use outlives the sessions that join them at exit.
  encoder_setup();
  encode_slots();
  static Sessions s;
  return s;
}

core::Result<std::shared_ptr<Session>> find_session(uint64_t id) {
  auto& all = sessions();
  std::lock_guard lock(all.m);
  auto it = all.open.find(id);
  if (it == all.open.end()) return core::err(fmt::format("No MP3 encoding is open with id {}", id));
  return it->second;
}

std::shared_ptr<Session> take_session(uint64_t id) {
  auto& all = sessions();
  std::lock_guard lock(all.m);
  auto it = all.open.find(id);
  if (it == all.open.end()) return nullptr;
  auto s = std::move(it->second);
  all.open.erase(it);
  return s;
}
}  // namespace

core::Result<uint64_t> mp3_session_start() {
  auto& all = sessions();
  std::vector<std::shared_ptr<Session>> dropped;  // ended outside the lock: their segments are joined
  std::lock_guard lock(all.m);
  if (all.open.size() >= kMaxMp3Sessions) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = all.open.begin(); it != all.open.end();) {
      std::unique_lock held(it->second->m, std::try_to_lock);
      if (held && now - it->second->touched > kIdleSession) {
        held.unlock();
        dropped.push_back(std::move(it->second));
        it = all.open.erase(it);
      } else {
        ++it;
      }
    }
    if (all.open.size() >= kMaxMp3Sessions)
      return core::err(fmt::format("Too many MP3 encodings open at once (at most {})", kMaxMp3Sessions));
  }
  const uint64_t id = ++all.last_id;
  all.open.emplace(id, std::make_shared<Session>());
  return id;
}

core::Status mp3_session_append(uint64_t id, size_t at, std::span<const uint8_t> pcm) {
  QV_TRY(session, find_session(id));
  QV_TRY_VOID(whole_frames(pcm.size()));
  const size_t frames = pcm.size() / 4;
  std::lock_guard lock(session->m);
  session->touched = std::chrono::steady_clock::now();
  Session& s = *session;
  if (at > kMaxPcmBytes / 4)
    return core::err(fmt::format("PCM too large: a piece at sample frame {} starts past 10 minutes of 16-bit stereo at 44100 Hz", at));
  QV_TRY_VOID(not_too_large(4 * std::max(at + frames, s.received + s.early_frames + frames)));
  // A piece may not cover samples already given.
  const auto next = s.early.lower_bound(at);
  const bool overlaps = at < s.received || (next != s.early.end() && next->first < at + frames) ||
                        (next != s.early.begin() && std::prev(next)->first + std::prev(next)->second.size() / 2 > at);
  if (overlaps)
    return core::err(fmt::format("MP3 encoding {}: the piece at sample frame {} covers samples already given", id, at));
  if (frames == 0) return {};
  if (at > s.received) {
    std::vector<int16_t> samples(2 * frames);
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
    s.held.insert(s.held.end(), it->second.begin(), it->second.end());
    s.received += it->second.size() / 2;
    s.early_frames -= it->second.size() / 2;
  }
  s.start_ready_segments();
  return {};
}

core::Result<std::string> mp3_session_finish(uint64_t id) {
  QV_TRY(found, find_session(id));
  {
    std::lock_guard lock(found->m);
    if (!found->early.empty())
      return core::err(fmt::format("MP3 encoding {}: sample frames {} to {} are missing", id, found->received, found->early.begin()->first));
  }
  // Only one finish (or cancel) takes it.
  auto session = take_session(id);
  if (!session) return core::err(fmt::format("No MP3 encoding is open with id {}", id));
  std::lock_guard lock(session->m);
  // What is left of a long mix (up to two segments) goes in short segments side by side: the file is
  // ready one short segment's encode after the last piece. A mix of one segment stays one encode.
  while (session->received > kMinPieceFrames * kMp3FrameSamples &&
         (session->next_block + kFinalSegmentFrames + kLookaheadFrames) * kMp3FrameSamples < session->received)
    session->start_segment(session->next_block + kFinalSegmentFrames, false);
  session->start_segment(session->next_block, true);
  std::string out;
  for (auto& segment : session->segments) segment->worker.join();
  for (auto& segment : session->segments) {
    if (!segment->stream.ok()) return std::move(segment->stream).take_error();
    if (session->segments.size() == 1) return std::move(segment->stream).value();
    QV_TRY(kept, frame_range(*segment->stream, segment->skip, segment->keep));
    out.append(kept);
  }
  return out;
}

core::Status mp3_session_cancel(uint64_t id) {
  auto session = take_session(id);
  if (!session) return core::err(fmt::format("No MP3 encoding is open with id {}", id));
  return {};
}

}  // namespace commands
