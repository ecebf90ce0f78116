#include "shell/gui/script_bridge.hpp"

#include <jsc/jsc.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/gui/main_window.hpp"
#include "shell/invoke.hpp"
#include "shell/window/app_origin.hpp"
#include "shell/window/main_thread.hpp"
#include "shell/window/reply_envelope.hpp"

namespace shell {

namespace {
using core::json;

constexpr const char* kHandlerName = "quorvantis";
int event_sink_id = 0;

// ASCII-only JSON is also a valid JavaScript literal (no raw U+2028/U+2029), and invalid UTF-8 from
// a command cannot throw here.
std::string to_js_literal(const json& v) { return v.dump(-1, ' ', true, json::error_handler_t::replace); }

// Answers the call with the envelope's JSON text, as one string that the page parses: WebKit carries a
// structure between its processes value by value (a file's bytes as numbers took seconds), a string in
// one piece. Drops the references taken for the call. Main thread.
void return_envelope(WebKitScriptMessageReply* reply, JSCContext* context, const char* envelope) {
  JSCValue* value = jsc_value_new_string(context, envelope);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

// Answers on the main thread; the reply and its JavaScript context stay referenced until then.
void send_envelope(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope) {
  run_on_main_thread([reply, context, envelope = std::move(envelope)] { return_envelope(reply, context, envelope.c_str()); });
}

// An answer given on the main thread (immediate commands) is written into one reused buffer and
// returned in place.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const core::Result<json>& r) {
  if (g_main_context_is_owner(g_main_context_default())) {
    static std::string buffer;
    write_reply_envelope(r, buffer);
    return_envelope(reply, context, buffer.c_str());
    if (buffer.capacity() > (size_t{1} << 20)) std::string().swap(buffer);  // a large answer's room goes back
    return;
  }
  std::string envelope;
  write_reply_envelope(r, envelope);
  send_envelope(reply, context, std::move(envelope));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer view_ptr) {
  auto* view = static_cast<WebKitWebView*>(view_ptr);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);

  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_json(message, 0), g_free);
  std::string_view message_text = text ? std::string_view(text.get()) : std::string_view("null");
  // The message is {cmd, args}: one level above the arguments.
  auto read = read_call_json(message_text, 1);
  text.reset();
  if (!read.ok()) {
    send_reply(reply, context, std::move(read).take_error());
    return TRUE;
  }
  json parsed = std::move(read).value();
  auto cmd_member = parsed.is_object() ? parsed.find("cmd") : parsed.end();
  if (parsed.is_discarded() || !parsed.is_object() || cmd_member == parsed.end() || !cmd_member->is_string()) {
    send_reply(reply, context, core::err("malformed call: expected {cmd, args}"));
    return TRUE;
  }
  // Both taken out of the parsed message, not copied (arguments can be megabytes).
  std::string cmd = std::move(cmd_member->get_ref<std::string&>());
  json args = json::object();
  if (auto it = parsed.find("args"); it != parsed.end()) args = std::move(*it);
  // Only the application's own page is the local caller. Navigations away from the origin are
  // refused and the page policy admits no foreign frames, so the main frame's address tells.
  const char* uri = webkit_web_view_get_uri(view);
  Caller caller{"main", uri && is_app_uri(uri)};
  try {
    invoke(cmd, std::move(args), caller,
           Reply([reply, context](core::Result<json> r) { send_reply(reply, context, r); },
                 [reply, context](std::string value) { send_envelope(reply, context, reply_envelope_around(value)); }));
  } catch (const std::exception& e) {
    send_reply(reply, context, core::err(std::string("Application panic: ") + e.what()));
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer on_page_gone) {
  if (event == WEBKIT_LOAD_STARTED) (*static_cast<std::function<void()>*>(on_page_gone))();
}
}  // namespace

core::Status attach_script_bridge(WebKitWebView* view, std::function<void()> on_page_gone) {
  if (on_page_gone) {
    g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new std::function<void()>(std::move(on_page_gone)),
                          [](gpointer f, GClosure*) { delete static_cast<std::function<void()>*>(f); }, GConnectFlags(0));
  }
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
