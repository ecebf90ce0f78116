/*
 * Handles the application scheme in WebKit. answer_request refuses any URI outside the
 * application's origin, sends POST /ipc/… to answer_bytes_call and everything else to serve_asset.
 * respond wraps a body and its headers into a scheme response. A bytes call reads its body on a
 * worker through read_request_body, runs invoke, and answers on the main thread. An extra
 * reference holds the request for that whole round trip.
 */
#include "shell/gui/app_scheme.hpp"

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/task_pool.hpp"
#include "core/url.hpp"
#include "shell/assets/asset_provider.hpp"
#include "shell/invoke.hpp"
#include "shell/window/app_origin.hpp"
#include "shell/window/main_thread.hpp"

namespace shell {

namespace {
void fail_request(WebKitURISchemeRequest* request, const std::string& text) {
  // Every failure is reported to WebKit as not-found, whatever the cause.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers `request` with `body` (taken over). Main thread.
void respond(WebKitURISchemeRequest* request, int status, std::string body, const std::string& content_type,
             const std::optional<std::string>& content_security_policy = std::nullopt) {
  // The body moves to the heap and belongs to the GBytes, whose free function deletes it when the
  // bytes are released. No copy of the body is made.
  auto* held = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (content_security_policy) soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Invalid UTF-8 is replaced rather than throwing, so an error text with odd bytes still becomes a
// JSON answer.
std::string json_text(const core::json& v) { return v.dump(-1, ' ', false, core::json::error_handler_t::replace); }

// A request's body, or nothing when it holds more than `limit` bytes or cannot be read.
std::optional<std::vector<uint8_t>> read_all(GInputStream* body, size_t limit) {
  std::vector<uint8_t> out;
  // Reads in 64 KiB chunks held on the stack.
  char chunk[1 << 16];
  for (;;) {
    gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
    // A read error and a body over the limit both give nothing. Example: with a limit of 100,
    // chunks of 64 and then 40 bytes reach 104 and end the read.
    if (n < 0 || out.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    if (n == 0) return out;
    out.insert(out.end(), chunk, chunk + n);
  }
}

// A bytes call (see invoke.hpp) from the application's page: answered like serve mode's, 200 with the
// bytes or the JSON value, 400 with the error text as JSON. The caller is told as for a script message.
void answer_bytes_call(WebKitURISchemeRequest* request, std::string_view path) {
  const std::string json_type = "application/json";
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto header = [headers](const char* name) {
    const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return std::string(v ? v : "");
  };
  // The body must be declared as raw bytes; any other Content-Type is refused before anything is
  // read.
  if (header("Content-Type") != kBytesType)
    return respond(request, 400, json_text(core::json("Content-Type must be application/octet-stream")), json_type);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The caller counts as local only when the view currently shows an application address.
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  // Keeps the request alive across the worker read and the invoke; finish drops this reference
  // after responding.
  g_object_ref(request);
  auto finish = [request, json_type](int status, std::string text, std::string type) {
    // The reply may arrive on any thread, so every response is moved to the main thread.
    run_on_main_thread([request, status, text = std::move(text), type = std::move(type)]() mutable {
      respond(request, status, std::move(text), type);
      g_object_unref(request);
    });
  };
  read_request_body(
      webkit_uri_scheme_request_get_http_body(request), kMaxCallBytes,
      [finish, json_type, command = core::percent_decode(path.substr(5)), arguments = header(kArgumentsHeader),
       name = header(kBytesArgumentHeader), caller = Caller{"main", page && is_app_uri(page)}](
          std::optional<std::vector<uint8_t>> body) {
        if (!body) return finish(400, json_text(core::json(kCallBytesTooLargeText)), json_type);
        auto args = bytes_call_args(arguments, name, std::move(*body));
        if (!args.ok()) return finish(400, json_text(core::json(args.error())), json_type);
        invoke(command, std::move(args).value(), caller,
               Reply(
                   [finish, json_type](core::Result<core::json> r) {
                     if (!r.ok()) return finish(400, json_text(core::json(r.error())), json_type);
                     // A binary result goes back as raw bytes with the bytes content type, and any
                     // other value goes back as JSON.
                     if (!r.value().is_binary()) return finish(200, json_text(r.value()), json_type);
                     const auto& b = r.value().get_binary();
                     finish(200, std::string(b.begin(), b.end()), kBytesType);
                   },
                   [finish, json_type](std::string text) { finish(200, std::move(text), json_type); }));
      });
}

void answer_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // One origin only: another host under the same scheme would be a second, unrelated origin.
  if (!uri || !is_app_uri(uri)) {
    fail_request(request, "not an address of the application");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only a POST under /ipc/ counts as a call; any other method there falls through to the asset
  // lookup.
  if (path && method && std::string_view(method) == "POST" && std::string_view(path).starts_with("/ipc/"))
    return answer_bytes_call(request, path);
  auto asset = serve_asset(path ? path : "/");
  if (!asset) {
    fail_request(request, "the interface is missing from this build");
    return;
  }
  respond(request, 200, std::move(asset->body), asset->content_type, asset->content_security_policy);
}
}  // namespace

void read_request_body(GInputStream* body, size_t limit, std::function<void(std::optional<std::vector<uint8_t>>)> done) {
  // Without a body, done runs at once on the calling thread with an empty vector.
  if (!body) return done(std::vector<uint8_t>{});
  core::spawn_task([body, limit, done = std::move(done)] {
    auto read = std::make_shared<std::optional<std::vector<uint8_t>>>(read_all(body, limit));
    // The stream is WebKit's and lets go of the request's data when it goes: on the main thread.
    run_on_main_thread([body, read, done] {
      g_object_unref(body);
      done(std::move(*read));
    });
  });
}

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, answer_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace shell
