// The rows of the ten channel analytics commands.
#include <array>
#include <functional>
#include <vector>

#include "commands/registry.hpp"
#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/json_answer.hpp"
#include "core/side_by_side.hpp"

namespace commands {

namespace {

using analytics::ReportRange;

// All four arguments are required, and the first one missing ends the command with its error. They
// fill ReportRange in this order: token, channel, start date, end date.
core::Result<ReportRange> read_range(const CommandArgs& args) {
  ReportRange r;
  QV_TRY(token, args.get<std::string>("accessToken"));
  QV_TRY(channel, args.get<std::string>("channelId"));
  QV_TRY(start, args.get<std::string>("startDate"));
  QV_TRY(end, args.get<std::string>("endDate"));
  return ReportRange{std::move(token), std::move(channel), std::move(start), std::move(end)};
}

template <class T>
core::Result<json> answer_list(core::Result<std::vector<T>> r) {
  if (!r.ok()) return std::move(r).take_error();
  return core::to_json_array(*r);
}

template <class T>
core::Result<json> answer_record(core::Result<T> r) {
  if (!r.ok()) return std::move(r).take_error();
  return r->to_json();
}

// A command over a channel report range.
template <class F>
CommandRow range_row(const char* name, F run) {
  // Each range command runs in Async mode and reads the four range arguments before calling run.
  // run still receives the arguments, so it can read extra ones such as videoId.
  return {name, CommandMode::Async, [run](const CommandCall& call) -> core::Result<json> {
            CommandArgs args(call);
            QV_TRY(range, read_range(args));
            return run(range, args);
          }};
}

// The five reports the My Channels page shows for a channel and range, asked side by side in one call
// (in serve mode the page's calls share a handful of browser connections, so five calls per channel
// queue). Each part is what its own command answers: {"ok": answer} or {"error": text}, in this order.
core::Result<json> channel_reports(const ReportRange& r) {
  using Part = std::function<core::Result<json>()>;
  const std::array<std::pair<const char*, Part>, 5> parts = {{
      {"analytics", [&r] { return answer_record(analytics::fetch_channel_analytics(r, true)); }},
      {"timeseries", [&r] { return answer_list(analytics::fetch_time_series(r)); }},
      {"topvideos", [&r] { return answer_list(analytics::fetch_top_videos(r)); }},
      {"countries", [&r] { return answer_list(analytics::fetch_audience_countries(r)); }},
      {"traffic", [&r] { return answer_list(analytics::fetch_traffic_sources(r)); }},
  }};
  // Each slot is preset to an error so that the vector exists before the parts run, and part i
  // writes only slot i.
  std::vector<core::Result<json>> answers(parts.size(), core::err("not asked"));
  core::side_by_side(parts.size(), [&](size_t i) { answers[i] = parts[i].second(); });
  json out = json::object();
  for (size_t i = 0; i < parts.size(); ++i)
    out[parts[i].first] = answers[i].ok() ? json{{"ok", std::move(*answers[i])}} : json{{"error", answers[i].error()}};
  return out;
}

}  // namespace

// Adds eleven rows: ten are built by range_row, and youtube_get_realtime is built by hand. The two
// video commands additionally require videoId.
void register_youtube_analytics_commands(std::vector<CommandRow>& rows) {
  rows.push_back(range_row("youtube_get_analytics", [](const ReportRange& r, const CommandArgs&) {
    return answer_record(analytics::fetch_channel_analytics(r, true));
  }));
  rows.push_back(range_row("youtube_get_time_series", [](const ReportRange& r, const CommandArgs&) {
    return answer_list(analytics::fetch_time_series(r));
  }));
  rows.push_back(range_row("youtube_get_top_videos", [](const ReportRange& r, const CommandArgs&) {
    return answer_list(analytics::fetch_top_videos(r));
  }));
  rows.push_back(range_row("youtube_get_audience_countries", [](const ReportRange& r, const CommandArgs&) {
    return answer_list(analytics::fetch_audience_countries(r));
  }));
  rows.push_back(range_row("youtube_get_traffic_sources", [](const ReportRange& r, const CommandArgs&) {
    return answer_list(analytics::fetch_traffic_sources(r));
  }));
  rows.push_back(range_row("youtube_get_channel_reports",
                           [](const ReportRange& r, const CommandArgs&) { return channel_reports(r); }));
  rows.push_back(range_row("youtube_get_age_demographics", [](const ReportRange& r, const CommandArgs&) {
    return answer_list(analytics::fetch_age_demographics(r));
  }));
  // Built by hand because realtime reads only the token and the channel id, so no start or end
  // date is required.
  rows.push_back({"youtube_get_realtime", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(token, args.get<std::string>("accessToken"));
                    QV_TRY(channel, args.get<std::string>("channelId"));
                    return answer_record(analytics::fetch_realtime(token, channel));
                  }});
  rows.push_back(range_row("youtube_get_video_detailed_stats",
                           [](const ReportRange& r, const CommandArgs& args) -> core::Result<json> {
                             QV_TRY(video, args.get<std::string>("videoId"));
                             return answer_record(analytics::fetch_video_detailed_stats(r, video));
                           }));
  rows.push_back(range_row("youtube_diagnose_age_demographics", [](const ReportRange& r, const CommandArgs&) {
    // The diagnosis result is wrapped as JSON and always returned as a success at this level.
    return core::Result<json>(json(analytics::diagnose_age_demographics(r)));
  }));
  rows.push_back(range_row("youtube_diagnostic_video_dump",
                           [](const ReportRange& r, const CommandArgs& args) -> core::Result<json> {
                             QV_TRY(video, args.get<std::string>("videoId"));
                             // The dump text is returned as a single JSON string.
                             return json(analytics::build_video_diagnostic_dump(r, video));
                           }));
}

}  // namespace commands
