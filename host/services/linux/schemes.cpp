// The "murlex-note" scheme: note images, asked of the control service.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "services_impl.h"

namespace murlex::services {
namespace {

// Builds a response from the stream and its byte length, sets the content type only when one is
// given, completes the request and drops this function's own reference to the response. The caller
// keeps its reference to the body stream and must release it.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
            GInputStream* body, gint64 length, SoupMessageHeaders* headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Copies the string into GBytes for a memory stream. The stream holds its own reference, so
// releasing ours at once keeps the data alive until WebKit has read it. For example, a 3-byte body
// gives a length of 3.
void finish_bytes(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
                  std::string bytes, SoupMessageHeaders* headers) {
  const gint64 length = static_cast<gint64>(bytes.size());
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  finish(request, status, reason, content_type, stream, length, headers);
  g_object_unref(stream);
}

// Sends a zero-length body with no content type, because the empty string skips that setter.
void finish_empty(WebKitURISchemeRequest* request, int status, const char* reason) {
  finish_bytes(request, status, reason, {}, {}, nullptr);
}

// Answers "murlex-note" requests, whose image lookup goes through the synchronous control request
// and would otherwise block the event loop.
void handle_note_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopServices::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // This reference keeps the request alive past this handler until the posted reply finishes it;
  // the unref below balances it.
  g_object_ref(request);
  // The control service may be slow: ask it on a worker thread, answer on the event loop.
  std::thread([impl, request, uri] {
    NoteImageResponse response = handle_note_image(uri, impl->hooks.request_control);
    post_to_main([request, response = std::move(response)]() mutable {
      // Only status 200 passes its body and type through; any other status the lookup gives
      // becomes an empty 404.
      if (response.status == 200)
        finish_bytes(request, 200, "OK", response.content_type, std::move(response.body), nullptr);
      else
        finish_empty(request, 404, "Not Found");
      g_object_unref(request);
    });
  }).detach();
}

}  // namespace

// Marks the scheme secure and CORS-enabled, then installs the handler. The raw Impl pointer is
// passed with no destroy notify, so the Impl must outlive the web context.
void DesktopServices::register_schemes(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "murlex-note");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "murlex-note");
  webkit_web_context_register_uri_scheme(context, "murlex-note", handle_note_request, impl_.get(), nullptr);
}

}  // namespace murlex::services
