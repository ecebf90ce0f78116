/*
 * Builds the ideation request for Claude and turns its reply into idea cards.
 * generate_ideas_with_claude fills the ideation system prompt from the script summaries, the
 * optional liked ideas, the language and two focus angles chosen from the clock's milliseconds. It
 * then posts the same body up to three times while the transport fails, waiting 500 ms and then
 * 1000 ms between tries. The first answer that arrives, successful or not, goes to
 * read_ideas_reply, which checks the status, decodes the proxy envelope and takes its first text
 * block. It strips code fences with clean_ideas_text, cuts the text to the bracketed array with
 * narrow_ideas_text and decodes that strictly as IdeaCard values, all steps reporting through one
 * log sink.
 */
#include "commands/anthropic/idea_generation.hpp"

#include <fmt/format.h>

#include "commands/anthropic/claude_prompts.hpp"
#include "core/backend_error_messages.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "core/unicode_text.hpp"

namespace commands::anthropic {

core::Result<ScriptSummary> ScriptSummary::decode(const core::json& v) {
  ScriptSummary s;
  core::RecordReader r(v, "ScriptSummary");
  r.field("title", s.title);
  r.field("preview", s.preview);
  return r.finish(std::move(s));
}

core::Result<IdeaCard> IdeaCard::decode(const core::json& v) {
  IdeaCard idea;
  core::RecordReader r(v, "IdeaCard");
  r.field("title", idea.title);
  r.field("hook", idea.hook);
  r.field("outline", idea.outline);
  // Once an earlier field has failed, the reader's own error is returned and the style keys are
  // never examined.
  if (r.failed()) return r.finish(std::move(idea));
  // The style may come under any one of three names; two of them at once name the field twice.
  const char* style_key = nullptr;
  for (const char* key : {"style_tag", "styleTag", "style"}) {
    if (!v.contains(key)) continue;
    // For example {"styleTag": "x", "style": "y"} stops here, because the key is set at "styleTag"
    // and "style" is then found as well.
    if (style_key) return core::err("duplicate field `style_tag`");
    style_key = key;
  }
  if (!style_key) return core::err("missing field `style_tag`");
  // The value is read under whichever name was found; the missing and duplicate errors name
  // style_tag whatever key the reply used.
  r.field(style_key, idea.style_tag);
  return r.finish(std::move(idea));
}

core::json IdeaCard::to_json() const {
  return {{"title", title}, {"hook", hook}, {"outline", outline}, {"style_tag", style_tag}};
}

std::string format_script_summaries(const std::vector<ScriptSummary>& summaries) {
  std::string out;
  for (size_t i = 0; i < summaries.size(); ++i) {
    // The separator goes only before entries after the first, so no blank line leads or trails,
    // and an empty vector gives an empty string.
    if (i > 0) out += "\n\n";
    out += fmt::format("{}. Title: \"{}\"\n   Preview: {}", i + 1, summaries[i].title, summaries[i].preview);
  }
  return out;
}

std::string format_liked_ideas(const std::vector<IdeaCard>& ideas) {
  std::string out;
  for (size_t i = 0; i < ideas.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += fmt::format("{}. Title: \"{}\"\n   Hook: \"{}\"\n   Style: {}", i + 1, ideas[i].title, ideas[i].hook,
                       ideas[i].style_tag);
  }
  return out;
}

std::pair<size_t, size_t> focus_angle_indexes(uint64_t unix_ms) {
  // Both indexes are below 10, inside the ten angles; for example 1234 ms gives 1234 % 10 = 4 and
  // (1234 / 7 = 176) % 10 = 6. The two can coincide, as 0 ms gives (0, 0).
  return {static_cast<size_t>(unix_ms % 10), static_cast<size_t>((unix_ms / 7) % 10)};
}

std::string ideation_system_prompt(const std::vector<ScriptSummary>& summaries,
                                   const std::optional<std::vector<IdeaCard>>& liked_ideas, uint64_t unix_ms,
                                   std::string_view language) {
  std::string preferred;
  // An absent list and an empty list both leave `preferred` empty, so that place of the template
  // receives nothing.
  if (liked_ideas && !liked_ideas->empty())
    preferred = fill_template(PREFERRED_IDEAS_TEMPLATE, {format_liked_ideas(*liked_ideas)});
  auto [a, b] = focus_angle_indexes(unix_ms);
  // The order must match the template's five places: summaries, preferred block, angle A, angle B,
  // language.
  return fill_template(IDEATION_PROMPT_TEMPLATE, {format_script_summaries(summaries), preferred,
                                                  IDEA_FOCUS_ANGLES[a], IDEA_FOCUS_ANGLES[b], language});
}

std::string clean_ideas_text(std::string_view text) {
  constexpr std::string_view kJsonFence = "```json";
  constexpr std::string_view kFence = "```";
  // Trimming first lets the fence checks see the fences at the very edges of the text.
  std::string_view s = core::trim_white_space(text);
  while (s.substr(0, kJsonFence.size()) == kJsonFence) s.remove_prefix(kJsonFence.size());
  while (s.substr(0, kFence.size()) == kFence) s.remove_prefix(kFence.size());
  while (s.size() >= kFence.size() && s.substr(s.size() - kFence.size()) == kFence) s.remove_suffix(kFence.size());
  // The second trim removes the line feeds that followed or preceded the fences; for example
  // "```json\n[..]\n```" loses "```json", then the trailing "```", and ends as "[..]".
  return std::string(core::trim_white_space(s));
}

std::string_view narrow_ideas_text(std::string_view text) {
  size_t first = text.find('[');
  if (first == std::string_view::npos) return text;
  size_t last = text.rfind(']');
  // A truncated reply with no closing bracket keeps everything from "[", so the strict decoder
  // reports the truncation itself.
  if (last == std::string_view::npos) return text.substr(first);
  if (last < first) return text;  // no valid range: left whole, so that it fails to parse
  // For example "Here: [1] done" becomes "[1]"; text before and after the array is dropped.
  return text.substr(first, last - first + 1);
}

namespace {
// Attempts count from 1; only failures to send are retried, never a received answer.
constexpr int kAttempts = 3;

core::Result<std::vector<IdeaCard>> read_ideas_reply(const core::BackendAnswer& answer,
                                                     const std::function<void(std::string_view)>& log) {
  // For a non-success status, the body text or "Unknown error" is logged and turned into the
  // returned message by claude_error_message.
  if (!answer.success()) {
    auto text = answer.body_text();
    std::string body = text ? *text : std::string("Unknown error");
    log(fmt::format("[DEBUG] Error response: {}", body));
    return core::err(core::claude_error_message(answer.status, body));
  }
  // A failure while the body was being received returns here with the "Failed to read response"
  // context added.
  QV_TRY_VOID(answer.body_received.context("Failed to read response"));
  auto text = answer.body_text();
  if (!text) return core::err(fmt::format("Failed to read response: {}", core::kDecodingErrorText));
  log(fmt::format("[DEBUG] Raw response (first 500 chars): {}", core::utf8_prefix_bytes(*text, 500)));

  auto parsed = core::parse_json_strict(*text);
  // A JSON syntax error is moved into a Result of the envelope type, so syntax and envelope errors
  // share the message below.
  core::Result<ProxyResponse> reply =
      parsed.ok() ? ProxyResponse::decode(*parsed) : core::Result<ProxyResponse>(std::move(parsed).take_error());
  if (!reply.ok())
    return core::err(fmt::format("Failed to parse response: {}. Response: {}", reply.error(),
                                 core::utf8_prefix_bytes(*text, 200)));
  // Only the first text block of the reply is used.
  auto block_text = reply->first_text();
  if (!block_text) return core::err(kNoTextContentText);
  log(fmt::format("[DEBUG] Extracted text (first 300 chars): {}", core::utf8_prefix_bytes(*block_text, 300)));

  std::string cleaned = clean_ideas_text(*block_text);
  std::string_view narrowed = narrow_ideas_text(cleaned);
  log(fmt::format("[DEBUG] JSON to parse (first 200 chars): {}", core::utf8_prefix_bytes(narrowed, 200)));
  // The decode is strict: one card that fails IdeaCard::decode fails the whole list.
  auto ideas = core::decode_json_strict<std::vector<IdeaCard>>(narrowed);
  if (!ideas.ok())
    return core::err(fmt::format("Failed to parse ideas JSON: {}. JSON was: {}", ideas.error(),
                                 core::utf8_prefix_bytes(narrowed, 300)));
  return ideas;
}
}  // namespace

core::Result<std::vector<IdeaCard>> generate_ideas_with_claude(const IdeaRequest& request, const IdeaGenerationEnv& env) {
  // The sink is copied so an empty one can be replaced by the diagnostic output without changing
  // `env`.
  std::function<void(std::string_view)> log = env.log;
  if (!log) log = [](std::string_view line) { core::write_diagnostic_line(line); };
  log("[DEBUG] generate_ideas_with_claude called");
  log(fmt::format("[DEBUG] category_name: {}", request.category_name));
  log(fmt::format("[DEBUG] language: {}", request.language));
  log(fmt::format("[DEBUG] script_summaries count: {}", request.summaries.size()));
  log(fmt::format("[DEBUG] liked_ideas count: {}",
                  request.liked_ideas ? fmt::format("Some({})", request.liked_ideas->size()) : std::string("None")));

  // The clock is read once and must not be null; these milliseconds pick both focus angles.
  uint64_t now_ms = core::unix_millis(env.clock->now());
  ClaudeChatRequest chat{
      .max_tokens = 4096,
      .messages = {{"user", std::string(IDEATION_USER_MESSAGE)}},
      .system = ideation_system_prompt(request.summaries, request.liked_ideas, now_ms, request.language),
      .temperature = 0.9,
  };
  // Body and URL are built once before the loop, so every attempt sends identical bytes.
  const std::string body = claude_request_body(chat);
  const std::string url = claude_chat_url();
  log("[DEBUG] Sending request to API...");
  // Only the token's length is logged, never its value.
  log(fmt::format("[DEBUG] Auth token length: {}", request.session_token.size()));

  std::string pending_error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    log(fmt::format("[DEBUG] Attempt {}/{}", attempt, kAttempts));
    // A failed result here means no answer arrived; an HTTP error status still counts as a
    // received answer.
    auto answer = core::backend_post(url, request.session_token, body, env.call.timeout);
    if (!answer.ok()) {
      log(fmt::format("[DEBUG] Attempt {} failed: {}", attempt, answer.error()));
      pending_error = fmt::format("Failed to send request: {}", answer.error());
      // There is no wait after the last attempt.
      if (attempt < kAttempts) env.clock->sleep_for(std::chrono::milliseconds(500 * attempt));
      continue;
    }
    log("[DEBUG] Got response from API");
    log(fmt::format("[DEBUG] Response status: {}", core::http_status_text(answer->status)));
    // The first received answer is returned whatever its status.
    return read_ideas_reply(*answer, log);
  }
  // Reached only when all three sends failed; it carries the last attempt's error.
  return core::err(pending_error);
}

}  // namespace commands::anthropic
