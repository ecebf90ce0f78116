// The serve-mode transport of the real program: the one stdout line, tokens, host and origin checks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/url.hpp"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/raw_connection.hpp"
#include "support/served_app.hpp"
#include "support/stalled_service.hpp"

using core::json;
using testsupport::ChildProcess;
using testsupport::RawConnection;
using testsupport::StalledService;
using testsupport::env_with_stalled_youtube;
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
  // A bytes call: `body` is the raw value of the argument `name`, the other arguments ride in a header.
  httplib::Result bytes_call(httplib::Client& c, const std::string& command, const std::string& name,
                             const std::string& body, const json& args) {
    httplib::Headers h = auth();
    h.insert({{"X-Bytes-Argument", name}, {"X-Arguments", core::percent_encode(args.dump())}});
    return c.Post(("/ipc/" + core::percent_encode(command)).c_str(), h, body, "application/octet-stream");
  }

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
      // A reader that stops at a NUL byte would run the call on what precedes it.
      {"get_quota_usage", std::string("{}\0 garbage", 11), 400, "the arguments must not contain a NUL byte"},
      {"get_quota_usage", R"({"a":")" + std::string(1 << 20, 'x') + std::string("\"}\0{", 4), 400,
       "the arguments must not contain a NUL byte"},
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

// An argument object that names a key twice is refused before the command runs, at any depth: a
// lenient reader would have kept the last copy and run the command with it.
TEST_F(ServeMode, RefusesAKeyGivenTwiceBeforeTheCommandRuns) {
  const std::string exports = dir_.path() + "/exports";
  struct Case {
    std::string body;
    int status;
    json expected;
    bool written;
  } cases[] = {
      {R"({"path":")" + exports + R"(/a.txt","data":[1],"path":")" + exports + R"(/b.txt"})", 400,
       "invalid args: duplicate field `path`", false},
      {R"({"path":")" + exports + R"(/a.txt","data":[1],"options":{"append":false,"append":true}})", 400,
       "invalid args: duplicate field `append`", false},
      {R"({"path":")" + exports + R"(/a.txt","data":[1],"options":{"append":false},"x":[{"k":1},{"k":2}]})", 200,
       nullptr, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(exports + "/a.txt");
    auto res = post("plugin:fs|write_file", c.body, auth());
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_EQ(json::parse(res->body, nullptr, false), c.expected) << c.body << ": " << res->body;
    EXPECT_EQ(std::filesystem::exists(exports + "/a.txt"), c.written) << c.body;
    EXPECT_FALSE(std::filesystem::exists(exports + "/b.txt")) << c.body;
  }
}

// A statement that never ends is interrupted when the program is told to stop.
TEST_F(ServeMode, SigtermEndsAStatementThatNeverEnds) {
  auto loaded = post("plugin:sql|load", R"({"db":"sqlite:quorvantis.db"})", auth());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->status, 200) << loaded->body;
  // The table it makes first shows, to another connection, that the endless part has been reached.
  std::thread endless([this] {
    post("plugin:sql|select",
         R"({"db":"sqlite:quorvantis.db","query":"CREATE TABLE endless_started (x); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c","values":[]})",
         auth());
  });
  const std::string database = testsupport::isolated_app_env(dir_.path())["XDG_DATA_HOME"] + "/" +
                               core::kAppIdentifier + "/" + core::kDatabaseFileName;
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(reader, 1000);
  auto started = [reader] {
    int found = 0;
    sqlite3_exec(reader, "SELECT count(*) FROM sqlite_master WHERE name = 'endless_started'",
                 [](void* out, int, char** values, char**) { return *static_cast<int*>(out) = std::atoi(values[0]), 0; },
                 &found, nullptr);
    return found == 1;
  };
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !started() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(started()) << proc_->stderr_text();
  sqlite3_close(reader);
  EXPECT_EQ(proc_->stop(SIGTERM), 0) << proc_->stderr_text();
  endless.join();
}

// A call is refused on its head alone, before its body is read: without the token (a body that would
// inflate to 512 MiB is never taken in), with a Content-Encoding, which the page never sends, with a
// type other than JSON, and with a length above the bound or none stated.
TEST_F(ServeMode, RefusesOnTheHeadBeforeReadingTheBody) {
  const std::string json_type = "Content-Type: application/json\r\n";
  // The head announces half a megabyte of body unless it says otherwise; none of it is ever sent.
  const std::string half_megabyte = "Content-Length: 524288\r\n";
  const std::string too_large = "\"the bytes of a call must state their length and be at most 134217728 bytes\"";
  struct Case {
    std::string name;
    bool with_token;
    std::string headers;
    std::string status_line;
    std::string body;
  } cases[] = {
      {"deflate bomb without the token", false, json_type + "Content-Encoding: deflate\r\n" + half_megabyte, "HTTP/1.1 401",
       "\"unauthorized\""},
      {"plain body without the token", false, json_type + half_megabyte, "HTTP/1.1 401", "\"unauthorized\""},
      {"compressed body with the token", true, json_type + "Content-Encoding: gzip\r\n" + half_megabyte, "HTTP/1.1 400",
       "\"a request body must not be compressed (Content-Encoding)\""},
      {"foreign origin", true, json_type + "Origin: http://evil.example\r\n" + half_megabyte, "HTTP/1.1 403", "\"forbidden\""},
      {"a form body with the token", true, "Content-Type: application/x-www-form-urlencoded\r\n" + half_megabyte,
       "HTTP/1.1 400", "\"Content-Type must be application/json\""},
      {"no type with the token", true, half_megabyte, "HTTP/1.1 400", "\"Content-Type must be application/json\""},
      {"a JSON body above the bound", true, json_type + "Content-Length: 1073741824\r\n", "HTTP/1.1 400", too_large},
      {"a JSON body of no stated length", true, json_type + "Transfer-Encoding: chunked\r\n", "HTTP/1.1 400", too_large},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected()) << c.name;
    ASSERT_TRUE(conn.send("POST /ipc/get_quota_usage HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
                          (c.with_token ? "Authorization: Bearer " + token_ + "\r\n" : std::string()) + c.headers + "\r\n"))
        << c.name;
    // The answer comes without the body, and the connection closes (its unread body is no next request).
    std::string answer = conn.answer(std::chrono::seconds(30));
    EXPECT_EQ(answer.substr(0, c.status_line.size()), c.status_line) << c.name << ": " << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body) << c.name;
  }
  auto after = post("get_quota_usage", "{}", auth());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// A bytes call: the body is one argument's raw bytes, answered with raw bytes when the command answers
// bytes. The checks of a JSON call apply to it alike; its body is bounded by its stated length.
TEST_F(ServeMode, CarriesABytesCallsBytesRawBothWays) {
  // A second of a quiet tone, as 16-bit little-endian stereo samples.
  std::string pcm(4 * 44100, '\0');
  for (size_t i = 0; i < 2 * 44100; ++i) {
    const auto v = static_cast<int16_t>(3000 * ((i / 2) % 100 < 50 ? 1 : -1));
    std::memcpy(pcm.data() + 2 * i, &v, 2);
  }
  httplib::Client c("127.0.0.1", port_);
  auto as_json = c.Post("/ipc/encode_mp3", auth(), json{{"pcm", core::base64_encode(pcm)}}.dump(), "application/json");
  ASSERT_TRUE(as_json);
  ASSERT_EQ(as_json->status, 200) << as_json->body;
  auto bytes_call = [&](const std::string& command, const std::string& body, httplib::Headers headers) {
    return c.Post(("/ipc/" + command).c_str(), headers, body, "application/octet-stream");
  };
  auto with = [&](httplib::Headers extra, bool token = true) {
    httplib::Headers h = token ? auth() : httplib::Headers{};
    h.insert(extra.begin(), extra.end());
    return h;
  };
  auto raw = bytes_call("encode_mp3", pcm, with({{"X-Bytes-Argument", "pcm"}}));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  EXPECT_EQ(raw->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw->body, core::base64_decode(json::parse(as_json->body).get<std::string>()).value_or("?"))
      << "the same file as the JSON call's, without base64";

  struct Case {
    std::string what, command, body;
    httplib::Headers headers;
    int status;
    json expected;  // the JSON answer (null: not read)
  } cases[] = {
      {"a command answering JSON", "get_quota_usage", "abc", with({{"X-Bytes-Argument", "data"}}), 200, 0},
      {"no argument name", "encode_mp3", pcm, with({}), 400, "a bytes call must name the argument its bytes are"},
      {"the name among the arguments too", "encode_mp3", pcm,
       with({{"X-Bytes-Argument", "pcm"}, {"X-Arguments", "%7B%22pcm%22%3A%22AAAA%22%7D"}}), 400,
       "invalid args: `pcm` is given both as bytes and among the arguments"},
      {"arguments that are no object", "encode_mp3", pcm, with({{"X-Bytes-Argument", "pcm"}, {"X-Arguments", "%5B1%5D"}}), 400,
       "the arguments of a bytes call must be a JSON object"},
      {"a NUL byte in the arguments", "get_quota_usage", "abc", with({{"X-Bytes-Argument", "data"}, {"X-Arguments", "%7B%7D%00x"}}),
       400, "the arguments must not contain a NUL byte"},
      {"not whole sample frames", "encode_mp3", "123456", with({{"X-Bytes-Argument", "pcm"}}), 400,
       "PCM must be whole 16-bit stereo frames (4 bytes each), got 6 bytes"},
      {"a command the access check refuses", "plugin:fs|remove", "x", with({{"X-Bytes-Argument", "path"}}), 400,
       "Command plugin:fs|remove not allowed by ACL"},
      {"without the token", "encode_mp3", pcm, with({{"X-Bytes-Argument", "pcm"}}, false), 401, nullptr},
      {"a foreign origin", "encode_mp3", pcm, with({{"X-Bytes-Argument", "pcm"}, {"Origin", "http://evil.example"}}), 403, nullptr},
  };
  for (const auto& k : cases) {
    auto res = bytes_call(core::percent_encode(k.command), k.body, k.headers);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what << ": " << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << k.what;
    if (!k.expected.is_null()) EXPECT_EQ(json::parse(res->body, nullptr, false), k.expected) << k.what;
  }

  // Refused on the head, before any body is read: more than the bound, or no stated length.
  for (const std::string length : {"Content-Length: 134217729\r\n", "Transfer-Encoding: chunked\r\n"}) {
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send("POST /ipc/encode_mp3 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nContent-Type: application/octet-stream\r\nX-Bytes-Argument: pcm\r\nAuthorization: Bearer " +
                          token_ + "\r\n" + length + "\r\n"));
    std::string answer = conn.answer(std::chrono::seconds(30));
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << length << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
              "\"the bytes of a call must state their length and be at most 134217728 bytes\"")
        << length;
  }
}

// The page's file bytes through the fs plugin: written from a bytes call's raw body, read back as a raw
// answer (the path as the call's bytes), and a file over the caller's bound refused with its text.
TEST_F(ServeMode, CarriesFileBytesRawThroughTheFsPlugin) {
  const std::string audio = dir_.path() + "/exports/audio";
  std::filesystem::create_directories(audio);
  const std::string take = audio + "/take.mp3";
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) & 0xff);
  httplib::Client c("127.0.0.1", port_);
  auto written = bytes_call(c, "plugin:fs|write_file", "data", bytes, {{"path", take}});
  ASSERT_TRUE(written);
  ASSERT_EQ(written->status, 200) << written->body;
  EXPECT_EQ(written->body, "null");
  EXPECT_EQ(testsupport::read_whole_file(take), bytes);

  auto read = bytes_call(c, "plugin:fs|read_file", "path", take, json::object());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->status, 200) << read->body.substr(0, 200);
  EXPECT_EQ(read->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(read->body == bytes) << read->body.size() << " bytes";

  auto refused = bytes_call(c, "plugin:fs|read_file", "path", take, {{"maxBytes", 2 << 20}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json::parse(refused->body, nullptr, false), "failed to read file " + take + ": the file is larger than 2097152 bytes");
}

// An empty file's bytes are an answer of length 0 that ends: the client reads it whole within its own
// time-out, and the same connection answers the next call. (Without a length, the answer never ended.)
TEST_F(ServeMode, AnEmptyFileIsAnsweredWithLengthZero) {
  const std::string empty = dir_.path() + "/exports/empty.mp3";
  std::filesystem::create_directories(dir_.path() + "/exports");
  std::ofstream(empty).close();
  httplib::Client c("127.0.0.1", port_);
  c.set_keep_alive(true);
  c.set_read_timeout(std::chrono::seconds(20));
  for (int i = 0; i < 2; ++i) {
    auto read = bytes_call(c, "plugin:fs|read_file", "path", empty, json::object());
    ASSERT_TRUE(read) << httplib::to_string(read.error());
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(read->get_header_value("Content-Length"), "0");
    EXPECT_EQ(read->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(read->body, "");
  }
}

// Connections that never finish their head hold no worker: an authenticated call is answered while
// they are still open and trickling. (Without that, the call would wait as long as they trickle.)
TEST_F(ServeMode, SlowHeadsWithoutTheTokenDoNotHoldBackACall) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("POST /ipc/get_quota_usage HTTP/1.1\r\n");
  }
  std::atomic<bool> answered{false};
  std::thread trickle([&] {
    while (!answered) {
      for (auto& c : slow) c->send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(60));
  auto res = client.Post("/ipc/get_quota_usage", auth(), "{}", "application/json");
  answered = true;
  trickle.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
}

// Readers without the token that take their answers a few bytes at a time through a tiny window hold
// no worker for long: the page is answered while they are still reading. (Without that, each held a
// worker for as long as it kept reading, and the page waited behind them.)
TEST_F(ServeMode, SlowReadersWithoutTheTokenDoNotHoldBackThePage) {
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  std::smatch script;
  ASSERT_TRUE(std::regex_search(page->body, script, std::regex(R"re(src="(/assets/[^"]+\.js)")re"))) << page->body;
  // The largest answer there is: the page's script, inflated (no Accept-Encoding).
  const std::string request = "GET " + script[1].str() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 32; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_, 2048));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send(request);
  }
  std::atomic<bool> answered{false};
  std::thread drip([&] {
    while (!answered) {
      for (auto& c : slow) c->take(256);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  client.set_read_timeout(std::chrono::seconds(60));
  auto res = client.Get("/");
  answered = true;
  drip.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
}

// Calls that wait on an outside service that does not answer never hold back a quick one: it is
// answered while every one of them is still waiting.
TEST(ServeModeCalls, CallsWaitingOnAStalledServiceDoNotHoldBackAQuickOne) {
  StalledService youtube;
  TempDir dir;
  testsupport::ServedApp app(QUORVANTIS_BIN, env_with_stalled_youtube(dir, youtube));
  ASSERT_TRUE(app.ok()) << app.error();

  constexpr size_t kSlowCalls = 80;
  std::vector<std::thread> slow;
  for (size_t i = 0; i < kSlowCalls; ++i)
    slow.emplace_back([&] { app.call("get_transcript", {{"videoId", "dQw4w9WgXcQ"}}); });
  // Waits until the server has as many calls out as a fixed pool of 64 workers could hold.
  for (int i = 0; i < 300 && youtube.held() < 64; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(youtube.held(), 64u);

  auto quick = app.call("get_quota_usage", json::object());
  EXPECT_EQ(quick.status, 200);
  EXPECT_FALSE(youtube.any_abandoned()) << "the quick call was answered only once a waiting call had given up";
  youtube.release();
  for (auto& t : slow) t.join();
}

// A stop never waits on a call that does not end: with a call held by an outside service that never
// answers, SIGTERM still ends the program, with exit code 0 (ChildProcess::stop kills it after 10 s).
TEST(ServeModeCalls, SigtermEndsTheProgramWhileACallWaitsOnAStalledService) {
  StalledService youtube;
  TempDir dir;
  testsupport::ServedApp app(QUORVANTIS_BIN, env_with_stalled_youtube(dir, youtube));
  ASSERT_TRUE(app.ok()) << app.error();
  std::thread waiting([&] { app.call("get_transcript", {{"videoId", "dQw4w9WgXcQ"}}); });
  for (int i = 0; i < 200 && youtube.held() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(youtube.held(), 1u);
  EXPECT_EQ(app.process().stop(SIGTERM), 0) << app.process().stderr_text();
  EXPECT_NE(app.process().stderr_text().find("[serve] stopping with calls still running"), std::string::npos);
  youtube.release();
  waiting.join();
}
