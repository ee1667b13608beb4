// The loopback HTTP server behind "file.url": serves exactly the files "file.url" named, with byte
// ranges, to the webview's media player (which streams only from http(s)). Bound to 127.0.0.1 on a
// free port; every path begins with a random 128-bit token, so other local programs cannot guess
// addresses.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "http_asset.h"
#include "services_impl.h"
#include "shell_rules.h"

namespace murlex::services {
namespace {

constexpr size_t kMaxHead = 16384;

bool write_all(GOutputStream* out, const std::string& data) {
  return g_output_stream_write_all(out, data.data(), data.size(), nullptr, nullptr, nullptr);
}

void respond_empty(GOutputStream* out, int status, const char* reason, const std::string& extra = {}) {
  write_all(out, "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\n" + extra +
                     "Connection: close\r\n\r\n");
}

void serve(DesktopServices::Impl& impl, GSocketConnection* connection) {
  g_socket_set_timeout(g_socket_connection_get_socket(connection), 15);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) return respond_empty(out, 431, "Request Header Fields Too Large");
    gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  auto request = parse_http_request_head(head);
  if (!request) return respond_empty(out, 400, "Bad Request");
  const bool head_only = request->method == "HEAD";
  if (request->method != "GET" && !head_only) return respond_empty(out, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
  auto path = asset_path_from_target(request->target, impl.asset_token);
  if (!path || !impl.asset_allowed(*path)) return respond_empty(out, 404, "Not Found");

  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return respond_empty(out, 404, "Not Found");
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  ByteRange range = parse_byte_range(request->range, size);
  if (range.kind == ByteRange::Kind::unsatisfiable) {
    ::close(fd);
    return respond_empty(out, 416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
  }
  uint64_t first = 0, length = size;
  std::string status = "200 OK";
  std::string extra;
  if (range.kind == ByteRange::Kind::partial) {
    first = range.first;
    length = range.last - range.first + 1;
    status = "206 Partial Content";
    extra = "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
            std::to_string(size) + "\r\n";
  }
  std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + asset_content_type(*path) +
                         "\r\nContent-Length: " + std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n" + extra +
                         "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (!write_all(out, response) || head_only) {
    ::close(fd);
    return;
  }
  std::string chunk(65536, '\0');
  uint64_t sent = 0;
  while (sent < length) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - sent));
    ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(first + sent));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank: the short body tells the client
    if (!g_output_stream_write_all(out, chunk.data(), static_cast<size_t>(n), nullptr, nullptr, nullptr)) break;
    sent += static_cast<uint64_t>(n);
  }
  ::close(fd);
}

}  // namespace

std::optional<std::string> start_asset_server(DesktopServices::Impl& impl) {
  std::lock_guard<std::mutex> lock(impl.asset_server_mutex);
  if (impl.asset_service) return std::nullopt;
  unsigned char random[16];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::string(g_strerror(errno));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : random) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  // Created on the event-loop thread: the service accepts through that thread's main context.
  return run_on_main<std::optional<std::string>>([&impl, token]() -> std::optional<std::string> {
    GSocketService* service = g_threaded_socket_service_new(8);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(address);
    if (!ok) {
      std::string text = error->message;
      g_error_free(error);
      g_object_unref(service);
      return text;
    }
    impl.asset_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    impl.asset_token = token;
    g_signal_connect(service, "run", G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* c, GObject*, gpointer data) -> gboolean {
                       serve(*static_cast<DesktopServices::Impl*>(data), c);
                       return TRUE;
                     }),
                     &impl);
    g_socket_service_start(service);
    impl.asset_service = service;
    return std::nullopt;
  });
}

}  // namespace murlex::services
