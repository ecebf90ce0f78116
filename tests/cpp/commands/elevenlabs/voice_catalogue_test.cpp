// Voice lists through the fake backend's ElevenLabs relay: requests, strict reading, the answers'
// member order, and the failure texts.
#include <gtest/gtest.h>

#include "commands/elevenlabs/voice_catalogue.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;

namespace {

// The fixture adds nothing to the fakes; each test drives commands through call() and reads what
// the relay received through seen() and backend_->requests().
class VoiceCatalogue : public testsupport::ResearchFakes {};


TEST_F(VoiceCatalogue, VoiceListAndOneVoice) {
  // Stderr is captured around the list call alone, so the log check sees exactly the three lines
  // that call prints.
  testing::internal::CaptureStderr();
  auto list = call("get_elevenlabs_voices", {{"sessionToken", "tok"}});
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list.ok()) << list.error();
  // Unlisted members dropped, absent and null ones left out, the record's own order kept.
  const std::string expected =
            R"([{"voice_id":"21m00Tcm4TlvDq8ikWAM","name":"Rachel","labels":{"accent":"american","age":"young",)"
            R"("gender":"female"},"description":"Calm narration","preview_url":)"
            R"("https://storage.example/previews/rachel.mp3","category":"premade"},)"
            R"({"voice_id":"pNInz6obpgDQGcFmaJgB","name":"Adam","category":"premade"},)"
            R"({"voice_id":"custom-1","name":"My Clone","category":"cloned"}])";
  EXPECT_EQ(list->dump(), expected);
  EXPECT_EQ(log,
            "[ElevenLabs] Fetching voice library from proxy...\n[ElevenLabs] Voices response status: 200 OK\n"
            "[ElevenLabs] Fetched 3 voices\n");
  // The session token travels as a bearer authorization header, checked on the first recorded
  // request to the voices path.
  EXPECT_EQ(seen("/api/elevenlabs/voices").at(0)["headers"]["authorization"], "Bearer tok");

  auto one = call("get_elevenlabs_voice", {{"sessionToken", "tok"}, {"voiceId", "custom-1"}});
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->dump(), R"({"voice_id":"custom-1","name":"My Clone","category":"cloned"})");

  // An id is one path segment, whatever it holds; one the client would fold is never sent.
  backend_->reset();
  // The slash is escaped to %2F instead of splitting the path, so the relay gets one unknown id
  // and answers not found; the command passes on that status and body.
  EXPECT_EQ(error_of(call("get_elevenlabs_voice", {{"sessionToken", "tok"}, {"voiceId", "a/b"}})),
            R"(API error (404 Not Found): {"detail":{"status":"voice_not_found","message":"A voice with that id was not found."}})");
  EXPECT_EQ(backend_->requests().at(0)["target"], "/api/elevenlabs/voices/a%2Fb");
  // Empty, "." and ".." would be folded or dropped when a path is normalised, so the command
  // refuses them before any request goes out.
  for (const char* id : {"", ".", ".."})
    EXPECT_EQ(error_of(call("get_elevenlabs_voice", {{"sessionToken", "tok"}, {"voiceId", id}})),
              std::string("Failed to fetch voice: invalid voice id \"") + id + "\"");
  // Only the "a/b" request reached the relay after the reset; the three refused ids added none.
  EXPECT_EQ(backend_->requests().size(), 1u);
}

TEST_F(VoiceCatalogue, SharedVoiceQueries) {
  // The expected URLs start with the fake backend's origin, so shared_voices_url builds a full
  // address, not just a path.
  const std::string base = backend_->origin() + "/api/elevenlabs/shared-voices";
  // Each case gives page, page size and search, then the URL. An absent or empty search adds no
  // parameter, while a space or a non-ASCII byte is percent-encoded, and parameters keep the order
  // page, page_size, search.
  struct Case {
    std::optional<uint32_t> page, size;
    std::optional<std::string> search;
    std::string url;
  } cases[] = {
      {0, 50, std::nullopt, base + "?page=0&page_size=50"},
      {std::nullopt, std::nullopt, std::nullopt, base},
      {std::nullopt, std::nullopt, "", base},
      {std::nullopt, std::nullopt, " ", base + "?search=%20"},
      {std::nullopt, std::nullopt, "\xC3\xA9", base + "?search=%C3%A9"},
      {2, std::nullopt, "a&b", base + "?page=2&search=a%26b"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::shared_voices_url(c.page, c.size, c.search), c.url);

  // A null search is treated like an absent one, so the recorded target carries only page and
  // page_size.
  auto page = call("fetch_shared_voices", {{"authToken", "tok"}, {"page", 0}, {"pageSize", 3}, {"search", nullptr}});
  ASSERT_TRUE(page.ok()) << page.error();
  // Shared voices keep public_owner_id even when it is null, unlike the voice list above, where
  // absent and null members are left out.
  const std::string expected =
            R"([{"voice_id":"shared-1","public_owner_id":"owner-1","name":"Narrator Nate","gender":"male",)"
            R"("age":"middle_aged","language":"en","accent":"british","description":"Deep documentary voice",)"
            R"("use_case":"narrative_story","category":"professional",)"
            R"("preview_url":"https://storage.example/previews/nate.mp3"},)"
            R"({"voice_id":"shared-2","public_owner_id":null,"name":"No Owner","language":"de"},)"
            R"({"voice_id":"shared-3","public_owner_id":"owner-3","name":"Élodie"}])";
  EXPECT_EQ(page->dump(), expected);
  EXPECT_EQ(seen("/api/elevenlabs/shared-voices").at(0)["target"], "/api/elevenlabs/shared-voices?page=0&page_size=3");
  // page is decoded as a u32, so -1 fails argument decoding with the command's name before any
  // request is made.
  EXPECT_EQ(error_of(call("fetch_shared_voices", {{"authToken", "tok"}, {"page", -1}})),
            "invalid args `page` for command `fetch_shared_voices`: invalid value: integer `-1`, expected u32");
}

TEST_F(VoiceCatalogue, RepliesAndFailures) {
  // Every body that does not read strictly gives this same text: a missing name, a wrongly typed
  // member, a duplicate key, a wrongly typed has_more or an empty body.
  const std::string parse = "Failed to parse shared voices response: error decoding response body";
  struct Case {
    int status;
    std::string body, expected;
  } cases[] = {
      {200, R"({"voices":[{"voice_id":"v","name":"n"}],"has_more":true})",
       R"([{"voice_id":"v","public_owner_id":null,"name":"n"}])"},
      {200, R"({"voices":[{"voice_id":"v","name":"n"},{"voice_id":"w"}]})", parse},  // no partial list
      {200, R"({"voices":[{"voice_id":"v","name":"n","gender":5}]})", parse},
      {200, R"({"voices":[{"voice_id":"v","name":"n","name":"m"}]})", parse},
      {200, R"({"voices":[],"has_more":"yes"})", parse},
      {200, "", parse},
      {401, R"({"error":"x"})", "Session expired - please log in again"},
      {500, "upstream down", "API error (500 Internal Server Error): upstream down"},
      {599, "", "API error (599 <unknown status code>): "},
  };
  for (const auto& c : cases) {
    // Each case starts from a reset backend and scripts one reply for the shared-voices path.
    backend_->reset();
    backend_->script({{"path", "/api/elevenlabs/shared-voices"}, {"status", c.status}, {"body", c.body}});
    auto r = call("fetch_shared_voices", {{"authToken", "tok"}});
    // The status and body are streamed into the failure message so a broken case can be told apart
    // from the others.
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.expected) << c.status << " " << c.body;
  }
  // A voice without voice_id fails the whole list in the same strict way.
  backend_->script({{"path", "/api/elevenlabs/voices"}, {"status", 200}, {"body", R"({"voices":[{"name":"n"}]})"}});
  EXPECT_EQ(error_of(call("get_elevenlabs_voices", {{"sessionToken", "tok"}})),
            "Failed to parse voices response: error decoding response body");
  // The token is sent as given, empty too; the relay refuses it.
  EXPECT_EQ(error_of(call("get_elevenlabs_voices", {{"sessionToken", ""}})), "Session expired - please log in again");
}

TEST_F(VoiceCatalogue, UnreachableRelay) {
  // Pointing the backend at port 1 on loopback makes the relay unreachable; reload_service_config
  // makes the command pick up the changed variable.
  testsupport::ScopedEnvVars env(std::map<std::string, std::optional<std::string>>{{"QUORVANTIS_BACKEND_URL", "http://127.0.0.1:1"}});
  core::reload_service_config();
  // Only the prefix is checked, because the text after it comes from the connection failure.
  EXPECT_EQ(error_of(call("get_elevenlabs_voice", {{"sessionToken", "t"}, {"voiceId", "v"}})).rfind("Failed to fetch voice: ", 0), 0u);
  EXPECT_EQ(error_of(call("fetch_shared_voices", {{"authToken", "t"}})).rfind("Failed to fetch shared voices: ", 0), 0u);
}

}  // namespace
