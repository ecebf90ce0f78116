#pragma once
// The VoiceLab mix as an MP3 file, encoded by LAME (libmp3lame): MPEG-1 Layer III, 44100 Hz, constant
// 192 kbit/s, plain stereo (not joint stereo), no VBR (Xing) header and no ID3 tag, LAME quality 3 and
// no bit reservoir.
//
// Without the bit reservoir every frame carries all of its own data, so a long mix is cut into
// frame-aligned pieces that are encoded side by side and joined: each piece after the first starts a
// few frames early (the encoder's filters and psychoacoustic state settle on audio the previous piece
// also encodes) and those leading frames are dropped. The joined stream has the frame count of one
// encode of the whole mix, so the same length. The pieces are cut at fixed places, so the file's bytes
// depend on the samples alone: not on the machine's threads, nor on whether the mix came whole or in
// pieces.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr int kMp3SampleRate = 44100;
inline constexpr int kMp3Kbps = 192;
inline constexpr size_t kMp3FrameSamples = 1152;  // per channel, MPEG-1 Layer III

// The fields of one MPEG audio frame header that describe the stream.
struct Mp3FrameHeader {
  int version = 0;       // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
  int layer = 0;         // 1..3
  int bitrate_kbps = 0;
  int sample_rate = 0;
  int channel_mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  bool padding = false;
  size_t length = 0;     // bytes of the whole frame, header included
};

// The header of the Layer III frame that begins `bytes`, or nothing when no valid one begins there.
std::optional<Mp3FrameHeader> read_mp3_frame_header(std::string_view bytes);

// Encodes interleaved 16-bit stereo samples (left, right, left, ...) at 44100 Hz. `threads` caps the
// pieces encoded side by side (0: one per hardware thread); the file is the same whatever it is.
core::Result<std::string> encode_stereo_mp3(std::span<const int16_t> interleaved, unsigned threads = 0);

// The same samples as one LAME stream, not in pieces: what the pieces are measured against.
core::Result<std::string> encode_stereo_mp3_one_pass(std::span<const int16_t> interleaved);

// The longest mix taken: 10 minutes of 16-bit stereo at 44100 Hz, far beyond a short's voice-over.
inline constexpr size_t kMaxPcmBytes = size_t{10} * 60 * kMp3SampleRate * 4;

// `encode_mp3`: the mix as base64 of 16-bit little-endian interleaved stereo at 44100 Hz, answered as
// base64 of the MP3 file. Errors: too large, not base64, not whole stereo sample frames.
core::Result<std::string> encode_mp3_base64(std::string_view pcm_base64);

// The same for the raw bytes of the samples (a bytes call), answered as the file's bytes; the same refusals.
core::Result<std::string> encode_mp3_bytes(std::span<const uint8_t> pcm);

// An encoding fed in pieces while the page still mixes later ones (`encode_mp3_start`, `_append`,
// `_finish`, `_cancel`): the file of the samples given, in the order of their sample frames, byte for
// byte encode_stereo_mp3's file of the same samples (its pieces encode as soon as their samples are in).
// A piece names its first sample frame; pieces may arrive in any order, but none may cover samples
// already given, and together they are refused beyond kMaxPcmBytes. Finishing with a gap is refused
// and leaves the encoding open. A piece that comes once a finish or cancel has begun is refused, never
// left out of a file that was answered. An encoding untouched for a minute ends by itself (a page
// reloaded mid-export leaves its encoding behind). Every refusal leaves the encoding as it was.
inline constexpr size_t kMaxMp3Sessions = 4;
core::Result<uint64_t> mp3_session_start();
core::Status mp3_session_append(uint64_t id, size_t at, std::span<const uint8_t> pcm);
core::Result<std::string> mp3_session_finish(uint64_t id);
core::Status mp3_session_cancel(uint64_t id);

// The clock that idleness is measured by (nullptr: the system clock); setting it also makes the
// sessions' watch look at it again (tests).
void set_mp3_session_clock(const core::Clock* clock);
// Ends every encoding idle for a minute now, as the watch does by itself; answers how many it ended.
size_t end_idle_mp3_sessions();

}  // namespace commands
