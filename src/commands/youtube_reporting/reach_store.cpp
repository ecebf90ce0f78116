/*
 * Sets up and downloads YouTube Reporting reach data for every channel stored in my_channels, and
 * answers status and per-video questions from the stored rows. Setup adds the needed columns and
 * the shorts_reach_data table, creates a reach report job for each channel that has none, and
 * stores its id. Download handles each channel with a job id: it refreshes the channel's access
 * token, lists the job's reports, fetches the newest one and stores its rows together with the
 * download mark in one transaction. Each step opens its own connection through open_database. A
 * failure for one channel is recorded or logged, and the loop moves on to the next channel.
 */
#include "commands/youtube_reporting/reach_store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/youtube_oauth/oauth_common.hpp"
#include "commands/youtube_oauth/token_refresh.hpp"
#include "commands/youtube_reporting/reporting_client.hpp"
#include "core/json_answer.hpp"
#include "core/db_pool.hpp"
#include "core/log.hpp"
#include "core/secret_key_store.hpp"
#include "core/sqlite.hpp"

namespace commands::youtube_reporting {

namespace {
using youtube_oauth::OAuthCredentials;

constexpr const char* kBanner = "[YouTube Reporting] ========================================";
// Shared by the status query and by the prepare check in youtube_reporting_get_channel_status.
constexpr const char* kStatusSql = "SELECT reporting_job_id, last_report_download FROM my_channels WHERE id = ?";
// Picks the row with the greatest report_date, compared as stored text.
constexpr const char* kLatestReachSql =
    "SELECT channel_id, video_id, shorts_feed_impressions, engaged_views, report_date FROM shorts_reach_data "
    "WHERE channel_id = ? AND video_id = ? ORDER BY report_date DESC LIMIT 1";

// "abc" becomes Some("abc"), and an empty optional becomes None; used only in log lines.
std::string some_or_none(const std::optional<std::string>& v) {
  return v ? fmt::format("Some(\"{}\")", *v) : "None";
}

core::Result<core::SqliteConnection> open_database() {
  QV_TRY(path, core::db_file_path());
  QV_TRY(conn, core::SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
      .context("Failed to open database"));
  // A locked database is waited on for up to 5000 ms before a statement fails as busy.
  sqlite3_busy_timeout(conn.handle(), 5000);
  return conn;
}

struct ChannelRow {
  std::string id, name, refresh_token;  // refresh token as stored (protected or, in older files, plain)
  std::optional<std::string> job_id;
};

// Rows whose id, name or refresh token is not text are skipped; a stepping error ends the list.
core::Result<std::vector<ChannelRow>> read_channels(const core::SqliteConnection& conn, const char* sql) {
  QV_TRY(stmt, conn.prepare(sql).context("Failed to prepare statement"));
  std::vector<ChannelRow> rows;
  while (true) {
    auto more = stmt.step();
    // A stepping error and the end of the rows both stop the loop, and the rows read so far are
    // returned as success.
    if (!more.ok() || !*more) break;
    auto row = core::read_row<std::string, std::string, std::string, std::optional<std::string>>(stmt);
    if (!row.ok()) continue;
    auto& [id, name, token, job] = *row;
    rows.push_back({std::move(id), std::move(name), std::move(token), std::move(job)});
  }
  return rows;
}

// The stored token is protected at rest; the refresh wants it plain. The refresh's own failures
// already read "Token refresh failed: ...".
core::Result<std::string> fresh_access_token(const core::HttpClient& client, const OAuthCredentials& creds,
                                             const ChannelRow& row) {
  // A token that cannot be revealed fails under the same "Token refresh failed" prefix as a
  // refused refresh.
  QV_TRY(plain, core::secret::reveal_secret(row.refresh_token).context("Token refresh failed"));
  return youtube_oauth::refresh_access_token(client, creds, plain);
}

std::string refresh_error_text(const std::string& e) {
  const std::string prefix = "Token refresh failed: ";
  // Adds the prefix only when it is missing. "x" becomes "Token refresh failed: x", and text that
  // already starts with the prefix stays as it is.
  return e.rfind(prefix, 0) == 0 ? e : prefix + e;
}

bool scope_missing(const std::string& e) {
  // A plain substring test on the error text: any message containing "403", "insufficient" or
  // "scope" counts as a missing scope.
  return e.find("403") != std::string::npos || e.find("insufficient") != std::string::npos ||
         e.find("scope") != std::string::npos;
}

void store_job_id(const std::string& channel_id, const std::string& job_id) {
  // Failures here are only logged; the caller still reports the job as created.
  auto conn = open_database();
  if (!conn.ok()) {
    core::diag("[YouTube Reporting] Failed to store job ID: {}", conn.error());
    return;
  }
  if (auto r = conn->execute("UPDATE my_channels SET reporting_job_id = ? WHERE id = ?", {job_id, channel_id}); !r.ok())
    core::diag("[YouTube Reporting] Failed to store job ID: {}", r.error());
}

// All of a channel's rows and its download mark in one transaction: all or nothing.
core::Status store_report(const std::string& channel_id, const std::vector<VideoReachRecord>& records) {
  QV_TRY(conn, open_database());
  // BEGIN IMMEDIATE takes SQLite's write lock at the start, so the transaction cannot fail later
  // while upgrading from a read lock.
  QV_TRY_VOID(conn.execute("BEGIN IMMEDIATE"));
  auto write = [&]() -> core::Status {
    QV_TRY(insert, conn.prepare("INSERT OR REPLACE INTO shorts_reach_data (channel_id, video_id, "
                                "shorts_feed_impressions, engaged_views, report_date, created_at) "
                                "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"));
    for (const auto& r : records) {
      // The table's primary key is (channel_id, video_id, report_date), so INSERT OR REPLACE
      // overwrites an earlier row for the same video and date.
      QV_TRY_VOID(insert.bind_all({r.channel_id, r.video_id, r.shorts_feed_impressions, r.engaged_views, r.report_date}));
      QV_TRY_VOID(insert.step());
      // Resetting lets the one prepared statement be bound again for the next record.
      insert.reset();
    }
    QV_TRY_VOID(conn.execute("UPDATE my_channels SET last_report_download = CURRENT_TIMESTAMP WHERE id = ?",
                             {channel_id}));
    // COMMIT sits inside the lambda so that its own failure also leads to the rollback below.
    QV_TRY_VOID(conn.execute("COMMIT"));
    return {};
  };
  auto done = write();
  // The rollback's result is ignored, and the first error is the one returned.
  if (!done.ok()) (void)conn.execute("ROLLBACK");
  return done;
}
}  // namespace

core::json ReportingSetupResult::to_json() const {
  return {{"channel_id", channel_id},
          {"channel_name", channel_name},
          {"job_id", core::value_or_null(job_id)},
          {"status", status},
          {"error", core::value_or_null(error)}};
}

core::json ChannelReportingStatus::to_json() const {
  return {{"channel_id", channel_id},
          {"has_job", has_job},
          {"job_id", core::value_or_null(job_id)},
          {"last_download", core::value_or_null(last_download)},
          {"videos_with_data", videos_with_data}};
}

// Picks the report with the greatest create_time compared as text, treating a missing time as "".
// On a tie the earlier report is kept, and an empty list gives nullptr.
const Report* latest_report(const std::vector<Report>& reports) {
  const Report* best = nullptr;
  for (const auto& r : reports)
    if (!best || r.create_time.value_or("") > best->create_time.value_or("")) best = &r;
  return best;
}

core::Result<std::vector<ReportingSetupResult>> youtube_reporting_setup_all_channels(
    const std::optional<std::string>& client_id, const std::optional<std::string>& client_secret) {
  QV_TRY(creds, youtube_oauth::require_oauth_credentials(client_id, client_secret));
  std::vector<ChannelRow> channels;
  {
    // The connection lives only in this block, so it is closed before any HTTP work starts.
    QV_TRY(conn, open_database());
    (void)conn.execute("ALTER TABLE my_channels ADD COLUMN reporting_job_id TEXT");
    QV_TRY_VOID(conn.execute(
                        "CREATE TABLE IF NOT EXISTS shorts_reach_data (channel_id TEXT NOT NULL, video_id TEXT NOT NULL, "
                        "shorts_feed_impressions INTEGER NOT NULL, engaged_views INTEGER NOT NULL, "
                        "report_date TEXT NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
                        "PRIMARY KEY (channel_id, video_id, report_date))")
                    .context("Failed to create shorts_reach_data table"));
    (void)conn.execute("ALTER TABLE my_channels ADD COLUMN last_report_download TEXT");
    QV_TRY(rows, read_channels(conn, "SELECT id, name, refresh_token, reporting_job_id FROM my_channels"));
    channels = std::move(rows);
  }
  core::diag("[YouTube Reporting] Found {} connected channels", channels.size());
  QV_TRY(http, ReportingHttp::create());

  std::vector<ReportingSetupResult> results;
  for (const auto& ch : channels) {
    core::diag("");
    core::diag("[YouTube Reporting] Processing channel: {} ({})", ch.name, ch.id);
    // A channel that already has a job is reported as "existing" without a token refresh or any
    // request.
    if (ch.job_id && !ch.job_id->empty()) {
      core::diag("[YouTube Reporting] Channel already has job ID: {}", *ch.job_id);
      results.push_back({ch.id, ch.name, ch.job_id, "existing", std::nullopt});
      continue;
    }
    auto token = fresh_access_token(http.client(), creds, ch);
    if (!token.ok()) {
      core::diag("[YouTube Reporting] Failed to refresh token for {}: {}", ch.name, token.error());
      results.push_back({ch.id, ch.name, std::nullopt, "error", refresh_error_text(token.error())});
      continue;
    }
    auto job = create_reach_report_job(http, *token, ch.name);
    if (!job.ok()) {
      core::diag("[YouTube Reporting] Failed to create job for {}: {}", ch.name, job.error());
      // Errors that look scope-related are replaced with a re-authentication hint; all others are
      // passed on verbatim.
      std::string text =
          scope_missing(job.error()) ? "Missing youtubereporting scope. Please re-authenticate this channel." : job.error();
      results.push_back({ch.id, ch.name, std::nullopt, "error", text});
      continue;
    }
    core::diag("[YouTube Reporting] Created job for {}: {}", ch.name, job->id);
    // The job id is written before "created" is reported, but a failed write still reports
    // "created".
    store_job_id(ch.id, job->id);
    results.push_back({ch.id, ch.name, job->id, "created", std::nullopt});
  }

  core::diag("");
  core::diag(kBanner);
  core::diag("[YouTube Reporting] SETUP COMPLETE");
  // Logs one summary line per channel, with the job id shown as Some("...") or None.
  for (const auto& r : results)
    core::diag("  {} ({}): {} - {}", r.channel_name, r.channel_id, r.status, some_or_none(r.job_id));
  core::diag(kBanner);
  core::diag("");
  return results;
}

core::Result<ReachDownloads> youtube_reporting_download_all_reports(const std::optional<std::string>& client_id,
                                                                    const std::optional<std::string>& client_secret) {
  QV_TRY(creds, youtube_oauth::require_oauth_credentials(client_id, client_secret));
  std::vector<ChannelRow> channels;
  {
    QV_TRY(conn, open_database());
    // Only channels with a non-empty job id are read, so value_or("") below never supplies the
    // fallback.
    QV_TRY(rows, read_channels(conn, "SELECT id, name, refresh_token, reporting_job_id FROM my_channels WHERE "
                                     "reporting_job_id IS NOT NULL AND reporting_job_id != ''"));
    channels = std::move(rows);
  }
  core::diag("[YouTube Reporting] Found {} channels with reporting jobs", channels.size());
  QV_TRY(http, ReportingHttp::create());

  ReachDownloads out;
  for (const auto& ch : channels) {
    const std::string job_id = ch.job_id.value_or("");
    core::diag("");
    core::diag("[YouTube Reporting] Processing reports for: {} (job: {})", ch.name, job_id);
    auto token = fresh_access_token(http.client(), creds, ch);
    if (!token.ok()) {
      core::diag("[YouTube Reporting] Failed to refresh token for {}: {}", ch.name, token.error());
      continue;
    }
    auto reports = list_job_reports(http, *token, job_id);
    if (!reports.ok()) {
      core::diag("[YouTube Reporting] Failed to list reports for {}: {}", ch.name, reports.error());
      continue;
    }
    const Report* latest = latest_report(*reports);
    if (!latest) {
      core::diag("[YouTube Reporting] No reports available yet for {}", ch.name);
      continue;
    }
    core::diag("[YouTube Reporting] Latest report: {} (created: {})", latest->id, some_or_none(latest->create_time));
    if (!latest->download_url) {
      core::diag("[YouTube Reporting] No download URL for latest report of {}", ch.name);
      continue;
    }
    // The download yields rows already tagged with this channel's id.
    auto records = download_reach_report(http, *token, *latest->download_url, ch.id);
    if (!records.ok()) {
      core::diag("[YouTube Reporting] Failed to download report for {}: {}", ch.name, records.error());
      continue;
    }
    // A failed store rolls back every row of this channel, and the channel is then left out of the
    // result.
    if (auto stored = store_report(ch.id, *records); !stored.ok()) {
      core::diag("[YouTube Reporting] Failed to store records for {}: {}", ch.name, stored.error());
      continue;
    }
    core::diag("[YouTube Reporting] Stored {} records for {}", records->size(), ch.name);
    // Only channels whose rows were stored appear in the result.
    out.emplace_back(ch.id, std::move(records).value());
  }

  core::diag("");
  core::diag(kBanner);
  core::diag("[YouTube Reporting] DOWNLOAD COMPLETE - {} channels processed", out.size());
  core::diag(kBanner);
  core::diag("");
  return out;
}

// Both columns may be NULL, so each is read as an optional.
core::RowRead<ReportingState> query_reporting_state(const core::SqliteConnection& conn, const std::string& channel_id) {
  return core::query_row_as<ReportingState, std::optional<std::string>, std::optional<std::string>>(
      conn, kStatusSql, {channel_id},
      [](auto job, auto last) { return ReportingState{std::move(job), std::move(last)}; });
}

core::RowRead<int64_t> query_reach_video_count(const core::SqliteConnection& conn, const std::string& channel_id) {
  // Counts distinct videos, so several report dates for one video count once.
  return core::query_single_value<int64_t>(
      conn, "SELECT COUNT(DISTINCT video_id) FROM shorts_reach_data WHERE channel_id = ?", {channel_id});
}

core::RowRead<LatestReachRow> query_latest_reach_row(const core::SqliteConnection& conn, const std::string& channel_id,
                                                     const std::string& video_id) {
  return core::query_row_as<LatestReachRow, std::string, std::string, int64_t, int64_t, std::string>(
      conn, kLatestReachSql, {channel_id, video_id},
      [](std::string c, std::string v, int64_t imp, int64_t eng, std::string date) {
        return LatestReachRow{std::move(c), std::move(v), imp, eng, std::move(date)};
      });
}


core::Result<ChannelReportingStatus> youtube_reporting_get_channel_status(const std::string& channel_id) {
  QV_TRY(conn, open_database());
  // The statement is prepared once and discarded, so a missing table or column fails with "Failed
  // to prepare statement" instead of a row-read error.
  QV_TRY_VOID(conn.prepare(kStatusSql).context("Failed to prepare statement"));
  QV_TRY(state, query_reporting_state(conn, channel_id).context("Channel not found"));
  // No row for this id is an error, not an empty status.
  if (!state) return core::err("Channel not found: no rows returned");
  ChannelReportingStatus out;
  out.channel_id = channel_id;
  out.job_id = (state)->reporting_job_id;
  out.has_job = out.job_id && !out.job_id->empty();
  out.last_download = (state)->last_report_download;
  auto count = query_reach_video_count(conn, channel_id);
  // A failed count, or one with no value, gives 0.
  out.videos_with_data = count.ok() && *count ? **count : 0;
  return out;
}

core::Result<std::optional<VideoReachRecord>> youtube_reporting_get_video_reach(const std::string& channel_id,
                                                                                const std::string& video_id) {
  QV_TRY(conn, open_database());
  QV_TRY_VOID(conn.prepare(kLatestReachSql).context("Failed to prepare statement"));
  QV_TRY(row, query_latest_reach_row(conn, channel_id, video_id).context("Database error"));
  if (!row) {
    core::diag("[YouTube Reporting] No reach data found for video {}", video_id);
    return std::optional<VideoReachRecord>{};
  }
  const auto& r = *row;
  // STW is engaged views as a percentage of impressions: 250 engaged of 1000 impressions gives
  // 25.00. Zero impressions give 0 instead of dividing by zero, and the figure is only logged.
  double stw = r.shorts_feed_impressions > 0
                   ? static_cast<double>(r.engaged_views) / static_cast<double>(r.shorts_feed_impressions) * 100.0
                   : 0.0;
  core::diag("[YouTube Reporting] Found reach data for {}: impressions={}, engaged={}, STW={:.2f}%", video_id,
             r.shorts_feed_impressions, r.engaged_views, stw);
  return std::optional<VideoReachRecord>{
      VideoReachRecord{r.channel_id, r.video_id, r.shorts_feed_impressions, r.engaged_views, r.report_date}};
}

}  // namespace commands::youtube_reporting
