#pragma once
// The one entry of every call from a page, whichever transport carried it:
// (command name, JSON arguments, caller) -> JSON value or error text.
#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <vector>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.hpp"
#include "shell/caller.hpp"

namespace shell {

// The answer of one call. A command answers with a JSON value or an error text; a command whose answer
// is large and written row by row (the SQL plugin's select) may instead hand over the answer's JSON
// text, already in the form the transports send (compact, valid UTF-8), so no value is built for it.
// A caller without a text sink gets that text parsed back into a value.
class Reply {
 public:
  using ValueSink = std::function<void(core::Result<core::json>)>;
  using TextSink = std::function<void(std::string)>;

  Reply() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Reply> && std::is_invocable_v<F&, core::Result<core::json>>)
  Reply(F value) : value_(std::move(value)) {}
  Reply(ValueSink value, TextSink text) : value_(std::move(value)), text_(std::move(text)) {}

  void operator()(core::Result<core::json> r) const { value_(std::move(r)); }
  // A successful answer as its JSON text.
  void json_text(std::string text) const {
    if (text_) return text_(std::move(text));
    value_(core::json::parse(text));
  }

 private:
  ValueSink value_;
  TextSink text_;
};

// Both transports refuse a call whose arguments nest deeper than this, before any command runs.
// Nothing the application sends comes near it; deeper values would exhaust the stack where they are
// copied, compared or written out.
inline constexpr size_t kMaxArgumentDepth = 256;
inline constexpr const char* kTooDeepText = "the arguments are nested deeper than 256 levels";
// JSON text never holds a NUL byte; a reader that stops at one would run the call on what precedes it.
inline constexpr const char* kNulByteText = "the arguments must not contain a NUL byte";

// Reads the JSON text that carries a call, as both transports do before any command runs. Refused with
// its text: a NUL byte anywhere, nesting deeper than kMaxArgumentDepth (plus `levels_above_arguments`
// for a message that wraps the arguments), and an object that names a key twice, which no command
// accepts (a lenient reader would keep one copy silently). A text that is not JSON gives a discarded
// value, so each transport answers it in its own words.
core::Result<core::json> read_call_json(std::string_view text, size_t levels_above_arguments = 0);

// A bytes call: a call whose one large argument crosses as raw bytes instead of text inside the JSON:
// a POST of /ipc/<command> whose body (of type kBytesType) is that argument, named by the header
// kBytesArgumentHeader, with the other arguments (small) as percent-encoded JSON in kArgumentsHeader.
// Serve mode takes it beside its JSON calls, the window on its application scheme (its script messages
// carry a typed array value by value). The command gets the argument as a JSON binary value among the
// others; an answer that is a binary value goes back as the raw bytes (kBytesType), any other answer and
// every error as for a JSON call. A command body reads the argument in either form, so it is the same
// whichever way it was called.
inline constexpr const char* kBytesType = "application/octet-stream";
inline constexpr const char* kBytesArgumentHeader = "X-Bytes-Argument";
inline constexpr const char* kArgumentsHeader = "X-Arguments";
inline constexpr size_t kMaxCallBytes = size_t{128} << 20;  // above the largest input a command takes
inline constexpr const char* kCallBytesTooLargeText = "the bytes of a call must state their length and be at most 134217728 bytes";

// The arguments of a bytes call from its two headers' values and its body. Refused with its text:
// arguments that are no JSON object, no name, too many bytes, a name that is already among the arguments.
core::Result<core::json> bytes_call_args(std::string_view arguments_header, std::string_view name, std::vector<uint8_t> bytes);

// Checks access, then routes "plugin:..." names to the plugin table and every other name to the
// command registry. `reply` is called exactly once, possibly on another thread.
void invoke(const std::string& command, core::json args, const Caller& caller, Reply reply);

// A plugin command body. It answers through `reply` exactly once (it may do so later, from any thread).
// The arguments are handed over by value, so a body that runs later keeps them without a copy
// (a file's bytes can be megabytes of JSON); a handler taking `const json&` fits as well.
using PluginHandler = std::function<void(core::json args, const Caller& caller, Reply reply)>;

// Plugins register their commands under the full name "plugin:<plugin>|<command>".
void register_plugin_command(const std::string& full_name, PluginHandler handler);

}  // namespace shell
