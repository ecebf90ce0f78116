// The peer of bench_window's start-up figure: a bare WebKitGTK window showing the same page from the
// same embedded assets (served through a custom scheme, without the shell's page policy, storage
// set-up or bridge). Started by bench_window as `bench_bare_webview --window`; prints
// "bare-probe: painted" once the page has loaded and painted. `bench_bare_webview --window roundtrip`
// then times the same page -> native round trips as the program's window probe, against a script
// message handler that replies at once, and prints "bare-probe: roundtrip n=.. native_p50_us=..
// native_p99_us=..": the floor of the program's round-trip figure.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/assets/asset_provider.hpp"
#include "shell/gui/window_probe.hpp"

namespace {
void answer(WebKitURISchemeRequest* request, gpointer) {
  auto asset = shell::serve_asset(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "missing");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->body.size()), asset->content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool g_round_trips = false;
std::vector<std::chrono::steady_clock::time_point> g_arrivals;

// The whole work of the floor's handler: note the arrival, reply at once with the answer the program's
// bridge gives get_quota_usage, in the same form (the envelope's JSON text, which the page parses).
gboolean reply_at_once(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  g_arrivals.push_back(std::chrono::steady_clock::now());
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true,\"value\":0}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void time_round_trips(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, shell::kRoundTripJs, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!v) {
          std::printf("bare-probe: roundtrip failed: %s\n", error ? error->message : "unknown error");
          if (error) g_error_free(error);
        } else {
          JSCValue* n = jsc_value_object_get_property(v, "n");
          size_t count = static_cast<size_t>(jsc_value_to_int32(n));
          std::printf("bare-probe: roundtrip n=%zu %s\n", count, shell::native_round_trip_figures(g_arrivals, count).c_str());
          g_object_unref(n);
          g_object_unref(v);
        }
        std::fflush(stdout);
      },
      nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::string body = std::string(shell::kAfterPaintJs) + "return true;";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (v) g_object_unref(v);
        std::puts("bare-probe: painted");
        std::fflush(stdout);
        if (g_round_trips) time_round_trips(WEBKIT_WEB_VIEW(source));
      },
      nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "--window") {
    std::puts("bench_bare_webview: the peer window of bench_window; nothing to measure on its own");
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("bench_bare_webview: no display\n", stderr);
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_round_trips = argc > 2 && std::string(argv[2]) == "roundtrip";
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (g_round_trips) {
    g_arrivals.reserve(4096);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quorvantis", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::quorvantis", G_CALLBACK(reply_at_once), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
