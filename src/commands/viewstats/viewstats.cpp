/*
 * Decodes and re-encodes the ViewStats day entries and fetches a channel's all-time series through
 * the backend. get_viewstats_all_time checks the name, builds the percent-encoded address with
 * viewstats_url and sends it with the session token. A failed answer becomes text through
 * viewstats_error_message. A good answer is decoded as ViewStatsResponse, and its "data" list is
 * returned.
 */
#include "commands/viewstats/viewstats.hpp"

#include <fmt/format.h>

#include "core/backend_api.hpp"
#include "core/backend_error_messages.hpp"
#include "core/http_reason.hpp"
#include "core/unicode_text.hpp"
#include "core/url.hpp"

namespace commands {

using core::json;

core::Result<ViewStatsEntry> ViewStatsEntry::decode(const json& v) {
  // Each member is read under its camelCase key, and finish yields the entry or the reader's
  // error.
  core::RecordReader r(v, "ViewStatsEntry");
  ViewStatsEntry e;
  r.field("date", e.date);
  r.field("subscriberCount", e.subscriber_count);
  r.field("subscriberCountDelta", e.subscriber_count_delta);
  r.field("viewCount", e.view_count);
  r.field("viewCountDelta", e.view_count_delta);
  r.field("videoCount", e.video_count);
  r.field("videoCountDelta", e.video_count_delta);
  r.field("isToday", e.is_today);
  return r.finish(std::move(e));
}

json ViewStatsEntry::to_json() const {
  // An absent member becomes JSON null, so the output always carries all eight keys.
  auto opt = [](const auto& v) { return v ? json(*v) : json(nullptr); };
  return {{"date", opt(date)},
          {"subscriberCount", opt(subscriber_count)},
          {"subscriberCountDelta", opt(subscriber_count_delta)},
          {"viewCount", opt(view_count)},
          {"viewCountDelta", opt(view_count_delta)},
          {"videoCount", opt(video_count)},
          {"videoCountDelta", opt(video_count_delta)},
          {"isToday", opt(is_today)}};
}

core::Result<ViewStatsResponse> ViewStatsResponse::decode(const json& v) {
  core::RecordReader r(v, "ViewStatsResponse");
  ViewStatsResponse res;
  r.field("data", res.data);
  return r.finish(std::move(res));
}

std::string viewstats_error_message(uint16_t status, std::string_view body) {
  // A readable error member in the body wins over the status, even for 401 and 429.
  if (auto text = core::error_member_text(body)) return *text;
  if (status == 401) return core::kSessionExpiredText;
  if (status == 429) return "Rate limited - please try again later";
  return fmt::format("ViewStats API error ({}): {}", core::http_status_text(status), body);
}

std::string viewstats_url(std::string_view channel_name) {
  return core::backend_url("/api/viewstats/channel-stats-alltime?channelName=" + core::percent_encode(channel_name));
}

core::Result<std::vector<ViewStatsEntry>> get_viewstats_all_time(const std::string& channel_name,
                                                                 const std::string& auth_token) {
  // Only a name that is blank after trimming is refused; the untrimmed name is what goes into the
  // address.
  if (core::trim_white_space(channel_name).empty()) return core::err("Channel name is required");
  QV_TRY(answer, core::backend_get(viewstats_url(channel_name), auth_token).context("ViewStats request failed"));
  if (!answer.success()) return core::err(viewstats_error_message(answer.status, answer.error_body()));
  QV_TRY(reply, core::read_backend_record<ViewStatsResponse>(answer).context("Failed to parse ViewStats response"));
  // A reply without "data" gives an empty list rather than an error.
  return reply.data.value_or(std::vector<ViewStatsEntry>{});
}

}  // namespace commands
