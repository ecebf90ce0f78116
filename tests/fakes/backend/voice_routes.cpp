/*
 * Fakes the speech and voice-list relays and the Ai33 task relay. Speech answers build fake audio
 * from the voice id and text, and some special voice ids switch to other reply shapes. Ai33 tasks
 * live in a process-wide map under one mutex. A client creates a task, polls its status until it
 * is done, then fetches the audio from the address the status gives. The voice lists are static
 * JSON built once.
 */
#include "backend/voice_routes.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "backend/session.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"

using core::json;

namespace fakes::backend {

namespace {

// The "audio" is readable text, so a test can check which voice and text produced it.
std::string audio_of(const std::string& voice_id, const std::string& text) { return "MP3:" + voice_id + ":" + text; }

// One entry per code point of the UTF-8 text, 50 ms each.
json alignment_of(const std::string& text) {
  json chars = json::array(), starts = json::array(), ends = json::array();
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(text.substr(i, n));
    starts.push_back(0.05 * static_cast<double>(chars.size() - 1));
    ends.push_back(0.05 * static_cast<double>(chars.size()));
    i += n;
  }
  return {{"characters", chars}, {"character_start_times_seconds", starts}, {"character_end_times_seconds", ends}};
}

void tts(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("text") || !body.contains("voice_id")) {
    res.status = 422;
    res.set_content("text and voice_id are required", "text/plain");
    return;
  }
  const std::string voice = body["voice_id"], text = body["text"];
  const std::string audio = audio_of(voice, text);
  // Special voice ids choose the reply shape: raw bytes as audio/mpeg, raw bytes as text/plain,
  // raw bytes with an empty Content-Type, a 404, or a 1.5 s delay before the normal JSON reply.
  if (voice == "raw-voice") return res.set_content(audio, "audio/mpeg");
  if (voice == "plain-voice") return res.set_content(audio, "text/plain");
  if (voice == "bare-voice") {
    // An empty value: the HTTP library gives a body without any Content-Type one of "text/plain".
    res.set_header("Content-Type", "");
    res.body = audio;
    return;
  }
  if (voice == "missing-voice") {
    res.status = 404;
    return res.set_content("voice not found", "text/plain");
  }
  if (voice == "slow-voice") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // alignment and normalized_alignment are always identical here.
  json reply = {{"audio_base64", core::base64_encode(audio)},
                {"alignment", alignment_of(text)},
                {"normalized_alignment", alignment_of(text)}};
  res.set_content(reply.dump(), "application/json; charset=utf-8");
}

// ---- voice lists ----

const json& voices() {
  // A function-local static, so the list is built once and shared by every request. The entries
  // differ in which fields are present or null.
  static const json v = json::array({
      {{"voice_id", "21m00Tcm4TlvDq8ikWAM"},
       {"name", "Rachel"},
       {"labels", {{"accent", "american"}, {"gender", "female"}, {"age", "young"}}},
       {"description", "Calm narration"},
       {"preview_url", "https://storage.example/previews/rachel.mp3"},
       {"category", "premade"},
       {"settings", nullptr},
       {"samples", json::array()}},
      {{"voice_id", "pNInz6obpgDQGcFmaJgB"}, {"name", "Adam"}, {"labels", nullptr}, {"category", "premade"}},
      {{"voice_id", "custom-1"}, {"name", "My Clone"}, {"description", nullptr}, {"category", "cloned"}},
  });
  return v;
}

const json& shared_voices() {
  static const json v = [] {
    json out = json::array();
    out.push_back({{"voice_id", "shared-1"},
                   {"public_owner_id", "owner-1"},
                   {"name", "Narrator Nate"},
                   {"gender", "male"},
                   {"age", "middle_aged"},
                   {"language", "en"},
                   {"accent", "british"},
                   {"description", "Deep documentary voice"},
                   {"use_case", "narrative_story"},
                   {"category", "professional"},
                   {"preview_url", "https://storage.example/previews/nate.mp3"},
                   {"cloned_by_count", 1200},
                   {"free_users_allowed", true}});
    // This voice has no public_owner_id, and the next one has a null gender.
    out.push_back({{"voice_id", "shared-2"}, {"name", "No Owner"}, {"language", "de"}});
    out.push_back({{"voice_id", "shared-3"}, {"public_owner_id", "owner-3"}, {"name", "Élodie"}, {"gender", nullptr}});
    // Adds 27 generated voices, shared-4 to shared-30, for 30 in all. Odd numbers are female and
    // even numbers are male.
    for (int i = 4; i <= 30; ++i)
      out.push_back({{"voice_id", "shared-" + std::to_string(i)},
                     {"public_owner_id", "owner-" + std::to_string(i)},
                     {"name", "Voice " + std::to_string(i)},
                     {"gender", i % 2 ? "female" : "male"}});
    return out;
  }();
  return v;
}

void voice_list(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  res.set_content(json({{"voices", voices()}}).dump(), "application/json");
}

void one_voice(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  // Compares each voice_id with the id from the path. The first match is returned whole.
  for (const auto& v : voices())
    if (v["voice_id"] == req.matches[1].str()) return res.set_content(v.dump(), "application/json");
  res.status = 404;
  res.set_content(R"({"detail":{"status":"voice_not_found","message":"A voice with that id was not found."}})",
                  "application/json");
}

void shared_voice_page(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  // Pages count from 0 and hold 10 voices unless page_size says otherwise.
  const size_t page = req.has_param("page") ? std::stoul(req.get_param_value("page")) : 0;
  const size_t size = req.has_param("page_size") ? std::stoul(req.get_param_value("page_size")) : 10;
  const std::string search = req.get_param_value("search");
  json matching = json::array();
  for (const auto& v : shared_voices())
    if (search.empty() || v["name"].get<std::string>().find(search) != std::string::npos) matching.push_back(v);
  json voices_page = json::array();
  // Example with 30 matches and size 10: page 1 returns indices 10 to 19 with has_more true
  // because 20 < 30. Page 2 returns 20 to 29 with has_more false because 30 < 30 fails. A page
  // past the end is empty.
  for (size_t i = page * size; i < std::min(matching.size(), (page + 1) * size); ++i) voices_page.push_back(matching[i]);
  res.set_content(json({{"voices", voices_page}, {"has_more", (page + 1) * size < matching.size()}}).dump(),
                  "application/json");
}

// ---- Ai33 tasks ----

struct Task {
  // The bytes ai33_audio later serves for this task.
  std::string audio;
  // The number of status requests answered so far for this task.
  int polls = 0;
};

// This one mutex guards both tasks and next_task.
std::mutex tasks_mu;
std::map<std::string, Task> tasks;
int next_task = 1;

void ai33_create(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("text") || !body.contains("voice_id")) {
    res.status = 400;
    return res.set_content(R"({"error":"text and voice_id are required"})", "application/json");
  }
  std::lock_guard lock(tasks_mu);
  // Ids run task-1, task-2 and so on for the life of the process and are never reused.
  const std::string id = "task-" + std::to_string(next_task++);
  tasks[id] = Task{audio_of(body["voice_id"], body["text"]), 0};
  res.set_content(json({{"success", true}, {"task_id", id}, {"credits_used", 1}}).dump(), "application/json");
}

void ai33_status(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  const std::string id = req.matches[1];
  std::lock_guard lock(tasks_mu);
  auto it = tasks.find(id);
  if (it == tasks.end()) {
    res.status = 404;
    return res.set_content(R"({"error":"Task not found"})", "application/json");
  }
  json reply = {{"id", id}, {"status", "processing"}, {"metadata", nullptr}, {"error_message", nullptr}};
  // polls is raised on every status request. The first two report processing, and the third and
  // any later ones report done with an audio address.
  if (++it->second.polls > 2) {
    reply["status"] = "done";
    // The address is built from the request's Host header, so it points back at this server and
    // matches the audio route registered last.
    reply["metadata"] = {{"audio_url", "http://" + req.get_header_value("Host") + "/ai33/audio/" + id + ".mp3"},
                         {"duration", 1.5}};
  }
  res.set_content(reply.dump(), "application/json");
}

// This route checks no session token; the task id alone selects the audio.
void ai33_audio(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(tasks_mu);
  auto it = tasks.find(req.matches[1]);
  if (it == tasks.end()) {
    res.status = 404;
    return res.set_content("no such object", "text/plain");
  }
  res.set_content(it->second.audio, "audio/mpeg");
}

}  // namespace

void register_voice_routes(httplib::Server& server) {
  server.Post("/api/elevenlabs/tts", tts);
  server.Get("/api/elevenlabs/voices", voice_list);
  server.Get(R"(/api/elevenlabs/voices/(.+))", one_voice);
  server.Get("/api/elevenlabs/shared-voices", shared_voice_page);
  server.Post("/api/ai33/tts", ai33_create);
  server.Get(R"(/api/ai33/task/(.+))", ai33_status);
  // The capture takes the id without its ".mp3" suffix, matching the keys of tasks.
  server.Get(R"(/ai33/audio/(.+)\.mp3)", ai33_audio);
}

}  // namespace fakes::backend
