// The serve-mode transport of the real program: the one stdout line, tokens, host and origin checks.
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/json.hpp"
#include <regex>
#include <thread>

#include "support/child_process.hpp"

using core::json;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
class ServeMode : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_ = std::make_unique<ChildProcess>(std::vector<std::string>{QUORVANTIS_BIN, "--serve", "--port", "0"},
                                           testsupport::isolated_app_env(dir_.path()));
    auto line = proc_->read_stdout_line();
    ASSERT_TRUE(line) << proc_->stderr_text();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))")))
        << *line;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers) {
    httplib::Client c("127.0.0.1", port_);
    return c.Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }
  httplib::Headers auth() { return {{"Authorization", "Bearer " + token_}}; }

  TempDir dir_;
  std::unique_ptr<ChildProcess> proc_;
  int port_ = 0;
  std::string token_;
};
}  // namespace

TEST_F(ServeMode, AnswersCommandsWithStatusByOutcome) {
  struct Case {
    std::string command, body;
    bool with_token;
    int status;
    json expected;
  } cases[] = {
      {"get_quota_usage", "{}", true, 200, 0},
      {"reset_quota_counter", "{}", true, 200, nullptr},
      {"Get_Quota_Usage", "{}", true, 400, "Command Get_Quota_Usage not found"},
      {"plugin:fs|remove", "{}", true, 400, "Command plugin:fs|remove not allowed by ACL"},
      {"get_quota_usage", "{}", false, 401, nullptr},
  };
  for (const auto& c : cases) {
    auto res = post(c.command, c.body, c.with_token ? auth() : httplib::Headers{});
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, c.status) << c.command;
    if (c.status != 401) EXPECT_EQ(json::parse(res->body), c.expected) << c.command;
  }
  auto wrong = post("get_quota_usage", "{}", {{"Authorization", "Bearer " + std::string(64, '0')}});
  EXPECT_EQ(wrong->status, 401);
}

TEST_F(ServeMode, RefusesForeignHostAndOrigin) {
  httplib::Client c("127.0.0.1", port_);
  auto h = auth();
  h.emplace("Origin", "http://evil.example");
  auto r1 = c.Post("/ipc/reset_quota_counter", h, "{}", "application/json");
  EXPECT_EQ(r1->status, 403);
  // A cross-site form post (no preflight) must change nothing, even with the token.
  httplib::Headers form = {{"Origin", "http://evil.example"}};
  auto r2 = c.Post("/ipc/reset_quota_counter", form, "x=1", "text/plain");
  EXPECT_EQ(r2->status, 403);
  httplib::Headers rebinding = {{"Host", "attacker.example:" + std::to_string(port_)}};
  auto r3 = c.Get("/", rebinding);
  EXPECT_EQ(r3->status, 403);
  // text/plain with the right token and no Origin is still refused: only JSON bodies are calls.
  auto r4 = c.Post("/ipc/get_quota_usage", auth(), "{}", "text/plain");
  EXPECT_EQ(r4->status, 400);
}

TEST_F(ServeMode, ServesTheEntryPageWithAFreshNoncePerResponse) {
  httplib::Client c("127.0.0.1", port_);
  std::set<std::string> nonces;
  for (const char* path : {"/", "/research"}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::string csp = res->get_header_value("Content-Security-Policy");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(res->body, m, std::regex(R"(<style nonce="([0-9a-f]+)\")"))) << res->body;
    std::string nonce = m[1];
    EXPECT_NE(csp.find("'nonce-" + nonce + "'"), std::string::npos) << csp;
    nonces.insert(nonce);
    EXPECT_NE(res->body.find("quorvantis-config"), std::string::npos);
  }
  EXPECT_EQ(nonces.size(), 2u);
}

TEST_F(ServeMode, StopsOnSigterm) { EXPECT_EQ(proc_->stop(SIGTERM), 0); }

// Malformed calls are refused with 400 and a text before any command runs; none ends the process or
// answers 500.
TEST_F(ServeMode, RefusesBadInputWithoutA500) {
  auto nested = [](size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
  const std::string too_deep = "the arguments are nested deeper than 256 levels";
  struct Case {
    std::string command, body;
    int status;
    json expected;
  } cases[] = {
      {"plugin:sql|select", R"({"db":"sqlite:quorvantis.db","query":"SELECT ?","values":)" + nested(60000) + "}", 400,
       too_deep},
      {"get_quota_usage", R"({"a":)" + nested(256) + "}", 400, too_deep},
      {"get_quota_usage", R"({"a":)" + nested(255) + R"(,"b":"[[[[ in a string ]]]]"})", 200, 0},
      {"%FF", "{}", 400, "Command \xEF\xBF\xBD not found"},
      {"get_quota_usage%FF", "{}", 400, "Command get_quota_usage\xEF\xBF\xBD not found"},
  };
  for (const auto& c : cases) {
    auto res = post(c.command, c.body, auth());
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, c.status) << c.command;
    EXPECT_EQ(json::parse(res->body, nullptr, false), c.expected) << c.command << ": " << res->body;
  }
  auto after = post("get_quota_usage", "{}", auth());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// A statement that never ends is interrupted when the program is told to stop.
TEST_F(ServeMode, SigtermEndsAStatementThatNeverEnds) {
  auto loaded = post("plugin:sql|load", R"({"db":"sqlite:quorvantis.db"})", auth());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->status, 200) << loaded->body;
  std::thread endless([this] {
    post("plugin:sql|select",
         R"({"db":"sqlite:quorvantis.db","query":"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c","values":[]})",
         auth());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the statement start; not a timing check
  EXPECT_EQ(proc_->stop(SIGTERM), 0) << proc_->stderr_text();
  endless.join();
}
