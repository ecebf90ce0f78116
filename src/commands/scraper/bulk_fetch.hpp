#pragma once
// One bulk request: each id in the order given (duplicates too), a success or a failure entry for
// each, and a fixed pause after every id, the last one included.
#include "core/json.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/scraper/transcript_records.hpp"
#include "core/result.hpp"

namespace commands {

// How a bulk request waits between ids. Tests pass their own to record the pauses instead of sleeping.
using BulkWait = std::function<void(std::chrono::milliseconds)>;
inline void sleep_between_ids(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

template <class Record>
struct BulkOutcome {
  std::vector<Record> successful;
  std::vector<TranscriptFailure> failed;

  core::json to_json() const {
    core::json j = core::json::object();
    j["successful"] = to_json_array(successful);
    j["failed"] = to_json_array(failed);
    return j;
  }
};

template <class Record, class Fetch>
BulkOutcome<Record> fetch_each(const std::vector<std::string>& ids, Fetch&& fetch, std::chrono::milliseconds pause,
                               const BulkWait& wait) {
  BulkOutcome<Record> out;
  for (const auto& id : ids) {
    core::Result<Record> r = fetch(id);
    if (r.ok()) out.successful.push_back(std::move(r).value());
    else out.failed.push_back({id, r.error()});
    wait(pause);
  }
  return out;
}

}  // namespace commands
