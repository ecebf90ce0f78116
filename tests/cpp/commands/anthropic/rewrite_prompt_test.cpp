// The system prompts of the rewrite chat and the fixed prompt texts of the AI commands.
#include <gtest/gtest.h>

#include <regex>

#include "commands/anthropic/claude_prompts.hpp"
#include "commands/anthropic/rewrite_chat.hpp"
#include "core/unicode_text.hpp"

using namespace commands::anthropic;

namespace {
// Counts Unicode code points by stepping `next_code_point` to the end. All the measures below are
// in characters, not bytes.
size_t chars(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    core::next_code_point(s, pos);
    ++n;
  }
  return n;
}

// Splits on '\n' and keeps empty pieces. A trailing newline yields a final empty line, and an
// empty input yields one empty line.
std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }
}  // namespace

TEST(RewritePrompt, RulesProfileAndCategoryGoInVerbatim) {
  const std::string kBroll = "- Add strategic line breaks for b-roll changes";
  const std::string kSpoken =
      "- Keep sentences short. Write how people speak not how they write. Every line must sound natural when spoken "
      "aloud.";
  // Every `expected_parts` entry must appear in the prompt, and every `absent_parts` entry must
  // not.
  struct Case {
    const char* what;
    std::vector<std::string> rules;
    std::optional<std::string> profile;
    std::string category;
    std::vector<std::string> expected_parts;  // each must appear
    std::vector<std::string> absent_parts;
  } cases[] = {
      {"no rules, no profile", {}, std::nullopt, "Cats",
       {"in the \"Cats\" category.\n", kBroll + "\n\nOUTPUT FORMAT:\n"},
       {"SAVED RULES", "STYLE PROFILE:"}},
      {"rules A and B", {"A", "B"}, std::nullopt, "Cats",
       {kBroll + "\n\nSAVED RULES FOR THIS CATEGORY (follow these strictly):\n1. A\n2. B\n\nOUTPUT FORMAT:\n"},
       {"STYLE PROFILE:"}},
      {"a rule with its own number", {"1. Keep it short"}, std::nullopt, "Cats",
       {"(follow these strictly):\n1. 1. Keep it short\n\nOUTPUT FORMAT:"}, {}},
      {"empty profile", {}, std::string(), "Cats",
       {"STYLE PROFILE:\n\n\nApply this style profile to every rewrite.\n", kSpoken + "\n\nOUTPUT FORMAT:"},
       {kBroll, "- The script will become a voiceover"}},
      {"profile and rules", {"R"}, std::string("{\"tone\": \"dry\"}"), "Cats",
       {"STYLE PROFILE:\n{\"tone\": \"dry\"}\n\nApply",
        kSpoken + "\n\nSAVED RULES FOR THIS CATEGORY (follow these strictly):\n1. R\n\nOUTPUT FORMAT:"},
       {}},
      {"quotes in the category", {}, std::nullopt, "The \"Best\" {} Cats",
       {"You are a script rewriting assistant for YouTube Shorts in the \"The \"Best\" {} Cats\" category.\n\nREWRITING"},
       {}},
  };
  // Without a profile, the b-roll line ends the list before the rules. With a profile, even an
  // empty one, the spoken-sentence line replaces it and the voiceover line disappears.
  for (const auto& c : cases) {
    std::string prompt = rewrite_system_prompt(c.category, c.rules, c.profile);
    for (const auto& part : c.expected_parts) EXPECT_TRUE(contains(prompt, part)) << c.what << "\n--- missing:\n" << part;
    for (const auto& part : c.absent_parts) EXPECT_FALSE(contains(prompt, part)) << c.what << ": " << part;
    // Every variant must end with the sentence about applying feedback.
    EXPECT_TRUE(prompt.ends_with("When the user gives feedback or corrections, apply them and output only the updated "
                                 "script."))
        << c.what;
  }
}

TEST(RewritePrompt, FixedTextsKeepTheirMeasures) {
  // These lengths are measured in code points.
  EXPECT_EQ(chars(STYLE_PROFILE_PROMPT), 451u);
  EXPECT_EQ(chars(VAULT_TITLE_PROMPT), 116u);
  EXPECT_EQ(chars(TASK_PARSING_PROMPT), 626u);
  EXPECT_EQ(lines_of(TASK_PARSING_PROMPT).size(), 14u);

  // The assistant prompt: an opening line, then six titled sections between rules of 78 "=".
  auto lines = lines_of(DEFAULT_ASSISTANT_PROMPT);
  EXPECT_EQ(lines[0].rfind("You are an AI assistant embedded in Quorvantis, a YouTube Shorts creator tool.", 0), 0u);
  std::vector<std::string> titles;
  const std::string rule(78, '=');
  // A title is any line with a rule line directly above and below it. The line before the upper
  // rule must be empty.
  for (size_t i = 0; i + 2 < lines.size(); ++i)
    if (lines[i] == rule && lines[i + 2] == rule) {
      EXPECT_EQ(lines[i - 1], "") << "a section follows an empty line";
      titles.push_back(lines[i + 1]);
    }
  EXPECT_EQ(titles, (std::vector<std::string>{"COMMUNICATION STYLE", "PERSONALITY SWITCHING", "WHAT IS EXPLICITLY ALLOWED",
                                              "DATA PRIVACY QUESTION", "HARD RESTRICTIONS — REFUSE ALL OF THE FOLLOWING",
                                              "RULES"}));
  // The privacy answer says what leaves the device and to whom, and no longer forbids saying so.
  const std::string prompt(DEFAULT_ASSISTANT_PROMPT);
  // Each phrase names a kind of data and where it goes. The next loop checks that the older
  // absolute wording is gone.
  for (const char* said : {"on your device, in a local SQLite database", "through the Quorvantis service to Anthropic's Claude",
                           "to ElevenLabs or Ai33", "to the YouTube Data API and ViewStats", "straight from Google's APIs",
                           "the Quorvantis account service"})
    EXPECT_TRUE(contains(prompt, said)) << said;
  for (const char* gone : {"never shared with third parties", "EXACTLY this and nothing more", "under any circumstances"})
    EXPECT_FALSE(contains(prompt, gone)) << gone;
  // The assistant prompt ends on the task-type rule, with no trailing newline.
  EXPECT_EQ(lines.back(), "- Use \"today\" for one-time tasks, \"ongoing\" for recurring");

  // The vault format examples: 12, 11 and 11 lines of one phrase each (4 to 12 words, 21 to 68
  // characters), a two-line hook, then a line beginning "So,".
  auto blocks = lines_of(VAULT_FORMAT_PROMPT);
  std::vector<std::vector<std::string>> examples;
  // An "EXAMPLE " line starts a new example. Blank lines are skipped, and the closing "Now format"
  // instruction is left out of the last example.
  for (const auto& line : blocks) {
    if (line.rfind("EXAMPLE ", 0) == 0) examples.emplace_back();
    else if (line.empty()) continue;
    else if (!examples.empty() && line.rfind("Now format", 0) != 0) examples.back().push_back(line);
  }
  ASSERT_EQ(examples.size(), 3u);
  EXPECT_EQ(examples[0].size(), 12u);
  EXPECT_EQ(examples[1].size(), 11u);
  EXPECT_EQ(examples[2].size(), 11u);
  for (const auto& example : examples) {
    EXPECT_EQ(example[2].rfind("So,", 0), 0u) << example[2];
    for (const auto& line : example) {
      EXPECT_GE(chars(line), 21u) << line;
      EXPECT_LE(chars(line), 68u) << line;
      EXPECT_GE(core::count_words(line), 4u) << line;
      EXPECT_LE(core::count_words(line), 12u) << line;
    }
  }
  EXPECT_EQ(blocks.back(),
            "Now format the following script in exactly the same style. Preserve every single word — do not add, remove "
            "or change anything. Only add line breaks. Return only the formatted script, nothing else.");
}

// Each "{}" takes the next value from left to right. Inserted text is never scanned again, so a
// value of "{}" stays literal. Places left over once the values run out are kept as they are.
TEST(FillTemplate, ReplacesPlacesInOrderAndNeverRescans) {
  EXPECT_EQ(fill_template("a{}b{}c", {"{}", "2"}), "a{}b2c");
  EXPECT_EQ(fill_template("{\"x\": {}}", {"1"}), "{\"x\": 1}");
  EXPECT_EQ(fill_template("{}{}", {"only"}), "only{}");
}
