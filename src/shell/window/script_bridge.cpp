#include "shell/window/script_bridge.hpp"

#include <jsc/jsc.h>

#include <exception>
#include "core/json.hpp"
#include <string>

#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/window/app_origin.hpp"
#include "shell/window/main_thread.hpp"
#include "shell/window/main_window.hpp"

namespace shell {

namespace {
using core::json;

constexpr const char* kHandlerName = "quorvantis";
int event_sink_id = 0;

// ASCII-only JSON is also a valid JavaScript literal (no raw U+2028/U+2029), and invalid UTF-8 from
// a command cannot throw here.
std::string to_js_literal(const json& v) { return v.dump(-1, ' ', true, json::error_handler_t::replace); }

std::string envelope_text(const core::Result<json>& r) {
  json envelope = r.ok() ? json{{"ok", true}, {"value", r.value()}} : json{{"ok", false}, {"error", r.error()}};
  return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Answers on the main thread; the reply and its JavaScript context stay referenced until then.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope) {
  run_on_main_thread([reply, context, envelope = std::move(envelope)] {
    JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer view_ptr) {
  auto* view = static_cast<WebKitWebView*>(view_ptr);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);

  char* text = jsc_value_to_json(message, 0);
  std::string message_text = text ? text : "null";
  g_free(text);
  // The message is {cmd, args}: one level above the arguments.
  if (core::json_nesting_depth(message_text) > kMaxArgumentDepth + 1) {
    send_reply(reply, context, envelope_text(core::err(kTooDeepText)));
    return TRUE;
  }
  json parsed = json::parse(message_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    send_reply(reply, context, envelope_text(core::err("malformed call: expected {cmd, args}")));
    return TRUE;
  }
  std::string cmd = parsed["cmd"].get<std::string>();
  json args = parsed.contains("args") ? parsed["args"] : json::object();
  // Only the application's own page is the local caller. Navigations away from the origin are
  // refused and the page policy admits no foreign frames, so the main frame's address tells.
  const char* uri = webkit_web_view_get_uri(view);
  Caller caller{"main", uri && is_app_uri(uri)};
  try {
    invoke(cmd, std::move(args), caller,
           Reply([reply, context](core::Result<json> r) { send_reply(reply, context, envelope_text(r)); },
                 [reply, context](std::string value) {
                   send_reply(reply, context, R"({"ok":true,"value":)" + value + "}");
                 }));
  } catch (const std::exception& e) {
    send_reply(reply, context, envelope_text(core::err(std::string("Application panic: ") + e.what())));
  }
  return TRUE;
}

// The page's native objects (open files, line readers, pending updates) go with the page.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) plugins::release_all_resources();
}
}  // namespace

core::Status attach_script_bridge(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-with-reply-received::quorvantis", G_CALLBACK(on_script_message), view);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr))
    return core::err("the script message handler \"quorvantis\" could not be registered");

  event_sink_id = add_event_sink([](const std::string& name, const json& payload) {
    std::string script = "if (typeof window.__quorvantisEvent === 'function') window.__quorvantisEvent(" +
                         to_js_literal(name) + ", " + to_js_literal(payload) + ");";
    run_on_main_thread([script = std::move(script)] {
      WebKitWebView* v = main_web_view();
      if (!v) return;
      const char* uri = webkit_web_view_get_uri(v);
      if (!uri || !is_app_uri(uri)) return;  // events are for the application's own page only
      webkit_web_view_evaluate_javascript(v, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
  return {};
}

void detach_script_bridge() {
  if (event_sink_id) remove_event_sink(event_sink_id);
  event_sink_id = 0;
}

}  // namespace shell
