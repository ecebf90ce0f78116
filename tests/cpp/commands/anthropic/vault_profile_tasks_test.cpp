// The style profile, the two vault commands and task parsing: what each puts into its request and
// what it makes of the reply.
#include <gtest/gtest.h>

#include "cpp/commands/anthropic/claude_fake.hpp"
#include "commands/anthropic/claude_prompts.hpp"
#include "commands/anthropic/style_profile.hpp"
#include "commands/anthropic/task_parsing.hpp"
#include "commands/anthropic/vault_text.hpp"

using namespace commands::anthropic;

// ClaudeTexts adds one reader to the ClaudeFake fixture. It turns the single recorded request back
// into the two values the tests below check: the user text and the token budget.
class ClaudeTexts : public testsupport::ClaudeFake {
 protected:
  // The user message and token budget of the only request received.
  static std::pair<std::string, int> only_message() {
    auto b = bodies();
    // If the count is not exactly one, the result is a marker such as "<2 requests>" with a budget
    // of 0. A comparison then fails and shows the count, instead of reading past an empty or
    // longer list.
    if (b.size() != 1) return {"<" + std::to_string(b.size()) + " requests>", 0};
    auto j = core::json::parse(b[0]);
    // The first message's content is read as one plain string, and max_tokens as an int.
    return {j["messages"].at(0)["content"].get<std::string>(), j["max_tokens"].get<int>()};
  }
};

TEST_F(ClaudeTexts, StyleProfileNumbersTheScriptsAndReturnsTheReplyAsWritten) {
  // Scripts are numbered from 1 and joined with a blank line. Each script's own white space is
  // kept, so " B\n" stays as it is. An empty list gives an empty string.
  EXPECT_EQ(format_profile_scripts({"A", " B\n"}), "Script 1:\nA\n\nScript 2:\n B\n");
  EXPECT_EQ(format_profile_scripts({}), "");

  // The reply mixes prose with a fenced JSON block. The command hands it back byte for byte and
  // takes nothing out of the fence.
  const std::string fenced = "Here it is:\n```json\n{\"voice\": \"dry\"}\n```\n";
  answer_text(fenced);
  auto r = call("generate_style_profile", {{"authToken", "tok"}, {"scripts", {"A", "B"}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, fenced);
  // With scripts "A" and "B" the message is the formatted text with no trailing newline, and the
  // profile request asks for 4096 tokens.
  EXPECT_EQ(only_message(), (std::pair<std::string, int>{"Script 1:\nA\n\nScript 2:\nB", 4096}));
  EXPECT_EQ(only_system(), STYLE_PROFILE_PROMPT);

  // The reset lets only_message see just the request made after it.
  backend_->reset();
  // Even an empty script list is sent. A 400 reply becomes "API error (<status text>): <body>".
  answer(400, "empty message");
  EXPECT_EQ(error_of(call("generate_style_profile", {{"authToken", "tok"}, {"scripts", core::json::array()}})),
            "API error (400 Bad Request): empty message");
  EXPECT_EQ(only_message().first, "");
}

TEST_F(ClaudeTexts, VaultTitleSendsTheFirst500CharactersAndCleansTheReply) {
  answer_text("Title");
  std::string script;
  // A 1000-character text that cycles a to z, so the cut at 500 is easy to see.
  for (int i = 0; i < 1000; ++i) script += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(call("generate_vault_title", {{"authToken", "tok"}, {"scriptText", script}}).ok());
  // Only the first 500 characters go out, and a title request asks for 50 tokens.
  EXPECT_EQ(only_message(), (std::pair<std::string, int>{script.substr(0, 500), 50}));
  EXPECT_EQ(only_system(), VAULT_TITLE_PROMPT);

  // An emoji as the 500th character goes whole; accented letters count once each.
  backend_->reset();
  std::string accented;
  for (int i = 0; i < 499; ++i) accented += "\xc3\xa9";
  // 499 two-byte characters come first, then one four-byte character as the 500th. The cut counts
  // characters, not bytes, so bytes 998 to 1001 stay together and "tail" is dropped.
  std::string with_emoji = accented + "\xf0\x9f\x98\x80" + "tail";
  answer_text("T");
  ASSERT_TRUE(call("generate_vault_title", {{"authToken", "tok"}, {"scriptText", with_emoji}}).ok());
  EXPECT_EQ(only_message().first, accented + "\xf0\x9f\x98\x80");

  // In these cases, quotes and apostrophes are taken only from the ends of the reply. Three quotes
  // leave nothing at all. Quotes outside apostrophes lose both pairs, while apostrophes outside
  // quotes keep the inner quotes. Tags are removed, and non-ASCII space such as U+00A0 and U+2003
  // is trimmed too.
  struct Case {
    std::string reply, title;
  } cases[] = {
      {"\"Cats Rule the Night\"\n", "Cats Rule the Night"},
      {"<title>Cats Rule</title>", "Cats Rule"},
      {"\"\"\"", ""},
      {"'\"Inner\"'", "\"Inner\""},   // apostrophes outside quotes keep the inner quotes
      {"\"'Both'\"", "Both"},          // quotes outside apostrophes: both pairs go
      {"Don't Stop", "Don't Stop"},
      {"\" Spaced \"", "Spaced"},
      {"x \"kept\" y", "x \"kept\" y"},  // quotes away from the ends stay
      {"\u00a0Title\u2003", "Title"},    // Unicode white space
      {"<b>Bold</b> <i>", "Bold"},
  };
  // The reply is streamed on failure, so a failing row names its own input.
  for (const auto& c : cases) EXPECT_EQ(clean_vault_title(c.reply), c.title) << c.reply;

  backend_->reset();
  answer_text("  \"<em>Night Cats</em>\"  ");
  auto title = call("generate_vault_title", {{"authToken", "tok"}, {"scriptText", "s"}});
  ASSERT_TRUE(title.ok()) << title.error();
  // The command applies the same cleaning: the outer spaces, the quotes and the <em> tags all go.
  EXPECT_EQ(*title, "Night Cats");
}

TEST_F(ClaudeTexts, ReformatReturnsTheReplyExactly) {
  answer_text("\n  Line one,\nline two.  \n");
  auto r = call("reformat_script_for_vault", {{"authToken", "tok"}, {"scriptText", ""}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "\n  Line one,\nline two.  \n");
  // An empty script is still sent, with a budget of 4096. The reply's leading and trailing white
  // space is not trimmed.
  EXPECT_EQ(only_message(), (std::pair<std::string, int>{"", 4096}));
  EXPECT_EQ(only_system(), VAULT_FORMAT_PROMPT);
}

TEST_F(ClaudeTexts, TasksAreReadFromTheWholeReply) {
  const std::string example =
      "[\n  {\"title\": \"Review pull requests\", \"description\": \"Check the 3 pending PRs in the main repo\", \"type\": "
      "\"today\"},\n  {\"title\": \"Monitor deployment\", \"description\": null, \"type\": \"ongoing\"}\n]";
  // The newlines around the JSON array do not stop it from parsing.
  answer_text("\n" + example + "\n");
  auto r = call("parse_tasks_with_claude", {{"authToken", "tok"}, {"userInput", "review PRs, watch deploys"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // A null description stays null in the answer, so it is not left out.
  EXPECT_EQ(*r, core::json::parse(
                    R"([{"title":"Review pull requests","description":"Check the 3 pending PRs in the main repo","type":"today"},)"
                    R"({"title":"Monitor deployment","description":null,"type":"ongoing"}])"));
  // Task parsing asks for 1024 tokens, and the user input is sent unchanged.
  EXPECT_EQ(only_message(), (std::pair<std::string, int>{"review PRs, watch deploys", 1024}));
  EXPECT_EQ(only_system(), TASK_PARSING_PROMPT);

  // The whole reply must be the JSON array. A code fence or a lead-in such as "Sure! " fails,
  // because nothing is cut out of the text first. Unknown keys such as priority are accepted,
  // while a missing `type` or a repeated `title` is rejected.
  struct Case {
    std::string reply;
    std::string error_start;  // empty: parses
  } cases[] = {
      {"[]", ""},
      {R"([{"title":"T","type":"today","priority":"high"}])", ""},
      {"```json\n" + example + "\n```", "Failed to parse tasks JSON: "},
      {R"([{"title":"T"}])", "Failed to parse tasks JSON: missing field `type`. Response was: [{\"title\":\"T\"}]"},
      {R"([{"title":"T","title":"U","type":"today"}])", "Failed to parse tasks JSON: duplicate field `title`"},
      {"Sure! " + example, "Failed to parse tasks JSON: "},
  };
  for (const auto& c : cases) {
    auto tasks = parse_tasks_reply(c.reply);
    if (c.error_start.empty()) {
      EXPECT_TRUE(tasks.ok()) << c.reply << ": " << tasks.error();
    } else {
      ASSERT_FALSE(tasks.ok()) << c.reply;
      // rfind(prefix, 0) == 0 is a starts-with test.
      EXPECT_EQ(tasks.error().rfind(c.error_start, 0), 0u) << tasks.error();
      // Every parse error ends by quoting the full reply after ". Response was: ".
      EXPECT_TRUE(tasks.error().ends_with(". Response was: " + c.reply)) << tasks.error();
    }
  }
  auto extra = parse_tasks_reply(R"([{"title":"T","type":"today","priority":"high"}])");
  ASSERT_TRUE(extra.ok());
  // The extra priority is not kept. A missing description comes back as null, and the keys come in
  // the order title, description, type.
  EXPECT_EQ((*extra)[0].to_json().dump(), R"({"title":"T","description":null,"type":"today"})");
}
