// Traffic sources: the channel's views by traffic source type, with readable names and shares.
#include <utility>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"

namespace commands::analytics {

// Turns the channel's views-by-traffic-source report into labelled stats. fetch_traffic_sources
// asks for the report, sorted by descending views, through fetch_list_report. traffic_source_stats
// sums the view cells and gives each row its share of that total, naming each type through
// traffic_source_label's table. to_json then shapes each stat for the caller.
json TrafficSourceStat::to_json() const {
  json o = json::object();
  o["source_type"] = source_type;
  o["display_name"] = display_name;
  o["views"] = views;
  o["percentage"] = percentage;
  return o;
}

std::string traffic_source_label(const std::string& key) {
  static constexpr std::pair<const char*, const char*> labels[] = {
      {"YT_SEARCH", "YouTube Search"},
      {"RELATED_VIDEO", "Suggested Videos"},
      {"EXT_URL", "External"},
      {"NO_LINK_OTHER", "Direct or Unknown"},
      {"YT_OTHER_PAGE", "Browse Features"},
      {"YT_PLAYLIST_PAGE", "Playlists"},
      {"YT_CHANNEL", "Channel Pages"},
      {"SUBSCRIBER", "Subscribers"},
      {"NOTIFICATION", "Notifications"},
      {"END_SCREEN", "End Screens"},
      {"ANNOTATION", "Cards and Annotations"},
      {"CAMPAIGN_CARD", "Campaign Cards"},
      {"HASHTAGS", "Hashtags"},
      {"SHORTS", "Shorts"},
      {"LIVE_REDIRECT", "Live Redirect"},
      {"PROMOTED", "Ads"},
      {"VIDEO_REMIXES", "Remixes"},
  };
  return label_or_key(labels, key);
}

std::vector<TrafficSourceStat> traffic_source_stats(const std::vector<Row>& rows) {
  int64_t total = 0;
  // The total counts every row with at least two cells, including rows whose type is not text.
  // Those rows are dropped below, so the shares of the kept rows can sum to less than 100.
  for (const auto& row : rows)
    if (row.size() >= 2) total += integer_cell(row, 1);
  std::vector<TrafficSourceStat> out;
  for (const auto& row : rows) {
    auto type = text_cell(row, 0);
    // A row without a text type produces no stat.
    if (!type) continue;
    TrafficSourceStat s;
    s.display_name = traffic_source_label(*type);
    s.source_type = std::move(*type);
    s.views = integer_cell(row, 1);
    // For example, views of 300 and 100 give 75% and 25%. When the total is zero, every share is 0
    // instead of a division by zero.
    s.percentage = total > 0 ? static_cast<double>(s.views) / static_cast<double>(total) * 100.0 : 0.0;
    out.push_back(std::move(s));
  }
  return out;
}

core::Result<std::vector<TrafficSourceStat>> fetch_traffic_sources(const ReportRange& range) {
  const ListReport list{"[YouTube Traffic]", "Traffic sources", "traffic sources"};
  log_list_start(list, range);
  QV_TRY(fetched, fetch_list_report(
                      list, range, {{"metrics", "views"}, {"dimensions", "insightTrafficSourceType"}, {"sort", "-views"}}));
  auto out = traffic_source_stats(fetched.second.rows);
  log_list_end(list, out.size(), "traffic sources");
  return out;
}

}  // namespace commands::analytics
