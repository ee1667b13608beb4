// The floors the host benchmarks are divided by: what a bare GTK + WebKitGTK program costs for the
// same work, measured on the same machine in the same run. Views are built as the host builds its
// own (no hardware acceleration, document-browser cache model, later views related to the first so
// they share one web process, 1200x800 windows, transparent overlays), but with none of the host's
// scripts, policies or control service.
//
//   webkit_floor start          prints "ready <ms>" once the main loop runs (GTK and a web context
//                               set up), then exits
//   webkit_floor first-request  loads a page from a custom scheme; prints "scheme <ms>" when the
//                               page is asked of the scheme and "request <ms>" when the page's
//                               first script message arrives, then exits
//   webkit_floor windows        opens one window per "open" line read on stdin and prints
//                               "loaded <n>" when its page has loaded; exits at end of input
//   webkit_floor echo           a page posts 2,000 sequential messages and 100 in flight to a
//                               handler that replies with the message; prints one JSON line with
//                               the page's timings, then exits
//   webkit_floor service-echo <program> [<arg>...]
//                               the same page, but the handler forwards each message as one line
//                               {"id","payload"} to the program's standard input (the echo service
//                               the host benchmark uses) and answers the page with the "result" of
//                               the line that comes back with that id, read on the main loop: the
//                               page -> pipe -> service -> pipe -> page path every host call takes,
//                               with nothing of the host's own
//
// With `--pages <folder> --preload <file>` (after the mode) the floor is the page floor: it shows our
// own front end instead of its small pages, served from <folder> under the same scheme and host as
// the host serves them (so the pages' content security policy reads the same), with the preload
// script (the command table with its bridge) and the platform script installed as the host installs
// them, and a stub "desktop_invoke" message handler that answers nothing. `--installed` adds a
// document-start script that marks the onboarding complete, as the host's import of the stored
// preferences does on an installed system. `--replies <folder>` answers the n-th "desktop_invoke"
// call with the text of <folder>/reply-<n>.json as a string, as the host settles a page's call (an
// empty list past the last file, printing "replies <n>" then). `--recorded <folder>` answers our
// pages as the real service answered them in a recorded run (real_service_entry.js,
// MURLEX_BENCH_RECORD): the n-th call on a channel from the k-th window opened gets the value of
// <folder>/<k>/<channel>-<n>.json (a rejection with the text of <channel>-<n>.error), then the
// events that window was sent after it (<channel>-<n>.events, one JSON line each) as the page's
// "murlex:event"; past the recording, a channel's last reply again. `--page-script <file>` adds the
// benchmark's marks to the first window's page (page_marks.js) after the preload, as the host adds
// them to its main page, and prints each as "page <name> <ms> web=<s>" (the web process's CPU
// then); with --recorded, a first-request run then goes on past "app.initialize" until the page's
// first view is drawn. Then:
//   first-request  prints "first <ms>" at the page's first request and "request <ms>" at its first
//                  "app.initialize", then exits
//   windows        "open" shows index.html, "open <page>" (e.g. "open floating-caption.html")
//                  that page
//
// Times are wall-clock milliseconds since the epoch, so the caller can subtract its exec time.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <unistd.h>

#include "texts.h"

namespace {

double wall_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

const char* kScheme = "floor";

// The echo page runs the same measurement as the host's test page: a warm-up, then N calls one
// at a time and 100 at once, timed with the page's clock.
const char* kEchoPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>echo</title></head><body>
<script>
const echo = (m) => window.webkit.messageHandlers.echo.postMessage(m);
const call = () => echo({ cmd: 'echo', args: { meetingId: 'bench', n: 1 } });
async function run(count, parallel) {
  const one = [];
  const s0 = performance.now();
  for (let i = 0; i < count; i++) { const t = performance.now(); await call(); one.push(performance.now() - t); }
  const oneTotal = performance.now() - s0;
  const t0 = performance.now();
  const many = await Promise.all(Array.from({ length: parallel }, async () => {
    const t = performance.now(); await call(); return performance.now() - t; }));
  return { one, oneTotal, many, manyTotal: performance.now() - t0 };
}
(async () => {
  await run(200, 100);
  await window.webkit.messageHandlers.mark.postMessage('');
  const r = await run(2000, 100);
  window.webkit.messageHandlers.done.postMessage(JSON.stringify(r));
})();
</script></body></html>)";

const char* kFirstRequestPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>first</title></head><body>
<script>window.webkit.messageHandlers.first.postMessage('app.initialize');</script></body></html>)";

const char* kPlainPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body><p>floor</p></body></html>)";

struct Floor {
  std::string mode;
  std::string pages;    // folder of the front end; empty: the floor's own small pages
  std::string preload;  // text of the preload script
  bool installed = false;
  std::string replies;  // folder of the answers to the pages' calls (--replies); empty: none
  int replied = 0;
  std::string recorded;  // folder of a recorded run's replies and events (--recorded); empty: none
  std::string page_script;  // text of the page's benchmark marks (--page-script); empty: none
  std::map<std::pair<int, std::string>, int> asked;  // (window, channel) -> calls so far
  std::map<std::pair<int, std::string>, std::string> last_reply;  // (window, channel) -> file base
  bool first_seen = false;
  std::deque<std::string> next_pages;  // the page each window opened from stdin asks for
  std::vector<WebKitScriptMessageReply*> unanswered;
  WebKitWebContext* context = nullptr;
  std::vector<WebKitWebView*> views;
  int loaded = 0;
  bool scheme_seen = false;
  // service-echo: the service's pipes, the next request id, the replies waiting for their line, and
  // the service's output not yet cut into lines.
  int service_in = -1;
  int service_out = -1;
  guint64 next_id = 1;
  struct Waiting { WebKitScriptMessageReply* reply; JSCContext* ctx; };
  std::unordered_map<guint64, Waiting> waiting;
  std::string service_buf;
};

Floor g_floor;

const char* content_type_for(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

// The front end's files, read from the folder when asked for, with the host's response headers.
void serve_pages(WebKitURISchemeRequest* request) {
  if (!g_floor.scheme_seen) {
    g_floor.scheme_seen = true;
    if (g_floor.mode == "first-request") std::printf("scheme %.3f\n", wall_ms());
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* data = nullptr;
  gsize len = 0;
  bool found = path.find("..") == std::string::npos &&
               g_file_get_contents((g_floor.pages + path).c_str(), &data, &len, nullptr);
  GBytes* bytes = found ? g_bytes_new_take(data, len) : g_bytes_new(nullptr, 0);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, found ? content_type_for(path) : "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  if (!g_floor.pages.empty()) return serve_pages(request);
  if (!g_floor.scheme_seen) {
    g_floor.scheme_seen = true;
    if (g_floor.mode == "first-request") std::printf("scheme %.3f\n", wall_ms());
  }
  const char* page = g_floor.mode == "echo" || g_floor.mode == "service-echo" ? kEchoPage
                     : g_floor.mode == "first-request" ? kFirstRequestPage
                                                       : kPlainPage;
  gsize len = std::strlen(page);
  GInputStream* stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(len), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(len), "text/html");
  g_object_unref(stream);
}

const char* scheme() { return g_floor.pages.empty() ? kScheme : "murlex-app"; }

void make_context() {
  g_floor.context = webkit_web_context_new();
  webkit_web_context_set_cache_model(g_floor.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(g_floor.context, scheme(), serve, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(g_floor.context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, scheme());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme());
}

// The page's "murlex:event" with the envelope's JSON text, as the command table hears it when no
// shell interface is installed.
void dispatch_event(WebKitWebView* view, const std::string& text) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "text", "s", text.c_str());
  webkit_web_view_call_async_javascript_function(
      view, "window.dispatchEvent(new CustomEvent(\"murlex:event\", { detail: text }));", -1,
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --recorded: the reply the real service gave this call of the recorded run, then the events that
// followed it. False when the recording holds nothing for the channel (the call stays unanswered).
bool answer_recorded(int window, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCValue* channel = jsc_value_object_get_property(value, "channel");
  char* name = channel && jsc_value_is_string(channel) ? jsc_value_to_string(channel) : nullptr;
  std::string safe = name ? name : "";
  g_free(name);
  if (channel) g_object_unref(channel);
  for (char& c : safe)
    if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-') c = '_';
  const auto key = std::make_pair(window, safe);
  const std::string dir = g_floor.recorded + "/" + std::to_string(window) + "/";
  std::string base = dir + safe + "-" + std::to_string(g_floor.asked[key]++);
  auto read = [](const std::string& file, std::string& out) {
    gchar* text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(file.c_str(), &text, &len, nullptr)) return false;
    out.assign(text, len);
    g_free(text);
    return true;
  };
  std::string text;
  bool ok = read(base + ".json", text);
  bool failed = !ok && read(base + ".error", text);
  if (!ok && !failed) {
    auto last = g_floor.last_reply.find(key);
    if (last == g_floor.last_reply.end()) return false;
    base = last->second;
    ok = read(base + ".json", text);
    failed = !ok && read(base + ".error", text);
    if (!ok && !failed) return false;
  } else {
    g_floor.last_reply[key] = base;
  }
  if (ok) {
    JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  }
  std::string events;
  if (window >= 1 && static_cast<std::size_t>(window) <= g_floor.views.size() && read(base + ".events", events)) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = events.find('\n', start)) != std::string::npos; start = nl + 1)
      if (nl > start) dispatch_event(g_floor.views[window - 1], events.substr(start, nl - start));
  }
  return true;
}

// The CPU time (user + system, s) so far of this program's children whose name starts with
// `name` (the web process), read from /proc.
double children_cpu_s(const char* name) {
  double total = 0;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (!dir) return 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  const std::string comm = std::string("(") + name;
  for (const char* entry; (entry = g_dir_read_name(dir));) {
    if (!g_ascii_isdigit(entry[0])) continue;
    gchar* text = nullptr;
    if (!g_file_get_contents((std::string("/proc/") + entry + "/stat").c_str(), &text, nullptr, nullptr)) continue;
    std::string stat(text);
    g_free(text);
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find(comm) == std::string::npos) continue;
    std::vector<std::string> f;
    for (std::size_t at = close + 2, next; at < stat.size(); at = next + 1) {
      next = stat.find(' ', at);
      if (next == std::string::npos) next = stat.size();
      f.push_back(stat.substr(at, next - at));
    }
    if (f.size() > 12 && std::atol(f[1].c_str()) == static_cast<long>(getpid()))
      total += static_cast<double>(std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) / static_cast<double>(ticks);
  }
  g_dir_close(dir);
  return total;
}

// --page-script: the page's marks (bench.page-mark {name, at}) are printed as "page <name> <ms>
// web=<s>" (the web process's CPU time when the mark arrived) and
// answered; "drawn" (the first view shown) ends a first-request run that went on past its
// "app.initialize". False for any other request.
bool page_mark(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (g_floor.page_script.empty()) return false;
  JSCValue* channel = jsc_value_object_get_property(value, "channel");
  char* text = channel && jsc_value_is_string(channel) ? jsc_value_to_string(channel) : nullptr;
  const bool mark = text && std::strcmp(text, "bench.page-mark") == 0;
  g_free(text);
  if (channel) g_object_unref(channel);
  if (!mark) return false;
  JSCValue* payload = jsc_value_object_get_property(value, "payload");
  JSCValue* name = payload && jsc_value_is_object(payload) ? jsc_value_object_get_property(payload, "name") : nullptr;
  JSCValue* at = payload && jsc_value_is_object(payload) ? jsc_value_object_get_property(payload, "at") : nullptr;
  char* label = name && jsc_value_is_string(name) ? jsc_value_to_string(name) : nullptr;
  bool drawn = false;
  if (label && at && jsc_value_is_number(at)) {
    std::printf("page %s %.3f web=%.2f\n", label, jsc_value_to_double(at), children_cpu_s("WebKitWebProces"));
    std::fflush(stdout);
    drawn = std::strcmp(label, "drawn") == 0;
  }
  g_free(label);
  for (JSCValue* v : {payload, name, at})
    if (v) g_object_unref(v);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (drawn && g_floor.mode == "first-request") std::exit(0);
  return true;
}

// The pages' requests: noted (first-request mode) and never answered, as by a service that has not
// started yet; answered from a recording with --recorded, or from reply files with --replies.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  if (page_mark(value, reply)) return TRUE;
  if (g_floor.mode == "first-request") {
    if (!g_floor.first_seen) {
      g_floor.first_seen = true;
      std::printf("first %.3f\n", wall_ms());
    }
    JSCValue* channel = jsc_value_object_get_property(value, "channel");
    char* text = channel && jsc_value_is_string(channel) ? jsc_value_to_string(channel) : nullptr;
    bool initialize = text && std::strcmp(text, "app.initialize") == 0;
    g_free(text);
    if (channel) g_object_unref(channel);
    if (initialize) {
      std::printf("request %.3f\n", wall_ms());
      std::fflush(stdout);
      // Answering a recorded run with the page's marks: on to the first view drawn.
      if (g_floor.recorded.empty() || g_floor.page_script.empty()) std::exit(0);
    }
  }
  if (!g_floor.recorded.empty() && answer_recorded(GPOINTER_TO_INT(data), value, reply)) return TRUE;
  if (!g_floor.replies.empty()) {
    // The n-th call gets the text of reply-<n>.json as a string, as the host settles a page's call;
    // past the last file, an empty list.
    gchar* text = nullptr;
    std::string file = g_floor.replies + "/reply-" + std::to_string(g_floor.replied) + ".json";
    if (!g_file_get_contents(file.c_str(), &text, nullptr, nullptr)) {
      text = g_strdup("{\"ok\":true,\"value\":[]}");
      std::printf("replies %d\n", g_floor.replied);
      std::fflush(stdout);
    } else {
      g_floor.replied += 1;
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    g_free(text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }
  g_floor.unanswered.push_back(webkit_script_message_reply_ref(reply));
  return TRUE;
}

void add_script(WebKitUserContentManager* ucm, const std::string& text) {
  WebKitUserScript* s = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

// service-echo: the message goes to the service as {"id":N,"payload":<message>}, written in one go.
gboolean on_service_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* payload = jsc_value_to_json(value, 0);
  const guint64 id = g_floor.next_id++;
  std::string line = "{\"id\":" + std::to_string(id) + ",\"payload\":" + (payload ? payload : "null") + "}\n";
  g_free(payload);
  g_floor.waiting.emplace(id, Floor::Waiting{webkit_script_message_reply_ref(reply),
                                             JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(g_floor.service_in, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "webkit_floor: the service's input is closed\n");
      std::exit(1);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return TRUE;
}

// The service's answer {"id":N,"result":<value>}, as the echo writes it; only the id is read, the
// result goes back to the page as it is.
void answer_line(const char* line, std::size_t len) {
  static const char kHead[] = "{\"id\":";
  static const char kResult[] = ",\"result\":";
  if (len < sizeof kHead || std::strncmp(line, kHead, sizeof kHead - 1) != 0 || line[len - 1] != '}') return;
  char* end = nullptr;
  const guint64 id = g_ascii_strtoull(line + sizeof kHead - 1, &end, 10);
  auto it = g_floor.waiting.find(id);
  if (it == g_floor.waiting.end()) return;
  WebKitScriptMessageReply* reply = it->second.reply;
  JSCContext* ctx = it->second.ctx;
  g_floor.waiting.erase(it);
  std::string result;
  if (std::strncmp(end, kResult, sizeof kResult - 1) == 0) {
    const char* r = end + sizeof kResult - 1;
    result.assign(r, static_cast<std::size_t>(line + len - 1 - r));
  } else {
    result = "null";
  }
  JSCValue* v = jsc_value_new_from_json(ctx, result.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  g_object_unref(ctx);
  webkit_script_message_reply_unref(reply);
}

gboolean on_service_output(gint fd, GIOCondition, gpointer) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    std::fprintf(stderr, "webkit_floor: the service ended\n");
    std::exit(1);
  }
  g_floor.service_buf.append(buf, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = g_floor.service_buf.find('\n', start);
    if (nl == std::string::npos) break;
    answer_line(g_floor.service_buf.data() + start, nl - start);
    start = nl + 1;
  }
  g_floor.service_buf.erase(0, start);
  return G_SOURCE_CONTINUE;
}

bool start_service(std::vector<std::string> argv_s) {
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                &g_floor.service_in, &g_floor.service_out, nullptr, &error)) {
    std::fprintf(stderr, "webkit_floor: cannot start the service: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_unix_fd_add(g_floor.service_out, G_IO_IN, on_service_output, nullptr);
  return true;
}

// CPU time of every thread of this process, in nanoseconds.
double process_cpu_ns() {
  double ns = 0;
  GDir* dir = g_dir_open("/proc/self/task", 0, nullptr);
  if (!dir) return 0;
  while (const char* t = g_dir_read_name(dir)) {
    std::string path = std::string("/proc/self/task/") + t + "/schedstat";
    gchar* text = nullptr;
    if (g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) ns += g_ascii_strtod(text, nullptr);
    g_free(text);
  }
  g_dir_close(dir);
  return ns;
}

double g_cpu_mark = 0;

// The page marks the start of the measured calls, so that the CPU time they take can be reported.
gboolean on_mark(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  g_cpu_mark = process_cpu_ns();
  JSCValue* ok = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
  webkit_script_message_reply_return_value(reply, ok);
  g_object_unref(ok);
  return TRUE;
}

gboolean on_done(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // The page's timings with this process's CPU time over the measured calls ("cpuNs").
  const double cpu = process_cpu_ns() - g_cpu_mark;
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "{}";
  if (out.size() > 1 && out.back() == '}') out.insert(out.size() - 1, ",\"cpuNs\":" + std::to_string(cpu));
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
  g_free(text);
  JSCValue* ok = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
  webkit_script_message_reply_return_value(reply, ok);
  g_object_unref(ok);
  std::exit(0);
}

gboolean on_first(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  std::printf("request %.3f\n", wall_ms());
  std::fflush(stdout);
  JSCValue* ok = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
  webkit_script_message_reply_return_value(reply, ok);
  g_object_unref(ok);
  std::exit(0);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_floor.mode != "windows") return;
  std::printf("loaded %d\n", ++g_floor.loaded);
  std::fflush(stdout);
}

void open_window() {
  bool overlay = !g_floor.views.empty();
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
  if (overlay) {
    // Like the host's overlays: an RGBA window under a transparent view.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win));
    if (rgba) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
  }
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  struct Handler { const char* name; GCallback cb; };
  GCallback echo = g_floor.mode == "service-echo" ? G_CALLBACK(on_service_echo) : G_CALLBACK(on_echo);
  for (Handler h : {Handler{"echo", echo}, Handler{"done", G_CALLBACK(on_done)},
                    Handler{"mark", G_CALLBACK(on_mark)},
                    Handler{"first", G_CALLBACK(on_first)}}) {
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, h.name, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + h.name;
    g_signal_connect(ucm, signal.c_str(), h.cb, nullptr);
  }
  std::string page = "index.html";
  if (!g_floor.pages.empty()) {
    // The host's platform script: the platform and the desktop's language, which the page starts
    // in when no language is stored (so the floor's page shows the language ours shows).
    add_script(ucm, "window.__MURLEX_PLATFORM__ = \"linux\";\nwindow.__MURLEX_SYSTEM_LOCALE__ = \"" +
                        murlex::host::system_locale() + "\";");
    add_script(ucm, g_floor.preload);
    if (g_floor.installed)
      add_script(ucm, "try { localStorage.setItem(\"murlex-onboarding-complete\", \"true\"); } catch (e) {}");
    if (!g_floor.page_script.empty() && g_floor.views.empty()) add_script(ucm, g_floor.page_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "desktop_invoke", nullptr);
    // The window's number (from 1, in the order opened) tells the recorded replies apart.
    g_signal_connect(ucm, "script-message-with-reply-received::desktop_invoke", G_CALLBACK(on_invoke),
                     GINT_TO_POINTER(static_cast<int>(g_floor.views.size()) + 1));
    if (!g_floor.next_pages.empty()) {
      page = g_floor.next_pages.front();
      g_floor.next_pages.pop_front();
    }
  }
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  WebKitWebView* view =
      overlay ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", g_floor.views.front(),
                                             "user-content-manager", ucm, "settings", settings, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_floor.context,
                                             "user-content-manager", ucm, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  if (overlay) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_floor.views.push_back(view);
  std::string uri = g_floor.pages.empty() ? std::string(kScheme) + "://app/" + page : "murlex-app://localhost/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(win);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  gsize len = 0;
  GIOStatus st = g_io_channel_read_line(channel, &line, &len, nullptr, nullptr);
  if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) std::exit(0);
  if (line && std::strncmp(line, "open", 4) == 0) {
    std::string page = g_strstrip(line + 4);
    if (!page.empty()) g_floor.next_pages.push_back(page);
    open_window();
  }
  g_free(line);
  return TRUE;
}

int usage() {
  std::fprintf(stderr,
               "usage: webkit_floor start|first-request|windows|echo [--pages <folder> --preload <file> [--installed] [--replies <folder>] [--recorded <folder>] [--page-script <file>]]\n"
               "       webkit_floor service-echo <program> [<arg>...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  g_floor.mode = argv[1];
  std::vector<std::string> service;
  if (g_floor.mode == "service-echo") {
    for (int i = 2; i < argc; ++i) service.emplace_back(argv[i]);
    if (service.empty()) return usage();
  }
  for (int i = 2; i < argc && service.empty(); ++i) {
    std::string a = argv[i];
    if (a == "--pages" && i + 1 < argc) g_floor.pages = argv[++i];
    else if (a == "--preload" && i + 1 < argc) {
      gchar* text = nullptr;
      if (!g_file_get_contents(argv[++i], &text, nullptr, nullptr)) return usage();
      g_floor.preload = text;
      g_free(text);
    } else if (a == "--installed") g_floor.installed = true;
    else if (a == "--replies" && i + 1 < argc) g_floor.replies = argv[++i];
    else if (a == "--recorded" && i + 1 < argc) g_floor.recorded = argv[++i];
    else if (a == "--page-script" && i + 1 < argc) {
      gchar* text = nullptr;
      if (!g_file_get_contents(argv[++i], &text, nullptr, nullptr)) return usage();
      g_floor.page_script = text;
      g_free(text);
    }
    else return usage();
  }
  if (!g_floor.pages.empty() && g_floor.preload.empty()) return usage();
  argc = 1;
  const std::string& mode = g_floor.mode;
  if (mode != "start" && mode != "first-request" && mode != "windows" && mode != "echo" && mode != "service-echo")
    return usage();
  gtk_init(&argc, &argv);
  make_context();
  if (!service.empty() && !start_service(service)) return 1;
  if (mode == "start") {
    g_idle_add(+[](gpointer) -> gboolean {
      std::printf("ready %.3f\n", wall_ms());
      std::fflush(stdout);
      std::exit(0);
    }, nullptr);
  } else if (mode == "windows") {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  } else {
    open_window();
  }
  gtk_main();
  return 0;
}
