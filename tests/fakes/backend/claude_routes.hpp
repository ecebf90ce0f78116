#pragma once
// The Claude relay: POST "/api/claude/chat" with a chat request body {max_tokens, messages, model,
// system[, temperature]}. Without a usable session token: 401. A body that is not a JSON object with a
// `messages` array: 400 with a text body. Otherwise a reply in the relay's shape whose first content
// block's text is "Fake reply to: " followed by the content of the last message. Failures (an empty
// `content`, a block without text, 401, 500, 599, bytes that are not UTF-8, a dropped connection, a
// slow answer) are scripted through the frame's controls, one per request in order.
#include <httplib.h>

namespace fakes::backend {

void register_claude_routes(httplib::Server& server);

}  // namespace fakes::backend
