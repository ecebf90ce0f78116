// Reading the YouTube relay's replies strictly, and the small rules over them: counts, thumbnails,
// durations, the Shorts item rule, and image types.
#include <gtest/gtest.h>

#include "commands/youtube/channel_images.hpp"
#include "commands/youtube/shorts_via_api.hpp"
#include "commands/youtube/youtube_records.hpp"
#include "core/strict_json.hpp"

using namespace commands;

// Strict decoding of the search reply: absent or null optional fields read, unknown fields are
// ignored, and a missing required field, a repeated key, a wrong type or trailing text fail.
TEST(YouTubeRecords, ReadingRules) {
  struct Case {
    std::string body;
    std::string error;  // empty: reads
  } search_cases[] = {
      {"{}", ""},
      {R"({"items":null})", ""},
      {R"({"items":[{"id":{}}]})", ""},
      {R"({"items":[{"id":{"channelId":"UC1"},"snippet":null}]})", ""},
      {R"({"items":[{"snippet":null}]})", "missing field `id`"},
      {R"({"items":[{"id":{},"snippet":{"title":"t","thumbnails":{}}}]})", "missing field `description`"},
      {R"({"items":[{"id":{},"snippet":{"title":"a","title":"b","description":"","thumbnails":{}}}]})",
       "duplicate field `title`"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"items":[],"extra":{"x":[1,2]},"kind":5})", ""},
      {R"({"items":[]} trailing)", "parse error"},
  };
  for (const auto& c : search_cases) {
    // Only the expected fragment is matched, not the whole error text.
    auto r = core::decode_json_strict<YouTubeSearchResponse>(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
  // An empty array reads as a present but empty list, distinct from an absent or null items field.
  auto empty = core::decode_json_strict<YouTubeSearchResponse>(R"({"items":[]})");
  ASSERT_TRUE(empty.ok() && empty->items);
  EXPECT_TRUE(empty->items->empty());

  // A channel snippet with a null customUrl, reused by the channel cases below.
  const std::string snippet = R"("snippet":{"title":"t","description":"","thumbnails":{},"customUrl":null})";
  auto no_stats = core::decode_json_strict<YouTubeChannelResponse>(R"({"items":[{"id":"UC1",)" + snippet + "}]}");
  ASSERT_FALSE(no_stats.ok());
  EXPECT_NE(no_stats.error().find("missing field `statistics`"), std::string::npos);
  // Counts inside statistics must be JSON strings; a number fails the strict read.
  auto numeric = core::decode_json_strict<YouTubeChannelResponse>(R"({"items":[{"id":"UC1",)" + snippet +
                                                                   R"(,"statistics":{"viewCount":1200}}]})");
  EXPECT_FALSE(numeric.ok());
  auto ok = core::decode_json_strict<YouTubeChannelResponse>(R"({"items":[{"id":"UC1",)" + snippet +
                                                              R"(,"statistics":{"viewCount":"1200"}}]})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  // A null customUrl reads as an empty optional.
  EXPECT_FALSE(ok->items->at(0).snippet.custom_url.has_value());
  // The picture lookup reads replies that carry only the snippet.
  EXPECT_TRUE(core::decode_json_strict<YouTubeChannelPictureResponse>(R"({"items":[{"id":"UC1",)" + snippet + "}]}").ok());
}

// parse_count takes one optional sign followed by digits, leading zeros allowed; empty text, a
// lone sign, spaces, separators, decimals, overflow past INT64_MAX and an absent value all give 0,
// while INT64_MIN itself reads.
TEST(YouTubeRecords, ParseCountAndBestThumbnail) {
  std::pair<std::optional<std::string>, int64_t> counts[] = {
      {"1200", 1200}, {"+5", 5}, {"-3", -3}, {"007", 7}, {"", 0}, {"+", 0}, {" 1", 0}, {"1,200", 0},
      {"1.5", 0}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}, {"-9223372036854775808", INT64_MIN},
      {"+-1", 0}, {std::nullopt, 0}};
  for (const auto& [text, value] : counts) EXPECT_EQ(parse_count(text), value) << text.value_or("<absent>");

  // Three sizes in declaration order; the last present one is preferred, then the middle one, then
  // the first.
  YouTubeThumbnails all{{{"d"}}, {{"m"}}, {{"h"}}};
  EXPECT_EQ(best_thumbnail_url(all), "h");
  EXPECT_EQ(best_thumbnail_url({{{"d"}}, {{"m"}}, std::nullopt}), "m");
  EXPECT_EQ(best_thumbnail_url({{{"d"}}, std::nullopt, {{""}}}), "");  // a present size wins, empty or not
  // With no size present the URL is empty.
  EXPECT_EQ(best_thumbnail_url({}), "");
}

// Durations take only the PT form with hours, minutes and seconds, each possibly fractional
// (PT2.5M is 150 s); a day part, a bare number or a malformed number gives 0. A video counts as a
// Short when its duration is above 0 and at most 60 s, and without content details it is none.
TEST(YouTubeRecords, DurationsAndTheShortsItemRule) {
  std::pair<std::string, double> durations[] = {{"PT59S", 59},   {"PT1M", 60},      {"PT1M0.5S", 60.5}, {"PT1H2M3S", 3723},
                                                {"PT2.5M", 150}, {"PT", 0},         {"", 0},            {"P1DT2M", 0},
                                                {"P0D", 0},      {"PT1.2.3S", 0},   {"PT.S", 0},        {"PT5", 0}};
  for (const auto& [text, seconds] : durations)
    EXPECT_DOUBLE_EQ(iso8601_duration_seconds_decimal(text), seconds) << text;

  // Builds a video with only an id and, when given, a duration; no snippet or statistics.
  auto item = [](std::optional<std::string> duration) {
    YouTubeVideoItem v;
    v.id = "vid12345678";
    if (duration) v.content_details = YouTubeContentDetails{duration};
    return v;
  };
  std::pair<std::optional<std::string>, bool> kept[] = {{"PT60S", true},  {"PT61S", false}, {"PT0S", false},
                                                        {"P0D", false},   {"PT59.9S", true}, {"PT1M", true},
                                                        {"PT1M1S", false}, {std::nullopt, false}};
  for (const auto& [d, keep] : kept) EXPECT_EQ(channel_short_from_video(item(d)).has_value(), keep) << d.value_or("none");

  // Without a snippet the Short gets a placeholder title, a thumbnail built from its id, no date
  // and 0 views.
  auto untitled = channel_short_from_video(item("PT30S"));
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->title, "Untitled");
  EXPECT_NE(untitled->thumbnail.find("/vi/vid12345678/hqdefault.jpg"), std::string::npos);
  EXPECT_EQ(untitled->published_at, "");
  EXPECT_EQ(untitled->view_count, 0);

  // A snippet with no thumbnails yields an empty thumbnail; no id-based one is substituted here.
  auto with_snippet = item("PT30S");
  with_snippet.snippet = YouTubeVideoSnippet{"Title", {}, std::nullopt};
  with_snippet.statistics = YouTubeVideoStatistics{"1200"};
  auto s = channel_short_from_video(with_snippet);
  EXPECT_EQ(s->thumbnail, "");
  EXPECT_EQ(s->view_count, 1200);
}

// The type is chosen from the leading bytes, with image/jpeg for anything unrecognised, empty
// input included.
TEST(YouTubeRecords, ImageTypesByFirstBytes) {
  // The PNG case needs all eight signature bytes; the seven-byte string lacks the last one and
  // falls to the default.
  std::pair<std::string, std::string> cases[] = {
      {std::string("\x89PNG\r\n\x1A\n\0", 9), "image/png"},
      {std::string("\x89PNG\r\n\x1A", 7), "image/jpeg"},  // too short for the PNG signature
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF....AVI ", "image/webp"},  // only "RIFF" is looked at
      {"ab", "image/jpeg"},
      {"", "image/jpeg"},
  };
  for (const auto& [bytes, mime] : cases) EXPECT_EQ(image_mime_type(bytes), mime);
  // Six bytes encode to exactly eight base64 characters, so the data URL carries no padding.
  EXPECT_EQ(image_data_url("GIF89a"), "data:image/gif;base64,R0lGODlh");
}
