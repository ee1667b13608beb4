// The "murlex-note" scheme (note images, asked of the control service) and the "murlex-asset"
// scheme (local files that "file.url" made playable, with byte ranges so audio can seek).
#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <gio/gunixinputstream.h>

#include <cerrno>
#include <thread>

#include "services_impl.h"
#include "shell_rules.h"

namespace murlex::services {
namespace {

constexpr uint64_t kMaxRangeInMemory = 16u << 20;

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
            GInputStream* body, gint64 length, SoupMessageHeaders* headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_bytes(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
                  std::string bytes, SoupMessageHeaders* headers) {
  const gint64 length = static_cast<gint64>(bytes.size());
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  finish(request, status, reason, content_type, stream, length, headers);
  g_object_unref(stream);
}

void finish_empty(WebKitURISchemeRequest* request, int status, const char* reason) {
  finish_bytes(request, status, reason, {}, {}, nullptr);
}

void handle_note_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopServices::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  g_object_ref(request);
  // The control service may be slow: ask it on a worker thread, answer on the event loop.
  std::thread([impl, request, uri] {
    NoteImageResponse response = handle_note_image(uri, impl->hooks.request_control);
    post_to_main([request, response = std::move(response)]() mutable {
      if (response.status == 200)
        finish_bytes(request, 200, "OK", response.content_type, std::move(response.body), nullptr);
      else
        finish_empty(request, 404, "Not Found");
      g_object_unref(request);
    });
  }).detach();
}

void handle_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopServices::Impl*>(data);
  auto path = asset_path_from_url(webkit_uri_scheme_request_get_uri(request));
  if (!path || !impl->asset_allowed(*path)) return finish_empty(request, 404, "Not Found");

  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return finish_empty(request, 404, "Not Found");
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::string type = asset_content_type(*path);

  const char* range_header = nullptr;
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (request_headers) range_header = soup_message_headers_get_one(request_headers, "Range");
  ByteRange range = parse_byte_range(range_header ? range_header : "", size);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  if (range.kind == ByteRange::Kind::unsatisfiable) {
    ::close(fd);
    soup_message_headers_append(headers, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    return finish_bytes(request, 416, "Range Not Satisfiable", type, {}, headers);
  }
  if (range.kind == ByteRange::Kind::whole) {
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    finish(request, 200, "OK", type, stream, static_cast<gint64>(size), headers);
    g_object_unref(stream);
    return;
  }
  // A bounded range is read into memory (at most 16 MiB; the client asks again for the rest).
  uint64_t last = range.last;
  if (last - range.first + 1 > kMaxRangeInMemory) last = range.first + kMaxRangeInMemory - 1;
  std::string bytes(static_cast<size_t>(last - range.first + 1), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(range.first + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got == 0) {
    soup_message_headers_unref(headers);
    return finish_empty(request, 404, "Not Found");
  }
  bytes.resize(got);
  last = range.first + got - 1;
  soup_message_headers_append(
      headers, "Content-Range",
      ("bytes " + std::to_string(range.first) + "-" + std::to_string(last) + "/" + std::to_string(size)).c_str());
  finish_bytes(request, 206, "Partial Content", type, std::move(bytes), headers);
}

}  // namespace

void DesktopServices::register_schemes(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"murlex-note", "murlex-asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "murlex-note", handle_note_request, impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(context, "murlex-asset", handle_asset_request, impl_.get(), nullptr);
}

}  // namespace murlex::services
