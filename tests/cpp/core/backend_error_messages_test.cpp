// The three mappers of the maker's backend answers and the status texts they write.
#include <gtest/gtest.h>

#include "core/backend_error_messages.hpp"
#include "core/http_reason.hpp"

using namespace core;

// For the backend mapper, a JSON object whose "error" is a string gives that string, even an empty
// one, and 401 or 429 without one give fixed texts; any other body is quoted after the status
// text. The Ai33 mapper matches except for its own 429 text and label. The Claude mapper gives the
// session text for every 401 and quotes the whole body otherwise, even for 429.
TEST(BackendErrorMessages, MapsStatusAndBodyPerRelay) {
  enum Mapper { Backend, Ai33, Claude };
  struct Case {
    Mapper mapper;
    uint16_t status;
    std::string body, expected;
  } cases[] = {
      {Backend, 401, R"({"error":"Token invalid"})", "Token invalid"},
      {Backend, 401, "", "Session expired - please log in again"},
      {Backend, 429, "", "Rate limited - too many requests"},
      {Backend, 500, "upstream down", "YouTube API error (500 Internal Server Error): upstream down"},
      {Backend, 500, R"({"error":""})", ""},
      {Backend, 500, R"({"error":null})", R"(YouTube API error (500 Internal Server Error): {"error":null})"},
      {Backend, 404, R"(["error"])", R"(YouTube API error (404 Not Found): ["error"])"},
      {Backend, 599, "x", "YouTube API error (599 <unknown status code>): x"},
      {Ai33, 429, "", "Rate limited - please try again later"},
      {Ai33, 401, "<html>", "Session expired - please log in again"},
      {Ai33, 502, R"({"error":5})", R"(Ai33 API error (502 Bad Gateway): {"error":5})"},
      {Ai33, 400, R"({"error":{"message":"x"}})", R"(Ai33 API error (400 Bad Request): {"error":{"message":"x"}})"},
      {Ai33, 503, R"({"error":"busy"})", "busy"},
      {Claude, 401, R"({"error":"Token invalid"})", "Session expired - please log in again"},
      {Claude, 429, "", "API error (429 Too Many Requests): "},
      {Claude, 500, R"({"error":"boom"})", R"(API error (500 Internal Server Error): {"error":"boom"})"},
  };
  for (const auto& c : cases) {
    // Picks the mapper named by the case; all three take the status and the raw body.
    std::string got = c.mapper == Backend ? backend_error_message(c.status, c.body)
                      : c.mapper == Ai33  ? ai33_error_message(c.status, c.body)
                                          : claude_error_message(c.status, c.body);
    EXPECT_EQ(got, c.expected) << "mapper " << c.mapper << ", status " << c.status << ", body " << c.body;
  }
}

// The text is the code, a space and the standard reason phrase; 0 and codes without a phrase, such
// as 299, get "<unknown status code>" instead.
TEST(BackendErrorMessages, StatusTextUsesStandardReasonPhrases) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(511), "511 Network Authentication Required");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
  EXPECT_EQ(http_status_text(0), "0 <unknown status code>");
}
