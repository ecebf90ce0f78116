// Idea generation: the prompt (focus angles from the clock, liked ideas), the cleaning and narrowing
// of the reply, reading ideas, the retries on transport failures and the "[DEBUG]" lines.
#include <gtest/gtest.h>

#include "cpp/commands/anthropic/claude_fake.hpp"
#include "commands/anthropic/claude_prompts.hpp"
#include "commands/anthropic/idea_generation.hpp"
#include "support/manual_clock.hpp"

using namespace commands::anthropic;
using namespace std::chrono_literals;

namespace {
// A plain substring test, used to check pieces of prompts and log lines.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Two summaries, so the prompt lists items 1 and 2 and the debug log reports "script_summaries
// count: 2".
const std::vector<ScriptSummary> kSummaries = {{"Cats", "Cats sleep a lot"}, {"Dogs", "Dogs dig"}};
// Three ideas that spell the style field three ways: `style_tag`, `styleTag` and `style`. The
// second idea also carries an unknown field. All three spellings must decode into `style_tag`, and
// the extra field must be ignored.
const std::string kIdeaArray =
    R"([{"title":"T1","hook":"H1","outline":"• a\n• b","style_tag":"Story"},)"
    R"({"title":"T2","hook":"H2","outline":"o","styleTag":"Fact","extra":1},)"
    R"({"title":"T3","hook":"H3","outline":"o","style":"List"}])";
}  // namespace

// `focus_angle_indexes` turns a clock value into two angle indexes. The test pins 123 to (3, 7)
// and 70 to (0, 0). At 70 both indexes are equal, so the same angle line appears twice in the
// prompt.
TEST(IdeaPrompt, FocusAnglesComeFromTheClock) {
  EXPECT_EQ(focus_angle_indexes(123), (std::pair<size_t, size_t>{3, 7}));
  EXPECT_EQ(focus_angle_indexes(70), (std::pair<size_t, size_t>{0, 0}));
  std::string at70 = ideation_system_prompt(kSummaries, std::nullopt, 70, "German");
  const std::string angle0 = "- Focus on controversial or debate-sparking angles\n";
  // The two angle lines must sit directly before the blank line that precedes "CRITICAL:".
  EXPECT_TRUE(contains(at70, angle0 + angle0 + "\nCRITICAL:"));
  std::string at123 = ideation_system_prompt(kSummaries, std::nullopt, 123, "German");
  // At 123 the angles appear in index order, 3 then 7: practical tips first, then
  // behind-the-scenes knowledge.
  EXPECT_TRUE(contains(at123, "- Focus on practical tips and actionable advice\n- Focus on behind-the-scenes and insider "
                              "knowledge\n\nCRITICAL:"));
  // The language argument goes into the prompt verbatim, followed by a newline.
  EXPECT_TRUE(contains(at123, "Generate ideas in: German\n"));
}

TEST(IdeaPrompt, SummariesAndLikedIdeas) {
  // Each entry is numbered with a quoted title and a preview indented by three spaces. Entries are
  // separated by one blank line, and there is no trailing newline.
  const std::string kSummaryText = "1. Title: \"Cats\"\n   Preview: Cats sleep a lot\n\n2. Title: \"Dogs\"\n   Preview: Dogs dig";
  EXPECT_EQ(format_script_summaries(kSummaries), kSummaryText);
  const std::string head = "HERE ARE 8 RANDOM SCRIPTS FROM THE USER'S COLLECTION:\n";
  const std::string task = "YOUR TASK: Generate ideas that are DERIVED FROM these specific scripts above.";
  // An absent list and an empty list of liked ideas give the same text. The summaries are followed
  // by three newlines and then the task line, with no section of preferred ideas.
  for (const auto& liked : {std::optional<std::vector<IdeaCard>>{}, std::optional<std::vector<IdeaCard>>(std::vector<IdeaCard>{})})
    EXPECT_TRUE(contains(ideation_system_prompt(kSummaries, liked, 0, "English"), head + kSummaryText + "\n\n\n" + task));
  // With no summaries at all, the header is followed directly by the three newlines.
  EXPECT_TRUE(contains(ideation_system_prompt({}, std::nullopt, 0, "English"), head + "\n\n\n" + task));

  // The expected section lists title, hook and style for each liked idea. The outline field has no
  // place in that text.
  std::vector<IdeaCard> liked = {{"L1", "Hook 1", "unused outline", "Story"}, {"L2", "Hook 2", "x", "Fact"}};
  EXPECT_TRUE(contains(ideation_system_prompt(kSummaries, liked, 0, "English"),
                       kSummaryText +
                           "\n\n\nUSER'S PREFERRED IDEAS (learn from these - generate similar quality and style):\n"
                           "1. Title: \"L1\"\n   Hook: \"Hook 1\"\n   Style: Story\n\n"
                           "2. Title: \"L2\"\n   Hook: \"Hook 2\"\n   Style: Fact\n\n"
                           "The user has liked these ideas in the past. Use them to understand what resonates with this "
                           "user - their preferred hooks, title styles, topics, and formats. Generate new ideas that match "
                           "this taste while still being original and diverse.\n\n" +
                           task));
}

// Runs each reply through the same three steps the command uses: clean, narrow, then strict
// decoding into ideas.
TEST(IdeaReply, CleaningNarrowingAndReading) {
  struct Case {
    const char* what;
    std::string text;
    size_t ideas;          // when it parses
    const char* fails_as;  // else: the start of the error
  } cases[] = {
      {"bare array", kIdeaArray, 3, nullptr},
      {"fenced", "```json\n" + kIdeaArray + "\n```", 3, nullptr},
      {"fence twice and blanks", " \u3000```json```json\n" + kIdeaArray + "\n```\n ", 3, nullptr},
      {"JSON in capitals", "```JSON\n" + kIdeaArray + "\n```", 3, nullptr},
      {"prose around", "Here you go:\n" + kIdeaArray + "\nEnjoy!", 3, nullptr},
      {"bracketed phrase before", "Ideas [draft]:\n" + kIdeaArray, 0, "Failed to parse ideas JSON: "},
      {"[ without ]", R"([{"title":"T","hook":"H")", 0, "Failed to parse ideas JSON: "},
      {"] before [", "] nothing [", 0, "Failed to parse ideas JSON: "},
      {"no array at all", "Sorry, I cannot.", 0, "Failed to parse ideas JSON: "},
      {"missing hook", R"([{"title":"T","outline":"o","style_tag":"S"}])", 0,
       "Failed to parse ideas JSON: missing field `hook`. JSON was: [{"},
      {"two style names", R"([{"title":"T","hook":"H","outline":"o","style":"S","styleTag":"S"}])", 0,
       "Failed to parse ideas JSON: duplicate field `style_tag`"},
      {"duplicate key", R"([{"title":"T","title":"U","hook":"H","outline":"o","style":"S"}])", 0,
       "Failed to parse ideas JSON: duplicate field `title`"},
      {"five ideas", "[" + std::string(R"({"title":"T","hook":"H","outline":"o","style":"S"},)") + R"({"title":"T","hook":"H","outline":"o","style":"S"},)" + R"({"title":"T","hook":"H","outline":"o","style":"S"},)" + R"({"title":"T","hook":"H","outline":"o","style":"S"},)" + R"({"title":"T","hook":"H","outline":"o","style":"S"}])", 5, nullptr},
  };
  for (const auto& c : cases) {
    // Cleaning strips code fences and surrounding whitespace, including the U+3000 space in the
    // third case. Narrowing then keeps the span from the first '[' to the last ']'. That is why
    // "Ideas [draft]:" fails: the span starts at its bracket.
    std::string narrowed(narrow_ideas_text(clean_ideas_text(c.text)));
    // Strict decoding rejects missing fields and duplicate keys. Writing both `style` and
    // `styleTag` counts as a duplicate `style_tag`.
    auto ideas = core::decode_json_strict<std::vector<IdeaCard>>(narrowed);
    if (!c.fails_as) {
      ASSERT_TRUE(ideas.ok()) << c.what << ": " << ideas.error();
      EXPECT_EQ(ideas->size(), c.ideas) << c.what;
    } else {
      // Only the failure itself is checked here. `fails_as` documents the expected text but is not
      // compared.
      EXPECT_FALSE(ideas.ok()) << c.what;
    }
  }
  // When ']' comes before '[' there is no span to keep, so the text is returned unchanged.
  EXPECT_EQ(narrow_ideas_text("] nothing ["), "] nothing [");
  // Without a closing ']', the span runs from the first '[' to the end of the text.
  EXPECT_EQ(narrow_ideas_text("a [1, 2"), "[1, 2");
  // Cleaning removes the backticks and the newlines but keeps the "JSON" tag. The capital-letters
  // case only decodes because narrowing then skips past that tag.
  EXPECT_EQ(clean_ideas_text("```JSON\n[1]\n```"), "JSON\n[1]");
}

// Adds a manual clock and captures every log line, so waits and "[DEBUG]" output can be checked
// without real sleeping.
class IdeaGeneration : public testsupport::ClaudeFake {
 protected:
  core::Result<std::vector<IdeaCard>> run(std::optional<std::vector<IdeaCard>> liked = std::nullopt,
                                          std::string token = "tok") {
    // The injected clock records waits instead of sleeping. The log callback copies each line into
    // `lines_`.
    IdeaGenerationEnv env{.clock = &clock_, .log = [this](std::string_view l) { lines_.emplace_back(l); }};
    // The category name contains quotes, but it appears only in the log, never in the prompt.
    return generate_ideas_with_claude({token, kSummaries, "My \"Cats\"", "English", std::move(liked)}, env);
  }
  testsupport::ManualClock clock_{123ms};
  std::vector<std::string> lines_;
};

TEST_F(IdeaGeneration, SendsTheIdeasBodyAndReadsIdeasInOrder) {
  answer_text("```json\n" + kIdeaArray + "\n```");
  auto ideas = run(std::nullopt, "zq9-secret");
  ASSERT_TRUE(ideas.ok()) << ideas.error();
  ASSERT_EQ(ideas->size(), 3u);
  EXPECT_EQ((*ideas)[1].style_tag, "Fact");
  EXPECT_EQ((*ideas)[2].style_tag, "List");
  EXPECT_EQ((*ideas)[0].to_json().dump(), R"({"title":"T1","hook":"H1","outline":"• a\n• b","style_tag":"Story"})");

  auto body = bodies().at(0);
  // The body starts with `max_tokens` and ends with `temperature`, which matches the keys being
  // serialized in sorted order.
  EXPECT_EQ(body.rfind(R"({"max_tokens":4096,"messages":[{"content":"Generate 8 video ideas derived from the scripts above.)", 0), 0u) << body;
  EXPECT_TRUE(body.ends_with(R"(,"temperature":0.9})")) << body;
  auto parsed = core::json::parse(body);
  EXPECT_EQ(parsed["system"], ideation_system_prompt(kSummaries, std::nullopt, 123, "English"));
  EXPECT_EQ(parsed["model"], "claude-sonnet-4-6");
  EXPECT_FALSE(contains(parsed["system"], "Cats\"\""));  // the category name is not in the prompt

  // No log line may contain any part of the token, only its length.
  for (const auto& line : lines_) EXPECT_FALSE(contains(line, "zq9")) << line;
  EXPECT_EQ(lines_.at(0), "[DEBUG] generate_ideas_with_claude called");
  EXPECT_EQ(lines_.at(1), "[DEBUG] category_name: My \"Cats\"");
  // An absent liked list is logged as "None". A list with one entry is logged as "Some(1)", as in
  // the next test.
  EXPECT_EQ(lines_.at(4), "[DEBUG] liked_ideas count: None");
  // 10 is the length of "zq9-secret".
  EXPECT_EQ(lines_.at(6), "[DEBUG] Auth token length: 10");
}

TEST_F(IdeaGeneration, RetriesOnlyTransportFailures) {
  // transport failure, then 200: one wait of 500 ms
  drop_next();
  answer_text(kIdeaArray);
  auto ok = run();
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(clock_.waits(), (std::vector<std::chrono::milliseconds>{500ms}));
  EXPECT_EQ(bodies().size(), 2u);
  // Both attempts send identical bytes, so the body is not rebuilt between retries.
  EXPECT_EQ(bodies()[0], bodies()[1]);  // built once, sent unchanged

  // transport failure, then 401: no retry after a reply
  backend_->reset();
  clock_.clear_waits();
  drop_next();
  answer(401, "nope");
  auto expired = run();
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error(), "Session expired - please log in again");
  // A single wait: the 401 is a reply, so it ends the attempts at once with the session message.
  EXPECT_EQ(clock_.waits(), (std::vector<std::chrono::milliseconds>{500ms}));

  // three transport failures: waits of 500 and 1000 ms, the third attempt's text
  backend_->reset();
  clock_.clear_waits();
  lines_.clear();
  // Three drops use up all three attempts. The waits double from 500 ms to 1000 ms, and there is
  // no wait after the last attempt.
  for (int i = 0; i < 3; ++i) drop_next();
  auto failed = run();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("Failed to send request: ", 0), 0u) << failed.error();
  EXPECT_EQ(clock_.waits(), (std::vector<std::chrono::milliseconds>{500ms, 1000ms}));
  EXPECT_EQ(bodies().size(), 3u);
  std::vector<std::string> attempts;
  for (const auto& l : lines_)
    if (l.rfind("[DEBUG] Attempt", 0) == 0)
      attempts.push_back(l.find(" failed:") == std::string::npos ? l : l.substr(0, l.find(" failed:") + 8));
  EXPECT_EQ(attempts, (std::vector<std::string>{"[DEBUG] Attempt 1/3", "[DEBUG] Attempt 1 failed:", "[DEBUG] Attempt 2/3",
                                                "[DEBUG] Attempt 2 failed:", "[DEBUG] Attempt 3/3",
                                                "[DEBUG] Attempt 3 failed:"}));
  // The final error reuses the third attempt's failure text after the "Failed to send request: "
  // prefix.
  EXPECT_EQ(failed.error(), "Failed to send request: " + lines_.back().substr(std::string("[DEBUG] Attempt 3 failed: ").size()));
}

TEST_F(IdeaGeneration, DebugLinesInOrderWithCutsAtCharacterBoundaries) {
  // The block's text puts "é" across byte 300 of the text; the body puts one across byte 500.
  const std::string text = "[\"" + std::string(297, ' ') + "\xc3\xa9\"]";  // "é" at bytes 299..300
  std::string body = core::json{{"content", {{{"type", "text"}, {"text", text}}}}, {"pad", ""}}.dump();
  // `size - 2` points at the closing quote of the trailing `"pad":""`, so the insertion lands
  // inside that empty string.
  size_t pad_at = body.size() - 2;  // inside the empty "pad" text
  ASSERT_LT(pad_at, 499u);
  // Filling with 'x' up to byte 499 puts the next "é" across bytes 499 and 500.
  body.insert(pad_at, std::string(499 - pad_at, 'x') + "\xc3\xa9");  // "é" at bytes 499..500
  answer(200, body);
  std::vector<IdeaCard> liked = {{"L", "H", "O", "S"}};
  auto r = run(liked);
  ASSERT_FALSE(r.ok());
  // The array holds a string rather than an idea object, so decoding fails. The error quotes the
  // extracted text cut at 299 bytes.
  EXPECT_EQ(r.error().rfind("Failed to parse ideas JSON: invalid type: string", 0), 0u) << r.error();
  EXPECT_TRUE(r.error().ends_with(". JSON was: " + text.substr(0, 299))) << r.error();
  // Every log line in order. Each cut stops before a split character: the raw response at 499
  // bytes and the extracted text at 299. The 200-byte cut lands among spaces, so it stays at 200.
  std::vector<std::string> expected = {
      "[DEBUG] generate_ideas_with_claude called",
      "[DEBUG] category_name: My \"Cats\"",
      "[DEBUG] language: English",
      "[DEBUG] script_summaries count: 2",
      "[DEBUG] liked_ideas count: Some(1)",
      "[DEBUG] Sending request to API...",
      "[DEBUG] Auth token length: 3",
      "[DEBUG] Attempt 1/3",
      "[DEBUG] Got response from API",
      "[DEBUG] Response status: 200 OK",
      "[DEBUG] Raw response (first 500 chars): " + body.substr(0, 499),
      "[DEBUG] Extracted text (first 300 chars): " + text.substr(0, 299),
      "[DEBUG] JSON to parse (first 200 chars): " + text.substr(0, 200),
  };
  EXPECT_EQ(lines_, expected);
}

TEST_F(IdeaGeneration, FailuresOfAReply) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {"500", 500, "down", "API error (500 Internal Server Error): down"},
      {"unreadable error body", 500, "\xff", "API error (500 Internal Server Error): Unknown error"},
      {"not JSON", 200, "oops", "Failed to parse response: "},
      {"no content", 200, R"({"id":"x"})", "Failed to parse response: missing field `content`. Response: {\"id\":\"x\"}"},
      {"no text", 200, R"({"content":[{"type":"text"}]})", "No text content in response"},
      {"2xx body not UTF-8", 200, "\xff", "Failed to read response: error decoding response body"},
  };
  for (const auto& c : cases) {
    backend_->reset();
    lines_.clear();
    // All cases declare text/plain, so the outcomes depend only on the status and the body.
    answer(c.status, c.body, "text/plain");
    auto r = run();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
    // None of these is a transport failure, so no case waits or retries.
    EXPECT_TRUE(clock_.waits().empty()) << c.what;
  }
  // A long body is shown only up to its first 200 bytes.
  backend_->reset();
  // The body is 301 bytes. The error quotes only the first 200.
  std::string long_body = "{" + std::string(300, 'z');
  answer(200, long_body);
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().ends_with(". Response: " + long_body.substr(0, 200))) << r.error();
}

TEST_F(IdeaGeneration, TheCommandReadsItsArgumentsAndWritesIdeasInRecordOrder) {
  answer_text(kIdeaArray);
  // The extra summary field `other` is ignored, and the liked idea uses the `styleTag` spelling.
  auto r = call("generate_ideas_with_claude",
                {{"authToken", "tok"},
                 {"scriptSummaries", {{{"title", "A"}, {"preview", "p"}, {"other", 1}}}},
                 {"categoryName", "C"},
                 {"language", "English"},
                 {"likedIdeas", {{{"title", "L"}, {"hook", "H"}, {"outline", "O"}, {"styleTag", "S"}}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  // The command writes each idea with the key `style_tag`, whichever spelling the reply used.
  EXPECT_EQ((*r)[2]["style_tag"], "List");
  EXPECT_TRUE(contains(core::json::parse(bodies().at(0))["system"], "1. Title: \"L\"\n   Hook: \"H\"\n   Style: S"));

  backend_->reset();
  // A summary without `preview` is rejected while the arguments are read. The message names both
  // the argument and the command.
  EXPECT_EQ(error_of(call("generate_ideas_with_claude", {{"authToken", "tok"},
                                                          {"scriptSummaries", {{{"title", "A"}}}},
                                                          {"categoryName", "C"},
                                                          {"language", "English"}})),
            "invalid args `scriptSummaries` for command `generate_ideas_with_claude`: missing field `preview`");
  // Because the arguments were rejected, no request ever reaches the relay.
  EXPECT_TRUE(requests().empty());
}
