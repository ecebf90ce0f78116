/*
 * Answers every request of the application scheme from the embedded assets. answer_request first
 * checks that the address lies under the one application origin, then looks the path up with
 * serve_asset and hands the body to WebKit as a memory stream, with status 200, the content type,
 * nosniff and the asset's optional content security policy. register_app_scheme installs
 * answer_request on a web context and registers the scheme as secure and CORS-enabled. Requests of
 * the scheme are answered only on contexts where it has run.
 */
#include "shell/window/app_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "core/log.hpp"
#include "shell/assets/asset_provider.hpp"
#include "shell/window/app_origin.hpp"

namespace shell {

namespace {
// Every failure is reported as G_IO_ERROR_NOT_FOUND carrying the given text, and it finishes the
// request, so the caller must return right after.
void fail_request(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // One origin only: another host under the same scheme would be a second, unrelated origin.
  if (!uri || !is_app_uri(uri)) {
    fail_request(request, "not an address of the application");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as "/".
  auto asset = serve_asset(path ? path : "/");
  if (!asset) {
    fail_request(request, "the interface is missing from this build");
    return;
  }
  // The body moves into a heap string whose lifetime the GBytes owns: its free function deletes
  // the string when the last reference drops, so the stream can outlive this call without the body
  // being copied.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream length is taken from the bytes, which is the body's size.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type is also set as a header, because these headers are handed over as the
  // response's complete HTTP headers.
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (asset->content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Each object created here is unreferenced once, and only after the request was finished with
  // the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}
}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, answer_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace shell
