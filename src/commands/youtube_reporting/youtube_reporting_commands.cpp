/*
 * Registers eight async reporting commands. Each one reads its named arguments, fails the call if
 * a read fails, hands off to the client or store functions, and turns the result into JSON. The
 * first four take an access token and build their own ReportingHttp per call, so each call picks
 * up the time-outs set at that moment. The others work across stored channels with optional client
 * credentials, or read a channel's or video's stored data.
 */
#include "commands/registry.hpp"
#include "commands/youtube_reporting/reach_store.hpp"
#include "commands/youtube_reporting/reporting_client.hpp"
#include "core/json_answer.hpp"

namespace commands {

using namespace youtube_reporting;
using OptText = std::optional<std::string>;

void register_youtube_reporting_commands(std::vector<CommandRow>& rows) {
  // Returns the created job, or the existing reach job when the API answers 409.
  rows.push_back({"youtube_reporting_create_job", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(access_token, args.get<std::string>("accessToken"));
                    QV_TRY(channel_name, args.get<std::string>("channelName"));
                    QV_TRY(http, ReportingHttp::create());
                    QV_TRY(job, create_reach_report_job(http, access_token, channel_name));
                    return job.to_json();
                  }});
  rows.push_back({"youtube_reporting_list_jobs", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(access_token, args.get<std::string>("accessToken"));
                    QV_TRY(http, ReportingHttp::create());
                    QV_TRY(jobs, list_reporting_jobs(http, access_token));
                    return core::to_json_array(jobs);
                  }});
  rows.push_back({"youtube_reporting_list_reports", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(access_token, args.get<std::string>("accessToken"));
                    QV_TRY(job_id, args.get<std::string>("jobId"));
                    QV_TRY(http, ReportingHttp::create());
                    QV_TRY(reports, list_job_reports(http, access_token, job_id));
                    return core::to_json_array(reports);
                  }});
  // The download URL goes through the address check before the token is sent, and the parsed
  // records are tagged with channelId.
  rows.push_back({"youtube_reporting_download_report", CommandMode::Async,
                  [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(access_token, args.get<std::string>("accessToken"));
                    QV_TRY(download_url, args.get<std::string>("downloadUrl"));
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    QV_TRY(http, ReportingHttp::create());
                    QV_TRY(records, download_reach_report(http, access_token, download_url, channel_id));
                    return core::to_json_array(records);
                  }});
  rows.push_back({"youtube_reporting_setup_all_channels", CommandMode::Async,
                  [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    // clientId and clientSecret are read as optional texts and passed on as they
                    // are.
                    QV_TRY(client_id, args.get<OptText>("clientId"));
                    QV_TRY(client_secret, args.get<OptText>("clientSecret"));
                    QV_TRY(results, youtube_reporting_setup_all_channels(client_id, client_secret));
                    return core::to_json_array(results);
                  }});
  rows.push_back({"youtube_reporting_download_all_reports", CommandMode::Async,
                  [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(client_id, args.get<OptText>("clientId"));
                    QV_TRY(client_secret, args.get<OptText>("clientSecret"));
                    QV_TRY(downloads, youtube_reporting_download_all_reports(client_id, client_secret));
                    // Turns the per-channel pairs into one object keyed by channel id; if a
                    // channel id appeared twice, the later list would replace the earlier one.
                    json out = json::object();
                    for (const auto& [channel_id, records] : downloads) out[channel_id] = core::to_json_array(records);
                    return out;
                  }});
  rows.push_back({"youtube_reporting_get_channel_status", CommandMode::Async,
                  [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    QV_TRY(status, youtube_reporting_get_channel_status(channel_id));
                    return status.to_json();
                  }});
  rows.push_back({"youtube_reporting_get_video_reach", CommandMode::Async,
                  [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    QV_TRY(video_id, args.get<std::string>("videoId"));
                    QV_TRY(reach, youtube_reporting_get_video_reach(channel_id, video_id));
                    // An unknown channel or video answers JSON null rather than an error.
                    return reach ? reach->to_json() : json(nullptr);
                  }});
}

}  // namespace commands
