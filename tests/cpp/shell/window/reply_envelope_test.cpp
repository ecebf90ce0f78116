// The window's answer text: the same bytes as an {ok, value} / {ok, error} object dumped whole, for
// values whose member order, escaping and invalid UTF-8 could come out differently.
#include <gtest/gtest.h>

#include "shell/window/reply_envelope.hpp"

namespace {
using core::json;

std::string whole_object_dump(const core::Result<json>& r) {
  json envelope = r.ok() ? json{{"ok", true}, {"value", r.value()}} : json{{"ok", false}, {"error", r.error()}};
  return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

TEST(ReplyEnvelope, MatchesTheWholeObjectDump) {
  json record = json::object();
  record["zeta"] = 1;
  record["alpha"] = json::array({1.5, -0.0, 1e300, nullptr, true});
  record["text"] = "\"q\" </script> \u00fc\u2028 \x01 end";
  record["bad"] = std::string("ok \xff\xfe then \xc3");
  record["nested"] = json{{"b", json::object()}, {"a", json::array()}};
  std::vector<core::Result<json>> cases = {
      json(nullptr),
      json(42u),
      json(-7),
      json("plain"),
      record,
      json::array({record, record}),
      core::err("Command x not found"),
      core::err("quotes \" and \\ and \n and \xff invalid"),
  };
  std::string out = "left over from the call before";
  for (const auto& r : cases) {
    shell::write_reply_envelope(r, out);
    EXPECT_EQ(out, whole_object_dump(r));
  }
}
