#pragma once
// One bulk request: each id in the order given (duplicates too), a success or a failure entry for
// each, and a fixed pause after every id that reached YouTube, the last one included. An id that is
// not a video id is refused before any request, so it costs no pause.
#include "core/json.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/scraper/transcript_records.hpp"
#include "commands/ytdlp/youtube_addresses.hpp"
#include "core/result.hpp"

namespace commands {

// The page sends batches of ten; a bound well above that keeps one call from holding a worker for
// hours on a caller's list.
inline constexpr size_t kBulkMaxIds = 50;

// How a bulk request waits between ids. Tests pass their own to record the pauses instead of sleeping.
using BulkWait = std::function<void(std::chrono::milliseconds)>;
inline void sleep_between_ids(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

template <class Record>
struct BulkOutcome {
  std::vector<Record> successful;
  std::vector<TranscriptFailure> failed;

  core::json to_json() const {
    core::json j = core::json::object();
    j["successful"] = core::to_json_array(successful);
    j["failed"] = core::to_json_array(failed);
    return j;
  }
};

template <class Record, class Fetch>
core::Result<BulkOutcome<Record>> fetch_each(const std::vector<std::string>& ids, Fetch&& fetch,
                                             std::chrono::milliseconds pause, const BulkWait& wait) {
  if (ids.size() > kBulkMaxIds)
    return core::err("Too many video ids: at most " + std::to_string(kBulkMaxIds) + " per request, got " +
                     std::to_string(ids.size()));
  BulkOutcome<Record> out;
  for (const auto& id : ids) {
    if (auto checked = check_youtube_video_id(id); !checked.ok()) {
      out.failed.push_back({id, checked.error()});
      continue;
    }
    core::Result<Record> r = fetch(id);
    if (r.ok()) out.successful.push_back(std::move(r).value());
    else out.failed.push_back({id, r.error()});
    wait(pause);
  }
  return out;
}

}  // namespace commands
