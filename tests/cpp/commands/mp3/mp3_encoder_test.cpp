// The mix's MP3 file: the frames it is made of, the same frames whether encoded in one piece or in
// pieces side by side, and the refusals of encode_mp3.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <thread>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "commands/mp3/mp3_encoder.hpp"
#include "core/audio_output.hpp"
#include "core/base64.hpp"
#include "cpp/commands/command_call.hpp"
#include "support/manual_clock.hpp"

using commands::kMp3FrameSamples;
using commands::read_mp3_frame_header;
using core::json;
using testsupport::call_command;
using testsupport::error_of;

namespace {

// Speech-like tones on both channels (different on each) under quiet music, for `seconds`.
std::vector<int16_t> mix_samples(double seconds) {
  const size_t frames = static_cast<size_t>(std::llround(seconds * 44100));
  std::vector<int16_t> pcm(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100;
    const double voice = 0.3 * std::sin(2 * std::numbers::pi * (180 + 40 * std::floor(t)) * t) * (0.6 + 0.4 * std::sin(3 * t));
    const double music = 0.05 * std::sin(2 * std::numbers::pi * 440 * t);
    pcm[2 * i] = static_cast<int16_t>(std::lround((voice + music) * 32767));
    pcm[2 * i + 1] = static_cast<int16_t>(std::lround((0.8 * voice - music) * 32767));
  }
  return pcm;
}

std::vector<commands::Mp3FrameHeader> frames_of(const std::string& mp3) {
  std::vector<commands::Mp3FrameHeader> out;
  for (size_t at = 0; at < mp3.size();) {
    auto h = read_mp3_frame_header(std::string_view(mp3).substr(at));
    if (!h) {
      ADD_FAILURE() << "no frame header at byte " << at << " of " << mp3.size();
      break;
    }
    out.push_back(*h);
    at += h->length;
  }
  return out;
}

// The decoded samples (interleaved stereo) of an MP3 file, by the program's own decoder.
std::vector<int16_t> decode(const std::string& mp3) {
  int fd = memfd_create("mp3", 0);
  EXPECT_EQ(write(fd, mp3.data(), mp3.size()), static_cast<ssize_t>(mp3.size()));
  lseek(fd, 0, SEEK_SET);
  auto decoder = core::Mp3Decoder::open(fd);
  if (!decoder.ok()) {
    ADD_FAILURE() << decoder.error();
    return {};
  }
  EXPECT_EQ((*decoder)->format().rate, 44100);
  EXPECT_EQ((*decoder)->format().channels, 2);
  std::vector<int16_t> out;
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    auto n = (*decoder)->read(buf.data(), buf.size());
    if (!n.ok() || *n == 0) break;
    const size_t at = out.size();
    out.resize(at + *n / 2);
    std::memcpy(out.data() + at, buf.data(), *n);
  }
  return out;
}

// Signal-to-difference ratio of `b` against `a`, in dB, over their common length.
double snr_db(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    signal += double(a[i]) * a[i];
    noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

std::string base64_of(const std::vector<int16_t>& pcm) {
  return core::base64_encode(std::string_view(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
}

}  // namespace

TEST(Mp3Encoder, FramesAreMpeg1Layer3At192kStereoWithoutTagsAndAsLongAsTheMix) {
  // Lengths around frame boundaries: the mix's frames, and one more that carries the end of the
  // encoder's delay (576 + 529 samples).
  for (size_t samples : {size_t{0}, size_t{1}, kMp3FrameSamples - 1, kMp3FrameSamples, size_t{44100 * 3 + 17}}) {
    SCOPED_TRACE(samples);
    auto pcm = mix_samples(static_cast<double>(samples) / 44100);
    ASSERT_EQ(pcm.size(), 2 * samples);
    auto mp3 = commands::encode_stereo_mp3(pcm, 1);
    ASSERT_TRUE(mp3.ok()) << mp3.error();
    auto frames = frames_of(*mp3);
    const size_t expected = (samples + kMp3FrameSamples - 1) / kMp3FrameSamples + 1;
    EXPECT_EQ(frames.size(), expected);
    for (const auto& f : frames) {
      EXPECT_EQ(f.version, 1);
      EXPECT_EQ(f.layer, 3);
      EXPECT_EQ(f.bitrate_kbps, 192);
      EXPECT_EQ(f.sample_rate, 44100);
      EXPECT_EQ(f.channel_mode, 0);  // plain stereo, not joint
    }
    // No ID3v2 in front, no ID3v1 at the end, no Xing/Info (VBR) header in the first frame's data (the
    // encoder's name in the frames' stuffing bits is no header).
    EXPECT_NE(mp3->substr(0, 3), "ID3");
    EXPECT_EQ(mp3->find("TAG"), std::string::npos);
    EXPECT_EQ(mp3->find("Xing"), std::string::npos);
    EXPECT_EQ(mp3->find("Info"), std::string::npos);
  }
}

TEST(Mp3Encoder, PiecesSideBySideGiveTheFramesOfOneEncode) {
  // 20 s: whole pieces, then the short ones of the tail; a length that is no whole number of frames.
  const auto pcm = mix_samples(20.0 + 333.0 / 44100);
  auto whole = commands::encode_stereo_mp3_one_pass(pcm);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const auto whole_pcm = decode(*whole);
  auto pieces = commands::encode_stereo_mp3(pcm);
  ASSERT_TRUE(pieces.ok()) << pieces.error();
  EXPECT_EQ(frames_of(*pieces).size(), frames_of(*whole).size());
  // The frame sizes' padding follows each piece's own count, so the byte count may differ a little.
  EXPECT_NEAR(static_cast<double>(pieces->size()), static_cast<double>(whole->size()), 8.0 * 16);
  const auto pieces_pcm = decode(*pieces);
  EXPECT_EQ(pieces_pcm.size(), whole_pcm.size());
  EXPECT_GT(snr_db(whole_pcm, pieces_pcm), 60.0);  // about 100 dB: a few units of 32768 at most
  // And both are the mix itself, behind the encoder's delay.
  const size_t delay = 2 * (576 + 529);
  std::vector<int16_t> shifted(pieces_pcm.begin() + delay, pieces_pcm.begin() + delay + pcm.size() - 2 * 44100);
  EXPECT_GT(snr_db(std::vector<int16_t>(pcm.begin(), pcm.end() - 2 * 44100), shifted), 20.0);
}

// The file's bytes follow from the samples alone: not from the threads the machine has.
TEST(Mp3Encoder, TheFileIsTheSameWhateverTheThreads) {
  constexpr size_t piece = 96 * kMp3FrameSamples;
  // One encode; just one whole piece and its look-ahead; whole pieces and tail pieces.
  for (size_t frames : {piece - 1, piece + 4 * kMp3FrameSamples, 3 * piece + 30 * kMp3FrameSamples + 7}) {
    SCOPED_TRACE(frames);
    const auto pcm = mix_samples(static_cast<double>(frames) / 44100);
    auto one = commands::encode_stereo_mp3(pcm, 1);
    ASSERT_TRUE(one.ok()) << one.error();
    for (unsigned threads : {2u, 8u, 0u}) {
      auto other = commands::encode_stereo_mp3(pcm, threads);
      ASSERT_TRUE(other.ok()) << other.error();
      EXPECT_TRUE(*other == *one) << threads << " threads";
    }
  }
}

TEST(Mp3Encoder, EncodeMp3AnswersTheFileAsBase64) {
  const auto pcm = mix_samples(1.0);
  auto r = call_command("encode_mp3", {{"pcm", base64_of(pcm)}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto mp3 = core::base64_decode(r->get<std::string>());
  ASSERT_TRUE(mp3.has_value());
  EXPECT_EQ(*mp3, *commands::encode_stereo_mp3(pcm));
}

// A bytes call hands the samples over as a binary value: the file comes back as one, the same file.
TEST(Mp3Encoder, EncodeMp3AnswersRawSamplesWithTheFilesBytes) {
  const auto pcm = mix_samples(1.0);
  const auto* raw = reinterpret_cast<const uint8_t*>(pcm.data());
  auto r = call_command("encode_mp3", {{"pcm", json::binary(std::vector<uint8_t>(raw, raw + 2 * pcm.size()))}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->is_binary()) << r->type_name();
  EXPECT_EQ(std::string(r->get_binary().begin(), r->get_binary().end()), *commands::encode_stereo_mp3(pcm));
  // Samples that do not start on a 2-byte boundary are read all the same.
  std::vector<uint8_t> shifted(1 + 2 * pcm.size());
  std::memcpy(shifted.data() + 1, raw, 2 * pcm.size());
  auto unaligned = commands::encode_mp3_bytes(std::span(shifted).subspan(1));
  ASSERT_TRUE(unaligned.ok()) << unaligned.error();
  EXPECT_EQ(*unaligned, *commands::encode_stereo_mp3(pcm));
}

TEST(Mp3Encoder, EncodeMp3RefusesInputThatIsNoStereoPcm) {
  struct Case {
    const char* what;
    json args;
    std::string error;
  } cases[] = {
      {"odd byte count", {{"pcm", "AAAA"}}, "PCM must be whole 16-bit stereo frames (4 bytes each), got 3 bytes"},
      {"one sample short of a frame", {{"pcm", core::base64_encode("\x01\x02\x03\x04\x05\x06")}},
       "PCM must be whole 16-bit stereo frames (4 bytes each), got 6 bytes"},
      {"not base64", {{"pcm", "AAA*"}}, "Failed to decode base64 PCM: Invalid symbol 42, offset 3."},
      {"base64 without padding", {{"pcm", "AAAAAA"}}, "Failed to decode base64 PCM: Invalid padding"},
      {"missing", json::object(), "invalid args `pcm` for command `encode_mp3`: command encode_mp3 missing required key pcm"},
      {"not a string", {{"pcm", json::array({1, 2})}},
       "invalid args `pcm` for command `encode_mp3`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call_command("encode_mp3", c.args)), c.error) << c.what;
  // A long text is decoded in pieces: padding inside it (at the end of a piece or not) is still refused.
  for (size_t at : {size_t{0}, (size_t{1} << 18) - 4, (size_t{1} << 19) + 400}) {
    std::string text = core::base64_encode(std::string(size_t{3} << 19, '\0'));
    text.replace(at, 4, "AA==");
    EXPECT_EQ(error_of(call_command("encode_mp3", {{"pcm", text}})),
              "Failed to decode base64 PCM: Invalid symbol 61, offset " + std::to_string(at + 2) + ".")
        << at;
  }
  // More than 10 minutes is refused from its length, before anything is decoded (the text is no base64).
  const std::string too_long(commands::kMaxPcmBytes / 3 * 4 + 8, '*');
  auto r = commands::encode_mp3_base64(too_long);
  EXPECT_EQ(r.ok() ? "<ok>" : r.error(),
            "PCM too large: about 105840006 bytes, at most 105840000 (10 minutes of 16-bit stereo at 44100 Hz)");
  // The same refusals for raw samples.
  const std::vector<uint8_t> too_many(commands::kMaxPcmBytes + 4);
  auto raw = commands::encode_mp3_bytes(too_many);
  EXPECT_EQ(raw.ok() ? "<ok>" : raw.error(),
            "PCM too large: about 105840004 bytes, at most 105840000 (10 minutes of 16-bit stereo at 44100 Hz)");
  EXPECT_EQ(error_of(call_command("encode_mp3", {{"pcm", json::binary({1, 2, 3, 4, 5, 6})}})),
            "PCM must be whole 16-bit stereo frames (4 bytes each), got 6 bytes");
}

namespace {
json bytes_of(std::span<const int16_t> pcm) {
  const auto* raw = reinterpret_cast<const uint8_t*>(pcm.data());
  return json::binary(std::vector<uint8_t>(raw, raw + 2 * pcm.size()));
}

uint64_t start_session() {
  auto r = call_command("encode_mp3_start", json::object());
  EXPECT_TRUE(r.ok()) << error_of(r);
  return r.ok() ? r->at("session").get<uint64_t>() : 0;
}

core::Result<json> append(uint64_t id, size_t at, std::span<const int16_t> pcm) {
  return call_command("encode_mp3_append", {{"session", id}, {"at", at}, {"pcm", bytes_of(pcm)}});
}

std::string finish(uint64_t id, std::optional<size_t> at = std::nullopt, std::span<const int16_t> last = {}) {
  json args{{"session", id}};
  if (at) args.update({{"at", *at}, {"pcm", bytes_of(last)}});
  auto r = call_command("encode_mp3_finish", args);
  EXPECT_TRUE(r.ok() && r->is_binary()) << error_of(r);
  return r.ok() && r->is_binary() ? std::string(r->get_binary().begin(), r->get_binary().end()) : std::string();
}
}  // namespace

// Fed in pieces (as the page mixes them, in whatever order the calls land), the file is the one of the
// same samples given at once: the frames of one encode of the whole mix and the same sound.
TEST(Mp3Encoder, AnEncodingFedInPiecesGivesTheFramesOfOneEncode) {
  const auto pcm = mix_samples(20.0 + 333.0 / 44100);
  const size_t frames = pcm.size() / 2;
  auto whole = commands::encode_stereo_mp3_one_pass(pcm);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const auto whole_pcm = decode(*whole);
  const std::string pieces_at_once = *commands::encode_stereo_mp3(pcm);
  const size_t block = 96 * kMp3FrameSamples;
  struct Case {
    const char* what;
    std::vector<size_t> cuts;  // sample frames where pieces begin (after the first at 0)
    bool reversed;
    bool last_with_finish;  // the last piece carried by the finishing call, as the page sends it
  } cases[] = {
      {"one piece", {}, false, false},
      {"one piece with the finish", {}, false, true},
      {"frame-aligned pieces in order", {block, 2 * block, 3 * block, 4 * block}, false, true},
      {"frame-aligned pieces last first", {block, 2 * block, 3 * block, 4 * block}, true, false},
      {"uneven pieces, some shorter than a frame", {5, 1000, 1001, 70000, 300000, 300001, 700000}, false, false},
      {"uneven pieces last first", {777, 250000, 500000, 500100}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t from = 0;
    for (size_t cut : c.cuts) pieces.emplace_back(from, cut), from = cut;
    pieces.emplace_back(from, frames);
    if (c.reversed) std::reverse(pieces.begin(), pieces.end());
    const uint64_t id = start_session();
    const auto last = pieces.back();
    if (c.last_with_finish) pieces.pop_back();
    for (auto [a, b] : pieces) ASSERT_TRUE(append(id, a, std::span(pcm).subspan(2 * a, 2 * (b - a))).ok());
    const std::string mp3 = c.last_with_finish ? finish(id, last.first, std::span(pcm).subspan(2 * last.first, 2 * (last.second - last.first))) : finish(id);
    EXPECT_TRUE(mp3 == pieces_at_once) << "not the file of the same samples given at once";
    EXPECT_EQ(frames_of(mp3).size(), frames_of(*whole).size());
    const auto got = decode(mp3);
    EXPECT_EQ(got.size(), whole_pcm.size());
    EXPECT_GT(snr_db(whole_pcm, got), 60.0);
  }
  // Nothing given: the file of no samples.
  EXPECT_EQ(finish(start_session()), *commands::encode_stereo_mp3({}));
}

// Every refusal names what was wrong and loses nothing: the encoding goes on as if the call had not
// been made.
TEST(Mp3Encoder, AnEncodingInPiecesRefusesBadCallsAndKeepsItsSamples) {
  const auto pcm = mix_samples(3.0);
  const size_t frames = pcm.size() / 2, half = frames / 2;
  const uint64_t id = start_session();
  const std::string none = "No MP3 encoding is open with id 999999";
  const std::string prefix = "MP3 encoding " + std::to_string(id) + ": ";
  struct Case {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"encode_mp3_append", {{"session", 999999}, {"at", 0}, {"pcm", bytes_of(pcm)}}, none},
      {"encode_mp3_finish", {{"session", 999999}}, none},
      {"encode_mp3_cancel", {{"session", 999999}}, none},
      {"encode_mp3_append", {{"at", 0}, {"pcm", bytes_of(pcm)}},
       "invalid args `session` for command `encode_mp3_append`: command encode_mp3_append missing required key session"},
      {"encode_mp3_append", {{"session", "one"}, {"at", 0}, {"pcm", bytes_of(pcm)}},
       "invalid args `session` for command `encode_mp3_append`: invalid type: string \"one\", expected u64"},
      {"encode_mp3_append", {{"session", id}, {"pcm", bytes_of(pcm)}},
       "invalid args `at` for command `encode_mp3_append`: command encode_mp3_append missing required key at"},
      {"encode_mp3_append", {{"session", id}, {"at", 0}, {"pcm", "AAAA"}},
       "invalid args `pcm` for command `encode_mp3_append`: the samples must be given as bytes"},
      {"encode_mp3_finish", {{"session", id}, {"at", 0}, {"pcm", "AAAA"}},
       "invalid args `pcm` for command `encode_mp3_finish`: the samples must be given as bytes"},
      {"encode_mp3_finish", {{"session", id}, {"pcm", json::binary({1, 2, 3, 4})}},
       "invalid args `at` for command `encode_mp3_finish`: command encode_mp3_finish missing required key at"},
      {"encode_mp3_append", {{"session", id}, {"at", 0}, {"pcm", json::binary({1, 2, 3, 4, 5, 6})}},
       "PCM must be whole 16-bit stereo frames (4 bytes each), got 6 bytes"},
      {"encode_mp3_append", {{"session", id}, {"at", commands::kMaxPcmBytes / 4 - 1}, {"pcm", json::binary({1, 2, 3, 4, 5, 6, 7, 8})}},
       "PCM too large: about 105840004 bytes, at most 105840000 (10 minutes of 16-bit stereo at 44100 Hz)"},
      {"encode_mp3_append", {{"session", id}, {"at", uint64_t{1} << 62}, {"pcm", json::binary({1, 2, 3, 4})}},
       "PCM too large: a piece at sample frame 4611686018427387904 starts past 10 minutes of 16-bit stereo at 44100 Hz"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call_command(c.command, c.args)), c.error) << c.command << " " << c.args.dump();
  // The second half first; finishing before the first half is in is refused, and so is a piece that
  // covers samples already given.
  ASSERT_TRUE(append(id, half, std::span(pcm).subspan(2 * half)).ok());
  EXPECT_EQ(error_of(call_command("encode_mp3_finish", {{"session", id}})), prefix + "sample frames 0 to " + std::to_string(half) + " are missing");
  EXPECT_EQ(error_of(append(id, half - 1, std::span(pcm).subspan(0, 8))), prefix + "the piece at sample frame " + std::to_string(half - 1) + " covers samples already given");
  EXPECT_EQ(error_of(append(id, 10, std::span(pcm).subspan(0, 2 * half))), prefix + "the piece at sample frame 10 covers samples already given");
  ASSERT_TRUE(append(id, 0, std::span(pcm).subspan(0, 2 * half)).ok());
  EXPECT_EQ(error_of(append(id, 0, std::span(pcm).subspan(0, 4))), prefix + "the piece at sample frame 0 covers samples already given");
  const std::string mp3 = finish(id);
  EXPECT_EQ(frames_of(mp3).size(), frames_of(*commands::encode_stereo_mp3(pcm)).size());
  EXPECT_TRUE(mp3 == *commands::encode_stereo_mp3(pcm));
  // A finished or cancelled encoding is gone.
  EXPECT_EQ(error_of(append(id, frames, std::span(pcm).subspan(0, 4))), "No MP3 encoding is open with id " + std::to_string(id));
  const uint64_t cancelled = start_session();
  ASSERT_TRUE(append(cancelled, 0, pcm).ok());
  EXPECT_TRUE(call_command("encode_mp3_cancel", {{"session", cancelled}}).ok());
  EXPECT_EQ(error_of(call_command("encode_mp3_finish", {{"session", cancelled}})), "No MP3 encoding is open with id " + std::to_string(cancelled));
  // At most four open at once; one more is refused until one ends.
  std::vector<uint64_t> open;
  for (size_t i = 0; i < commands::kMaxMp3Sessions; ++i) open.push_back(start_session());
  EXPECT_EQ(error_of(call_command("encode_mp3_start", json::object())), "Too many MP3 encodings open at once (at most 4)");
  EXPECT_TRUE(call_command("encode_mp3_cancel", {{"session", open.back()}}).ok());
  open.back() = start_session();
  for (uint64_t s : open) EXPECT_TRUE(call_command("encode_mp3_cancel", {{"session", s}}).ok());
}

// A piece that races the finish is either refused or in the file; never taken and left out.
TEST(Mp3Encoder, APieceRacingTheFinishIsRefusedOrInTheFile) {
  const auto pcm = mix_samples(1.5);
  const size_t frames = pcm.size() / 2, head = 44100;
  const std::string with_all = *commands::encode_stereo_mp3(pcm);
  const std::string head_only = *commands::encode_stereo_mp3(std::span(pcm).subspan(0, 2 * head));
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE(run);
    const uint64_t id = start_session();
    ASSERT_TRUE(append(id, 0, std::span(pcm).subspan(0, 2 * head)).ok());
    std::latch go(2);
    core::Result<json> tail = json(nullptr);
    std::thread racer([&] {
      go.arrive_and_wait();
      tail = append(id, head, std::span(pcm).subspan(2 * head, 2 * (frames - head)));
    });
    go.arrive_and_wait();
    const std::string mp3 = finish(id);
    racer.join();
    if (tail.ok()) {
      EXPECT_TRUE(mp3 == with_all) << "the piece was taken but is not in the file";
    } else {
      EXPECT_EQ(tail.error(), "No MP3 encoding is open with id " + std::to_string(id));
      EXPECT_TRUE(mp3 == head_only);
    }
  }
}

// An encoding left behind (a page reloaded mid-export) ends by itself once idle for a minute; a piece
// given in time keeps it open. The clock is the test's: no waiting.
TEST(Mp3Encoder, AnEncodingIdleForAMinuteEndsByItself) {
  testsupport::ManualClock clock(std::chrono::seconds(1000));
  commands::set_mp3_session_clock(&clock);
  const auto pcm = mix_samples(0.5);
  const uint64_t id = start_session();
  ASSERT_TRUE(append(id, 0, std::span(pcm).subspan(0, 200)).ok());
  clock.set(std::chrono::milliseconds(1000 * 1000 + 59999));
  EXPECT_EQ(commands::end_idle_mp3_sessions(), 0u);
  ASSERT_TRUE(append(id, 100, std::span(pcm).subspan(200, 200)).ok());  // touched at 1059.999 s
  clock.set(std::chrono::milliseconds(1000 * 1000 + 59999 + 59999));
  EXPECT_EQ(commands::end_idle_mp3_sessions(), 0u);
  clock.set(std::chrono::milliseconds(1000 * 1000 + 59999 + 60000));
  commands::end_idle_mp3_sessions();  // the watch may have been first
  const std::string gone = "No MP3 encoding is open with id " + std::to_string(id);
  EXPECT_EQ(error_of(append(id, 200, std::span(pcm).subspan(400, 200))), gone);
  EXPECT_EQ(error_of(call_command("encode_mp3_finish", {{"session", id}})), gone);

  // Nobody calls: the sessions' watch ends it when the clock says a minute has passed.
  const uint64_t left = start_session();
  clock.set(std::chrono::milliseconds(1000 * 1000 + 59999 + 60000 + 60000));
  commands::set_mp3_session_clock(&clock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // A refused piece (one past 10 minutes) does not count as use.
    ended = error_of(append(left, commands::kMaxPcmBytes, std::span(pcm).subspan(0, 2))) == "No MP3 encoding is open with id " + std::to_string(left);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ended);
  commands::set_mp3_session_clock(nullptr);
}
