// The floors the host benchmarks are divided by: what a bare GTK + WebKitGTK program costs for the
// same work, measured on the same machine in the same run. Views are built as the host builds its
// own (no hardware acceleration, document-viewer cache model, later views related to the first so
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
//
// Times are wall-clock milliseconds since the epoch, so the caller can subtract its exec time.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
  WebKitWebContext* context = nullptr;
  std::vector<WebKitWebView*> views;
  int loaded = 0;
  bool scheme_seen = false;
};

Floor g_floor;

void serve(WebKitURISchemeRequest* request, gpointer) {
  if (!g_floor.scheme_seen) {
    g_floor.scheme_seen = true;
    if (g_floor.mode == "first-request") std::printf("scheme %.3f\n", wall_ms());
  }
  const char* page = g_floor.mode == "echo" ? kEchoPage
                     : g_floor.mode == "first-request" ? kFirstRequestPage
                                                       : kPlainPage;
  gsize len = std::strlen(page);
  GInputStream* stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(len), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(len), "text/html");
  g_object_unref(stream);
}

void make_context() {
  g_floor.context = webkit_web_context_new();
  webkit_web_context_set_cache_model(g_floor.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(g_floor.context, kScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(g_floor.context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

gboolean on_done(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text ? text : "{}");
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
  for (Handler h : {Handler{"echo", G_CALLBACK(on_echo)}, Handler{"done", G_CALLBACK(on_done)},
                    Handler{"first", G_CALLBACK(on_first)}}) {
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, h.name, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + h.name;
    g_signal_connect(ucm, signal.c_str(), h.cb, nullptr);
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
  webkit_web_view_load_uri(view, "floor://app/index.html");
  gtk_widget_show_all(win);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  gsize len = 0;
  GIOStatus st = g_io_channel_read_line(channel, &line, &len, nullptr, nullptr);
  if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) std::exit(0);
  if (line && std::strncmp(line, "open", 4) == 0) open_window();
  g_free(line);
  return TRUE;
}

int usage() {
  std::fprintf(stderr, "usage: webkit_floor start|first-request|windows|echo\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  g_floor.mode = argv[1];
  const std::string& mode = g_floor.mode;
  if (mode != "start" && mode != "first-request" && mode != "windows" && mode != "echo") return usage();
  gtk_init(&argc, &argv);
  make_context();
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
