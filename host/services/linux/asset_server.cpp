// The loopback HTTP server behind "file.url": serves exactly the files "file.url" named, with byte
// ranges, to the webview's media player (which streams only from http(s)). Bound to 127.0.0.1 on a
// free port; every path begins with a random 128-bit token, so other local programs cannot guess
// addresses.
//
// A connection costs no worker until its request head has arrived and names a file with the right
// token: heads are read asynchronously on the server's own thread, each within a short deadline,
// and when too many connections wait for their heads the oldest is dropped. Only a complete,
// authorised request goes to the workers that stream files. So idle or tokenless connections from
// other local programs cannot make the player's requests wait.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <list>
#include <string>
#include <thread>

#include "http_asset.h"
#include "services_impl.h"
#include "shell_rules.h"

namespace murlex::services {
namespace {

constexpr size_t kMaxHead = 16384;
// A request head must be complete this many seconds after the connection opened.
constexpr guint kHeadDeadlineSeconds = 5;
// Connections waiting for their heads at one time; a new one past this drops the oldest.
constexpr size_t kMaxWaiting = 64;
constexpr gint kWorkers = 8;
// A blocking write to a player that stopped reading gives up after this long.
constexpr guint kWriteTimeoutSeconds = 15;

bool write_all(GOutputStream* out, const std::string& data) {
  return g_output_stream_write_all(out, data.data(), data.size(), nullptr, nullptr, nullptr);
}

std::string empty_response(int status, const char* reason, const std::string& extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\n" + extra +
         "Connection: close\r\n\r\n";
}

void respond_empty(GOutputStream* out, int status, const char* reason, const std::string& extra = {}) {
  write_all(out, empty_response(status, reason, extra));
}

// Streams the file an authorised request names (worker thread, blocking writes).
void serve(DesktopServices::Impl& impl, GSocketConnection* connection, const HttpRequestHead& request,
           const std::string& path) {
  g_socket_set_timeout(g_socket_connection_get_socket(connection), kWriteTimeoutSeconds);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  const bool head_only = request.method == "HEAD";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return respond_empty(out, 404, "Not Found");
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  ByteRange range = parse_byte_range(request.range, size);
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
  std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + asset_content_type(path) +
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

struct Job {
  DesktopServices::Impl* impl;
  GSocketConnection* connection;  // owned reference
  HttpRequestHead request;
  std::string path;
};

void run_job(gpointer data, gpointer) {
  Job* job = static_cast<Job*>(data);
  serve(*job->impl, job->connection, job->request, job->path);
  g_io_stream_close(G_IO_STREAM(job->connection), nullptr, nullptr);
  g_object_unref(job->connection);
  delete job;
}

// Everything below runs on the server's own thread.
struct Server;

struct Waiting {
  Server* server;
  GSocketConnection* connection;  // owned reference
  GCancellable* cancellable;
  GSource* deadline = nullptr;
  std::string head;
  char buffer[4096];
  std::list<Waiting*>::iterator place;
};

struct Server {
  DesktopServices::Impl* impl;
  GMainContext* context;
  GThreadPool* pool;
  std::list<Waiting*> waiting;
};

// A short answer to a connection that gets no worker; never blocks this thread (a fresh
// connection's send buffer always takes it, and otherwise the answer is dropped).
void answer_and_close(GSocketConnection* connection, const std::string& text) {
  GSocket* socket = g_socket_connection_get_socket(connection);
  g_socket_send_with_blocking(socket, text.data(), text.size(), FALSE, nullptr, nullptr);
  g_socket_shutdown(socket, FALSE, TRUE, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
}

void finish_waiting(Waiting* w) {
  w->server->waiting.erase(w->place);
  if (w->deadline) {
    g_source_destroy(w->deadline);
    g_source_unref(w->deadline);
  }
  g_object_unref(w->cancellable);
  g_object_unref(w->connection);
  delete w;
}

void read_more(Waiting* w);

void on_head_read(GObject* stream, GAsyncResult* result, gpointer data) {
  Waiting* w = static_cast<Waiting*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (n <= 0) {  // closed, failed, or cancelled (deadline passed, or dropped for a newer one)
    g_io_stream_close(G_IO_STREAM(w->connection), nullptr, nullptr);
    return finish_waiting(w);
  }
  w->head.append(w->buffer, static_cast<size_t>(n));
  size_t end = w->head.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (w->head.size() > kMaxHead) {
      answer_and_close(w->connection, empty_response(431, "Request Header Fields Too Large"));
      return finish_waiting(w);
    }
    return read_more(w);
  }
  DesktopServices::Impl& impl = *w->server->impl;
  auto request = parse_http_request_head(std::string_view(w->head).substr(0, end + 4));
  if (!request) {
    answer_and_close(w->connection, empty_response(400, "Bad Request"));
    return finish_waiting(w);
  }
  if (request->method != "GET" && request->method != "HEAD") {
    answer_and_close(w->connection, empty_response(405, "Method Not Allowed", "Allow: GET, HEAD\r\n"));
    return finish_waiting(w);
  }
  auto path = asset_path_from_target(request->target, impl.asset_token);
  if (!path || !impl.asset_allowed(*path)) {
    answer_and_close(w->connection, empty_response(404, "Not Found"));
    return finish_waiting(w);
  }
  Job* job = new Job{&impl, G_SOCKET_CONNECTION(g_object_ref(w->connection)), std::move(*request), std::move(*path)};
  g_thread_pool_push(w->server->pool, job, nullptr);
  finish_waiting(w);
}

void read_more(Waiting* w) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(w->connection));
  g_input_stream_read_async(in, w->buffer, sizeof w->buffer, G_PRIORITY_DEFAULT, w->cancellable, on_head_read, w);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  Server* server = static_cast<Server*>(data);
  if (server->waiting.size() >= kMaxWaiting) g_cancellable_cancel(server->waiting.front()->cancellable);
  Waiting* w = new Waiting{server, G_SOCKET_CONNECTION(g_object_ref(connection)), g_cancellable_new()};
  w->place = server->waiting.insert(server->waiting.end(), w);
  w->deadline = g_timeout_source_new_seconds(kHeadDeadlineSeconds);
  g_source_set_callback(w->deadline, [](gpointer c) -> gboolean {
    g_cancellable_cancel(static_cast<GCancellable*>(c));
    return G_SOURCE_REMOVE;
  }, w->cancellable, nullptr);
  g_source_attach(w->deadline, server->context);
  read_more(w);
  return TRUE;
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
  // The server accepts and reads request heads on a thread of its own with its own main context;
  // it lives as long as the process.
  std::promise<std::optional<std::string>> started;
  auto result = started.get_future();
  std::thread([&impl, token, &started]() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GSocketService* service = g_socket_service_new();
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
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      started.set_value(text);
      return;
    }
    auto* server = new Server{&impl, context, g_thread_pool_new(run_job, nullptr, kWorkers, FALSE, nullptr), {}};
    impl.asset_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    impl.asset_token = token;
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), server);
    g_socket_service_start(service);
    impl.asset_service = service;
    started.set_value(std::nullopt);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);
  }).detach();
  return result.get();
}

}  // namespace murlex::services
