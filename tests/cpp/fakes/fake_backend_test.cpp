// The backend fake as a process: the Claude relay's own answer, and the frame's scripted plays that
// tests of every relay use (raw bytes both ways, a dropped connection, one play per request in order).
#include <gtest/gtest.h>

#include "core/json.hpp"

#include "common/fake_process.hpp"
#include "core/backend_api.hpp"
#include "core/base64.hpp"

using core::json;

TEST(FakeBackend, ClaudeRelayAndScriptedPlays) {
  fakes::FakeProcess backend(std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-backend");
  ASSERT_TRUE(backend.started());
  const std::string url = backend.origin() + "/api/claude/chat";
  const std::string body = "{\"messages\":[{\"content\":\"Hi \xff\",\"role\":\"user\"}]}";  // not UTF-8

  auto own = core::backend_post(url, "tok", R"({"messages":[{"content":"Hi","role":"user"}],"model":"m"})");
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(own->status, 200);
  auto reply = json::parse(own->body);
  EXPECT_EQ(reply["content"][0]["text"], "Fake reply to: Hi");
  auto anonymous = core::backend_post(url, std::nullopt, "{}");
  ASSERT_TRUE(anonymous.ok());
  EXPECT_EQ(anonymous->status, 401);

  backend.reset();
  backend.script({{"method", "POST"}, {"path", "/api/claude/chat"}, {"drop", true}});
  backend.script({{"method", "POST"}, {"path", "/api/claude/chat"}, {"status", 500},
                  {"body_base64", core::base64_encode("bad \xfe")}, {"content_type", "text/plain"}});
  auto dropped = core::backend_post(url, "tok", body);
  EXPECT_FALSE(dropped.ok());  // no answer at all, not a status
  auto raw = core::backend_post(url, "tok", body);
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(raw->status, 500);
  EXPECT_EQ(raw->body, "bad \xfe");
  EXPECT_EQ(raw->body_text(), std::nullopt);
  auto after = core::backend_post(url, "tok", R"({"messages":[]})");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->status, 200);  // the plays are used up: the fake's own answer again

  auto seen = backend.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(*core::base64_decode(seen[0]["body_base64"].get<std::string>()), body);
  EXPECT_EQ(*core::base64_decode(seen[1]["body_base64"].get<std::string>()), body);
}
