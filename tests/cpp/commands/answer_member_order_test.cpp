// Every answer record reaches the page with its members in the record's declared order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/anthropic/idea_generation.hpp"
#include "commands/anthropic/task_parsing.hpp"
#include "commands/chat/chat_store.hpp"
#include "commands/scraper/bulk_fetch.hpp"
#include "commands/scraper/transcript_records.hpp"
#include "commands/scraper/ytdlp_transcripts.hpp"
#include "commands/viewstats/viewstats.hpp"
#include "commands/youtube/channel_search.hpp"
#include "commands/youtube/channel_short.hpp"
#include "commands/youtube/channel_stats.hpp"
#include "commands/youtube_oauth/oauth_flow.hpp"
#include "commands/youtube_oauth/own_channels.hpp"
#include "commands/youtube_oauth/token_refresh.hpp"
#include "commands/youtube_reporting/reach_store.hpp"
#include "commands/youtube_reporting/reporting_records.hpp"
#include "commands/ytdlp/ytdlp_listings.hpp"

using namespace commands;

namespace {
// The member names of an object as the page reads them: from the answer's text, in text order.
std::vector<std::string> keys_as_sent(const core::json& answer) {
  // Dumping and parsing again makes the comparison use the order of the serialized text, not the
  // order of the object in memory.
  const core::json sent = core::json::parse(answer.dump());
  std::vector<std::string> keys;
  for (const auto& [key, value] : sent.items()) keys.push_back(key);
  return keys;
}
}  // namespace

// A mismatch here shows only as changed key order on the page, because the members themselves stay
// the same; each case names its record so a failure points to it.
TEST(AnswerMemberOrder, EveryRecordKeepsItsDeclaredOrder) {
  // Shared by the top-level records and the items nested in bulk answers, so both must match the
  // same declared order.
  const std::vector<std::string> transcript_keys = {"video_id", "title", "text", "word_count", "segments"};
  const std::vector<std::string> failure_keys = {"video_id", "error"};
  // One success with one segment and one failure, so that successful[0], its segments[0] and
  // failed[0] all exist and nested order can be checked too.
  BulkOutcome<TranscriptResult> bulk{{TranscriptResult{"v", "t", "x", 1, {TranscriptSegment{0, 1, "x"}}}},
                                     {TranscriptFailure{"w", "e"}}};
  BulkOutcome<YtdlpTranscriptResult> ytdlp_bulk{{YtdlpTranscriptResult{"v", "t", "x", 1}}, {TranscriptFailure{"w", "e"}}};
  // The bulk answers are built once, and their nested items are taken from them, so nested order
  // is checked as it appears inside the parent's serialization.
  const core::json bulk_answer = bulk.to_json();
  // A session with one message, so messages[0] can be indexed for the nested check.
  const core::json session_answer = chat::ChatSession{"s", "n", {chat::ChatMessage{"user", "hi", "t"}}}.to_json();
  const core::json ytdlp_bulk_answer = ytdlp_bulk.to_json();

  // Each case pairs a label with a finished answer and the expected member list.
  const struct {
    const char* record;
    core::json answer;
    std::vector<std::string> keys;
  } cases[] = {
      {"ChannelSearchResult", ChannelSearchResult{}.to_json(),
       {"id", "title", "description", "thumbnail", "subscriber_count", "view_count", "video_count"}},
      {"ChannelDetails", ChannelDetails{}.to_json(),
       {"id", "title", "description", "thumbnail", "subscriber_count", "view_count", "video_count", "custom_url"}},
      {"ChannelShort", ChannelShort{}.to_json(), {"id", "title", "thumbnail", "published_at", "view_count"}},
      {"ChannelStatsRow", ChannelStatsRow{}.to_json(),
       {"channel_id", "date", "total_views", "subscriber_count", "video_count", "views_delta", "subs_delta"}},
      {"ViewStatsEntry", ViewStatsEntry{}.to_json(),
       {"date", "subscriberCount", "subscriberCountDelta", "viewCount", "viewCountDelta", "videoCount",
        "videoCountDelta", "isToday"}},
      {"TranscriptSegment", TranscriptSegment{}.to_json(), {"start", "duration", "text"}},
      {"TranscriptResult", TranscriptResult{}.to_json(), transcript_keys},
      {"TranscriptFailure", TranscriptFailure{}.to_json(), failure_keys},
      {"BulkTranscriptResult", bulk_answer, {"successful", "failed"}},
      {"BulkTranscriptResult.successful[0]", bulk_answer["successful"][0], transcript_keys},
      {"BulkTranscriptResult.successful[0].segments[0]", bulk_answer["successful"][0]["segments"][0],
       {"start", "duration", "text"}},
      {"BulkTranscriptResult.failed[0]", bulk_answer["failed"][0], failure_keys},
      {"YtdlpTranscriptResult", YtdlpTranscriptResult{}.to_json(), {"video_id", "title", "text", "word_count"}},
      {"YtdlpBulkTranscriptResult", ytdlp_bulk_answer, {"successful", "failed"}},
      {"YtdlpBulkTranscriptResult.successful[0]", ytdlp_bulk_answer["successful"][0],
       {"video_id", "title", "text", "word_count"}},
      {"YtdlpBulkTranscriptResult.failed[0]", ytdlp_bulk_answer["failed"][0], failure_keys},
      {"YtdlpVideoEntry", YtdlpVideoEntry{}.to_json(),
       {"id", "title", "view_count", "duration", "upload_date", "thumbnail"}},
      {"YtdlpChannelInfo", YtdlpChannelInfo{}.to_json(),
       {"id", "name", "subscriber_count", "thumbnail", "description"}},
      {"YtdlpVideoMetadata", YtdlpVideoMetadata{}.to_json(),
       {"id", "title", "description", "view_count", "like_count", "comment_count", "duration", "upload_date",
        "channel_id", "channel", "tags", "thumbnail"}},
      {"IdeaCard", anthropic::IdeaCard{}.to_json(), {"title", "hook", "outline", "style_tag"}},
      {"ParsedTask", anthropic::ParsedTask{}.to_json(), {"title", "description", "type"}},
      {"ChatSession", session_answer, {"id", "name", "messages", "is_pinned", "created_at", "updated_at"}},
      {"ChatSession.messages[0]", session_answer["messages"][0], {"role", "content", "timestamp"}},
      {"ChatSessionSummary", chat::ChatSessionSummary{}.to_json(),
       {"id", "name", "first_user_message", "is_pinned", "created_at", "message_count"}},
      {"QrAuthStart", youtube_oauth::QrAuthStart{}.to_json(), {"auth_url"}},
      {"OAuthTokens", youtube_oauth::OAuthTokens{}.to_json(), {"access_token", "refresh_token", "expires_at"}},
      {"TokenVerification", youtube_oauth::TokenVerification{}.to_json(),
       {"google_email", "google_name", "youtube_channel_id", "youtube_channel_title", "error"}},
      {"OwnedChannel", youtube_oauth::OwnedChannel{}.to_json(), {"id", "title", "thumbnail", "subscriber_count"}},
      {"ReportingJob", youtube_reporting::ReportingJob{}.to_json(), {"id", "report_type_id", "name", "create_time"}},
      {"Report", youtube_reporting::Report{}.to_json(),
       {"id", "job_id", "start_time", "end_time", "create_time", "download_url"}},
      {"VideoReachRecord", youtube_reporting::VideoReachRecord{}.to_json(),
       {"channel_id", "video_id", "shorts_feed_impressions", "engaged_views", "report_date"}},
      {"ReportingSetupResult", youtube_reporting::ReportingSetupResult{}.to_json(),
       {"channel_id", "channel_name", "job_id", "status", "error"}},
      {"ChannelReportingStatus", youtube_reporting::ChannelReportingStatus{}.to_json(),
       {"channel_id", "has_job", "job_id", "last_download", "videos_with_data"}},
  };
  // Compares the full key lists, so a missing, extra or moved member all fail.
  for (const auto& c : cases) EXPECT_EQ(keys_as_sent(c.answer), c.keys) << c.record;
}
