#pragma once
// Reach data for all connected channels: reach jobs set up, newest reports stored in
// `shorts_reach_data`, a channel's reporting status and a video's latest reach row. Each step opens
// its own connection to the database file and closes it before any network request.
#include <map>
#include <optional>
#include <string>
#include <vector>


#include "core/json.hpp"
#include "commands/youtube_reporting/reporting_records.hpp"
#include "core/result.hpp"
#include "core/row_read.hpp"
#include "core/sqlite.hpp"

namespace commands::youtube_reporting {

struct ReportingSetupResult {
  std::string channel_id, channel_name;
  std::optional<std::string> job_id;
  std::string status;  // "created", "existing", "error"
  std::optional<std::string> error;
  core::json to_json() const;
};

struct ChannelReportingStatus {
  std::string channel_id;
  bool has_job = false;
  std::optional<std::string> job_id, last_download;
  int64_t videos_with_data = 0;
  core::json to_json() const;
};

using ReachDownloads = std::vector<std::pair<std::string, std::vector<VideoReachRecord>>>;

core::Result<std::vector<ReportingSetupResult>> youtube_reporting_setup_all_channels(
    const std::optional<std::string>& client_id, const std::optional<std::string>& client_secret);
core::Result<ReachDownloads> youtube_reporting_download_all_reports(const std::optional<std::string>& client_id,
                                                                    const std::optional<std::string>& client_secret);
core::Result<ChannelReportingStatus> youtube_reporting_get_channel_status(const std::string& channel_id);
core::Result<std::optional<VideoReachRecord>> youtube_reporting_get_video_reach(const std::string& channel_id,
                                                                                const std::string& video_id);

// A channel's reporting columns in `my_channels` (added at run time by the setup).
struct ReportingState {
  std::optional<std::string> reporting_job_id;
  std::optional<std::string> last_report_download;
};

// A video's newest row in `shorts_reach_data`.
struct LatestReachRow {
  std::string channel_id;
  std::string video_id;
  int64_t shorts_feed_impressions = 0;
  int64_t engaged_views = 0;
  std::string report_date;
};

// Single-row reads: nothing for an unknown channel or video; the count always has a row.
core::RowRead<ReportingState> query_reporting_state(const core::SqliteConnection& conn, const std::string& channel_id);
core::RowRead<int64_t> query_reach_video_count(const core::SqliteConnection& conn, const std::string& channel_id);
core::RowRead<LatestReachRow> query_latest_reach_row(const core::SqliteConnection& conn, const std::string& channel_id,
                                                     const std::string& video_id);

// The newest report by create time (texts compared byte by byte, a missing one as ""), the API's
// order kept among equals; nullptr for an empty list.
const Report* latest_report(const std::vector<Report>& reports);

}  // namespace commands::youtube_reporting
