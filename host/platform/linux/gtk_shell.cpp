#include "gtk_shell.h"

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <webkit2/webkit2.h>

#include "context_menu.h"
#include "core/bounds.h"
#include "core/window_memory.h"
#include "embedded_files.h"
#include "input_method.h"
#include "invoke.h"
#include "main_thread.h"
#include "window_policy.h"
#include "texts.h"

namespace murlex::platform::gtk {

namespace {

GtkShell* g_shell = nullptr;

// The page-side interface of the shell. `invoke(command, args)` calls a host command and settles
// with its result or its rejection value (any JSON value); `listen(event, handler)` registers a
// handler that receives {event, payload} and resolves to a function that removes it;
// `startDragging()` moves the window with the pressed mouse button. The host delivers events by
// calling `dispatch`. Commands: "desktop_invoke" {channel, payload}, "confirm_preferences".
constexpr const char kShellInterface[] = R"JS((function () {
  if (window.top !== window || window.__MURLEX_SHELL__) return;
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.murlex;
  var listeners = new Map();
  var nextId = 1;
  function invoke(command, args) {
    if (!port) return Promise.reject("Murlex shell unavailable");
    var message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e);
    }
    return port.postMessage(message).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }
  function listen(event, handler) {
    var id = nextId++;
    var set = listeners.get(event);
    if (!set) { set = new Map(); listeners.set(event, set); }
    set.set(id, handler);
    return Promise.resolve(function unlisten() { set.delete(id); });
  }
  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set.values()).forEach(function (handler) {
      try { handler({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  function startDragging() {
    if (!port) return Promise.reject("Murlex shell unavailable");
    return port.postMessage('{"cmd":"start_dragging","args":{}}').then(function () { return null; });
  }
  Object.defineProperty(window, "__MURLEX_SHELL__", {
    value: Object.freeze({ invoke: invoke, listen: listen, dispatch: dispatch, startDragging: startDragging }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

std::string json_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

const char* shell_interface_script() { return kShellInterface; }

std::string platform_script() {
  // The system's interface language (one of the eight codes, from LC_ALL, LC_MESSAGES or LANG):
  // the web view's own navigator.language does not follow the desktop's language, so the pages
  // learn it from here (the first run starts in it).
  return "window.__MURLEX_PLATFORM__ = \"linux\";\nwindow.__MURLEX_SYSTEM_LOCALE__ = \"" + murlex::host::system_locale() + "\";";
}

std::string preload_script() {
  // host/preload/command-table.js carries the marker; host/preload/invoke-bridge.js replaces it.
  static const std::string marker = "/* MURLEX_PRELOAD */";
  auto table = embedded_file(preload_files(), "/command-table.js");
  auto bridge = embedded_file(preload_files(), "/invoke-bridge.js");
  if (!table) return bridge.value_or(std::string());
  auto at = table->find(marker);
  if (at == std::string::npos) return *table + "\n" + bridge.value_or(std::string());
  return table->substr(0, at) + bridge.value_or(std::string()) + table->substr(at + marker.size());
}

GtkShell* current_shell() { return g_shell; }
void set_current_shell(GtkShell* shell) { g_shell = shell; }

struct GtkShell::HostWindow {
  GtkShell* shell;
  std::string label, page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int crash_streak = 0;
  bool have_last = false;
  GdkRectangle last{};
  // The bounds last reported to the control service (what a new report is compared with: not
  // the last configure event, which a place read between two of them may differ from).
  bool have_sent = false;
  json sent_bounds;
  int min_width = 0, min_height = 0;  // the size hints it was made with
  // A window the user cannot resize (the capsule, the meeting prompt) is held at exactly the size
  // asked for by its size hints (smallest = largest), not by GTK's non-resizable mode, which makes
  // the window at least as large as the web view's own size request (taller than asked).
  bool fixed_size = false;
  // The file list of the drag over this window; the web view fetches it while the drag moves.
  GdkDragContext* drag = nullptr;
  std::string drag_first_uri{};
};

namespace {
using HW = GtkShell::HostWindow;
ShellHooks& hooks_of(HW* w) { return w->shell->hooks(); }
}  // namespace

GtkShell::GtkShell(ShellHooks hooks) : hooks_(std::move(hooks)) {}
GtkShell::~GtkShell() = default;

GtkShell::HostWindow* GtkShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

bool GtkShell::has_window(const std::string& label) {
  return run_on_main([&] { return find(label) != nullptr; });
}

GtkWindow* gtk_window_for(const std::string& label) {
  if (!g_shell) return nullptr;
  auto* w = g_shell->find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}

// ------------------------------------------------------------------------------ page scheme

namespace {

void serve_app_file(WebKitURISchemeRequest* request, gpointer) {
  auto url = host::parse_url(webkit_uri_scheme_request_get_uri(request));
  GBytes* body = nullptr;
  std::string path;
  if (url && url->host == host::kAppHost && !url->has_port) {
    path = url->path.empty() || url->path == "/" ? "/index.html" : url->path;
    body = embedded_file_bytes(frontend_files(), path);  // decompressed once, never copied again
  }
  int status = body ? 200 : 404;
  GBytes* bytes = body ? body : g_bytes_new(nullptr, 0);
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, body ? content_type_for(path) : "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void GtkShell::ensure_context() {
  if (web_context_) return;
  WebKitWebsiteDataManager* manager = nullptr;
  if (hooks_.data_dir) {
    // One browser profile for every window, under the data directory.
    std::string base = *hooks_.data_dir + "/WebView2";
    manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                              (base + "/cache").c_str(), nullptr);
  }
  WebKitWebContext* ctx = manager ? webkit_web_context_new_with_website_data_manager(manager)
                                  : webkit_web_context_new();
  if (manager) g_object_unref(manager);
  // Not the document-viewer model: it keeps no resource that nothing holds, so each script the
  // page's preload scanner fetched was dropped before the parser reached it, and every script
  // after the first was asked for a second time, one after another while parsing waited (about
  // half a second of the main window's start).
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(ctx, host::kAppScheme, serve_app_file, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, host::kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, host::kAppScheme);
  for (const char* s : {"murlex-note", "murlex-asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s);
  }
  web_context_ = ctx;
  if (hooks_.web_context_created) hooks_.web_context_created(ctx);
}

// ------------------------------------------------------------------------------ window events

namespace {

void send(HW* w, json n) {
  if (auto& f = hooks_of(w).notify) f(n);
}

bool iconified(HW* w) {
  GdkWindow* gw = gtk_widget_get_window(w->window);
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// Reports the window's bounds when they differ from those last reported. A minimized window is
// not where it stands (a window manager may report it on its way to or from the task bar, or
// below the screen): nothing is reported while it is minimized.
void send_bounds(HW* w) {
  if (iconified(w)) return;
  auto g = w->shell->geometry(w->label);
  if (g.index() != 0) return;
  const Geometry& geo = std::get<0>(g);
  json b = json::object();
  auto num = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
  b["x"] = num(geo.x / geo.scale);
  b["y"] = num(geo.y / geo.scale);
  b["width"] = num(geo.width / geo.scale);
  b["height"] = num(geo.height / geo.scale);
  if (w->have_sent && w->sent_bounds == b) return;
  w->have_sent = true;
  w->sent_bounds = b;
  send(w, {{"host", "window.bounds"}, {"label", w->label}, {"bounds", b}});
}

// A hidden window (closed to the tray) is neither minimized nor restored: what its window manager
// still sends about it as it goes (a last focus, a size) is not the user bringing it back.
bool hidden(HW* w) { return !gtk_widget_get_visible(w->window); }

void send_min_state(HW* w) {
  if (!gtk_widget_get_window(w->window) || hidden(w)) return;
  send(w, {{"host", iconified(w) ? "window.minimize" : "window.restore"}, {"label", "main"}});
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<HW*>(data);
  send(w, {{"host", "window.close"}, {"label", w->label}});
  return TRUE;  // closing is the control service's decision
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<HW*>(data);
  if (hidden(w)) return FALSE;
  send(w, {{"host", "window.focus"}, {"label", w->label}});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<HW*>(data);
  send(w, {{"host", "window.blur"}, {"label", w->label}});
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* w = static_cast<HW*>(data);
  GdkRectangle now{e->x, e->y, e->width, e->height};
  // The 1x1 placeholder a window has before it is mapped is not a size or place to report: kept,
  // it would become the place the next move starts from.
  if (now.width <= 1 && now.height <= 1) return FALSE;
  bool resized = !w->have_last || now.width != w->last.width || now.height != w->last.height;
  w->have_last = true;
  w->last = now;
  w->shell->note_configured();
  if (resized && w->label == "main") send_min_state(w);
  if (resized && w->label == "main") w->shell->main_window_changed(GTK_WINDOW(w->window), std::nullopt);
  // Every configure event is a chance to report (send_bounds reports only a change): the frame's
  // place may differ from the last report even where this event repeats the previous one's (a
  // place read early in a restore).
  send_bounds(w);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* w = static_cast<HW*>(data);
  // Minimizing changes no size here, but it is the resize the control service watches for. No
  // place is read here: at this moment a window manager may still be drawing the window on its
  // way to or from the task bar (a place such as 240,474 for a window standing at 39,99). The
  // configure events of the restored window report its place, the first of them whatever was
  // reported before.
  if (w->label == "main" && (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) {
    send_min_state(w);
    if (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) w->have_sent = false;
  }
  if (w->label == "main" && (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) {
    w->shell->main_window_changed(GTK_WINDOW(w->window), (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
  auto* w = static_cast<HW*>(data);
  if (ev != WEBKIT_LOAD_FINISHED) return;
  w->crash_streak = 0;
  send(w, {{"host", "window.loaded"}, {"label", w->label}});
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<HW*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  send(w, {{"host", "window.crashed"}, {"label", w->label}});
  // A page that keeps crashing before it finishes loading is not reloaded forever.
  if (++w->crash_streak <= 3) webkit_web_view_reload(view);
  else g_printerr("Murlex: page of window %s keeps crashing; not reloading it again\n", w->label.c_str());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<HW*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
  std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  bool gesture = webkit_navigation_action_is_user_gesture(nav);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && host::navigation_allowed(w->page, uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (host::opens_externally(w->page, uri, gesture) && hooks_of(w).open_external) hooks_of(w).open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Right-click: only an editable field gets a menu, and that one only edits (see context_menu.h).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
  return prune_context_menu(menu, editable) ? FALSE : TRUE;  // TRUE: nothing is shown
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
};

// Settles the page's call with the reply envelope; `value` is the outcome's value as JSON text. The
// text goes to the page in ASCII (see ascii_json_text).
void finish_reply(PendingReply* p, bool ok, const std::string& value) {
  std::string env;
  env.reserve(value.size() + 24);
  env += ok ? "{\"ok\":true,\"value\":" : "{\"error\":";
  env += value;
  env += ok ? "}" : ",\"ok\":false}";
  JSCValue* v = jsc_value_new_string(p->ctx, host::ascii_json_text(env).c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->ctx);
  delete p;
}

void finish_reply(PendingReply* p, bool ok, const json& value) { finish_reply(p, ok, json_text(value)); }

// The shell interface posts its calls as JSON text; anything else a page posts is read with JSON
// semantics, as the script engine writes it out.
std::string message_text(JSCValue* value) {
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<HW*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  host::PageCall call = host::read_page_call(message_text(value));
  auto& hooks = hooks_of(w);
  if (call.cmd == "desktop_invoke" && hooks.invoke) {
    if (!call.channel) {
      finish_reply(pending, false, json("Invalid window command"));
      return TRUE;
    }
    hooks.invoke(w->label, *call.channel, call.payload, [pending](bool ok, std::string v) {
      // Settle on the event-loop thread, whichever thread the reply came from.
      post_to_main([pending, ok, v = std::move(v)] { finish_reply(pending, ok, v); });
    });
    return TRUE;
  }
  if (call.cmd == "start_dragging") {
    // One of the three things a page may ask of the shell itself (with listening to events).
    auto status = w->shell->start_dragging(w->label);
    if (status) finish_reply(pending, false, json(*status));
    else finish_reply(pending, true, json(nullptr));
    return TRUE;
  }
  if (call.cmd == "confirm_preferences") {
    if (hooks.confirm_preferences) hooks.confirm_preferences(w->label);
    finish_reply(pending, true, json(nullptr));
    return TRUE;
  }
  finish_reply(pending, false, json("Unknown command: " + call.cmd));
  return TRUE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
  auto* w = static_cast<HW*>(user);
  if (w->label != "main" || !data) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  w->drag = context;
  w->drag_first_uri = uris[0] ? uris[0] : "";
  g_strfreev(uris);
}

// Only the drop itself counts: the first dropped item, when it is an existing regular file.
gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) {
  auto* w = static_cast<HW*>(user);
  if (w->label != "main" || context != w->drag || w->drag_first_uri.empty()) return FALSE;
  gchar* path = g_filename_from_uri(w->drag_first_uri.c_str(), nullptr, nullptr);
  w->drag = nullptr;
  w->drag_first_uri.clear();
  struct stat st;
  // A path that is not UTF-8 cannot travel in the JSON event, so such a drop is ignored.
  if (path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && g_utf8_validate(path, -1, nullptr) &&
      hooks_of(w).main_file_dropped)
    hooks_of(w).main_file_dropped(path);
  g_free(path);
  return FALSE;  // the web view still finishes the drag
}

void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

// The text of the file MURLEX_TEST_PAGE_SCRIPT names (an absolute path to a regular file), or
// nothing when the variable is unset or the file cannot be read.
std::optional<std::string> test_page_script() {
  const char* name = std::getenv("MURLEX_TEST_PAGE_SCRIPT");
  if (!name || name[0] != '/') return std::nullopt;
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(name, &text, &length, nullptr)) return std::nullopt;
  std::string source(text, length);
  g_free(text);
  return source;
}

}  // namespace


// ------------------------------------------------------------------------------ operations

namespace {

// The smallest rectangle holding every monitor, in logical pixels: no window needs to be larger.
struct Extent {
  int width, height;
};
Extent screen_extent(GtkWidget* widget) {
  GdkDisplay* d = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
  int n = d ? gdk_display_get_n_monitors(d) : 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  for (int i = 0; i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &r);
    if (i == 0 || r.x < left) left = r.x;
    if (i == 0 || r.y < top) top = r.y;
    if (i == 0 || r.x + r.width > right) right = r.x + r.width;
    if (i == 0 || r.y + r.height > bottom) bottom = r.y + r.height;
  }
  if (n == 0 || right <= left || bottom <= top) return {4096, 4096};  // no monitor known
  return {right - left, bottom - top};
}

// Holds a window at exactly `width` x `height`: its smallest and largest size both that.
void hold_size(GtkWindow* win, int width, int height) {
  GdkGeometry geo{};
  geo.min_width = geo.max_width = width;
  geo.min_height = geo.max_height = height;
  gtk_window_set_geometry_hints(win, nullptr, &geo, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

WebKitWebView* GtkShell::make_view(HostWindow* w, bool transparent, bool opaque_overlay) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (opaque_overlay) {
    // An overlay page drawn for a see-through window, shown where none can be had: its
    // transparent ground takes the overlay colour of the page's theme instead of nothing.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        "html, body { background: var(--color-overlay, #ffffff) !important; }",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  add_script(ucm, shell_interface_script());
  add_script(ucm, platform_script());
  add_script(ucm, preload_script());
  if (w->label == "main" && hooks_.main_extra_script)
    if (auto extra = hooks_.main_extra_script()) add_script(ucm, *extra);
  // Tests only: MURLEX_TEST_PAGE_SCRIPT names a file whose text is added to the main window's page,
  // so that a test can measure the page the host draws (the press-everything crawl). Unset, as
  // it is for users, nothing is read and the page is the product's own; the variable adds that
  // one file and nothing else (no other window, no script from anywhere else).
  if (w->label == "main")
    if (auto extra = test_page_script()) add_script(ucm, *extra);
  // The calling window is known from which manager received the message, never from the page.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "murlex", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::murlex", G_CALLBACK(on_script_message), w);

  // Our pages are forms, text and small animations: compositing them on the GPU buys nothing
  // here, and the accelerated path costs each view its own GL context and layer buffers (about
  // half of the web process's memory with four windows). The policy must be part of the view's
  // settings from the start: switching it on a live view takes the web process down.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  // Views of one application share a web process: a new view is related to an open one.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm, "settings", settings,
                                                      nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                      "user-content-manager", ucm, "settings", settings,
                                                      nullptr));
  g_object_ref_sink(view);
  g_object_unref(settings);
  g_object_unref(ucm);
  {
    // The user's input method, anchored at the toplevel window (see input_method.h).
    WebKitInputMethodContext* im = toplevel_input_method_new(GTK_WIDGET(view));
    webkit_web_view_set_input_method_context(view, im);
    g_object_unref(im);
  }
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  return view;
}

Status GtkShell::create_window(const WindowSpec& spec) {
  return run_on_main([&]() -> Status {
    if (find(spec.label)) return "a window with label `" + spec.label + "` already exists";
    ensure_context();
    auto* w = new HostWindow{this, spec.label, spec.page};
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = win;
    bool see_through = false;
    gtk_window_set_title(GTK_WINDOW(win), "Murlex");
    const Extent screens = screen_extent(win);
    int width = host::window_extent(spec.width, screens.width), height = host::window_extent(spec.height, screens.height);
    // The main window opens as the user left it: its size, fitted to the work area of the screen
    // it opens on (a screen may have become smaller since), and maximised if it was.
    std::optional<host::WindowMemory> remembered;
    if (spec.label == "main" && hooks_.data_dir) {
      std::string problem;
      remembered = host::read_window_memory(*hooks_.data_dir, &problem);
      if (!problem.empty()) g_printerr("Murlex: the main window's remembered size is ignored: %s\n", problem.c_str());
    }
    if (remembered) {
      GdkDisplay* display = gtk_widget_get_display(win);
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      GdkRectangle area{0, 0, screens.width, screens.height};
      if (monitor) gdk_monitor_get_workarea(monitor, &area);
      host::WindowMemory fitted = host::fit_to_area(*remembered, area.width, area.height);
      width = fitted.width;
      height = fitted.height;
      main_memory_ = fitted;
      main_maximized_ = fitted.maximized;
      earlier_width_ = width;
      earlier_height_ = height;
    }
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    if (remembered && remembered->maximized) gtk_window_maximize(GTK_WINDOW(win));
    if (!spec.resizable) {
      w->fixed_size = true;
      hold_size(GTK_WINDOW(win), width, height);
    }
    if (spec.overlay) {
      gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
      gtk_window_set_keep_above(GTK_WINDOW(win), spec.always_on_top);
      gtk_window_set_keep_below(GTK_WINDOW(win), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
      // A see-through window needs both a visual with alpha and a compositing manager to blend
      // it: without one the X server shows whatever the alpha visual's pixels hold (black where
      // the page is clear). The window is then opaque, and its page fills its ground.
      GdkScreen* screen = gtk_widget_get_screen(win);
      GdkVisual* rgba = spec.transparent && gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
      if (rgba) {
        gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
        see_through = true;
      }
    }
    if (spec.position) gtk_window_move(GTK_WINDOW(win), host::window_coordinate(spec.position->first),
                                       host::window_coordinate(spec.position->second));
    if (spec.min_size && !w->fixed_size) {
      GdkGeometry geo{};
      geo.min_width = host::window_extent(spec.min_size->first, screens.width);
      geo.min_height = host::window_extent(spec.min_size->second, screens.height);
      w->min_width = geo.min_width;
      w->min_height = geo.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GDK_HINT_MIN_SIZE);
    }

    WebKitWebView* view = w->view = make_view(w, see_through, spec.overlay && spec.transparent && !see_through);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    g_object_unref(view);  // the window holds it now

    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), w);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), w);
    g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), w);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* hw = static_cast<HW*>(data);
                       if (hw->label == "main") hw->shell->flush_window_memory();
                       hw->shell->forget(hw->label);
                       send(hw, {{"host", "window.closed"}, {"label", hw->label}});
                       delete hw;
                     }),
                     w);
    windows_[spec.label] = w;

    webkit_web_view_load_uri(view, (std::string(host::kAppOrigin) + spec.url).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (spec.visible) gtk_widget_show(win);
    else gtk_widget_realize(win);
    return std::nullopt;
  });
}

namespace {
template <class F>
Status with(GtkShell* shell, const std::string& label, F fn) {
  return run_on_main([&]() -> Status {
    GtkWindow* win = gtk_window_for(label);
    if (!win) return std::string("Window closed");
    return fn(win);
  });
}
}  // namespace

Status GtkShell::show(const std::string& label) {
  return with(this, label, [](GtkWindow* w) -> Status { gtk_widget_show(GTK_WIDGET(w)); return std::nullopt; });
}
Status GtkShell::hide(const std::string& label) {
  return with(this, label, [](GtkWindow* w) -> Status { gtk_widget_hide(GTK_WIDGET(w)); return std::nullopt; });
}
Status GtkShell::close(const std::string& label) {
  return with(this, label, [](GtkWindow* w) -> Status { gtk_widget_destroy(GTK_WIDGET(w)); return std::nullopt; });
}
Status GtkShell::focus(const std::string& label) {
  return with(this, label, [](GtkWindow* w) -> Status {
    gtk_window_present_with_time(w, GDK_CURRENT_TIME);
    return std::nullopt;
  });
}
Status GtkShell::restore(const std::string& label) {
  return with(this, label, [](GtkWindow* w) -> Status { gtk_window_deiconify(w); return std::nullopt; });
}
Status GtkShell::set_zoom(const std::string& label, double factor) {
  return with(this, label, [&](GtkWindow*) -> Status {
    webkit_web_view_set_zoom_level(find(label)->view, factor);
    return std::nullopt;
  });
}
Status GtkShell::set_title(const std::string& label, const std::string& title) {
  return with(this, label, [&](GtkWindow* w) -> Status { gtk_window_set_title(w, title.c_str()); return std::nullopt; });
}

std::variant<Geometry, std::string> GtkShell::geometry(const std::string& label) {
  return run_on_main([&]() -> std::variant<Geometry, std::string> {
    GtkWindow* win = gtk_window_for(label);
    if (!win) return std::string("Window closed");
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win));
    Geometry g;
    if (gw && gtk_widget_get_mapped(GTK_WIDGET(win))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gw, &r);  // outer rectangle, frame included
      g.scale = gdk_window_get_scale_factor(gw);
      g.x = r.x * g.scale;
      g.y = r.y * g.scale;
      g.width = r.width * g.scale;
      g.height = r.height * g.scale;
    } else {
      int x, y, w, h;
      gtk_window_get_position(win, &x, &y);
      gtk_window_get_size(win, &w, &h);
      g.scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
      g.x = x * g.scale, g.y = y * g.scale, g.width = w * g.scale, g.height = h * g.scale;
    }
    return g;
  });
}

void GtkShell::note_configured() {
  {
    std::lock_guard<std::mutex> lock(configure_mutex_);
    ++configures_;
  }
  configured_.notify_all();
}

// A move or resize reaches the X server (and through it a window manager) after the call has
// returned, so a "window.getBounds" right after would still read the old bounds. The methods that
// move or resize a shown window therefore wait, on the native worker and never on the event loop,
// until the window has the asked size (its inner size, raised to its minimum) and place (its
// frame's top-left corner); configure events wake the wait. A window manager that keeps the
// window elsewhere ends it after kSettleLimit; a window hidden or closed meanwhile, at once.
namespace {
constexpr auto kSettleLimit = std::chrono::milliseconds(3000);
}  // namespace

void GtkShell::settle(const std::string& label, std::optional<std::pair<int, int>> size,
                      std::optional<std::pair<int, int>> position) {
  if (on_main_thread()) return;
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(configure_mutex_);
      seen = configures_;
    }
    bool done = run_on_main([&] {
      HostWindow* hw = find(label);
      if (!hw || !gtk_widget_get_mapped(hw->window)) return true;
      GtkWindow* win = GTK_WINDOW(hw->window);
      bool there = true;
      if (size) {
        int w = 0, h = 0;
        gtk_window_get_size(win, &w, &h);
        there = w == std::max(size->first, hw->min_width) && h == std::max(size->second, hw->min_height);
      }
      if (there && position) {
        GdkRectangle r{};
        gdk_window_get_frame_extents(gtk_widget_get_window(hw->window), &r);
        there = r.x == position->first && r.y == position->second;
      }
      return there;
    });
    if (done) return;
    std::unique_lock<std::mutex> lock(configure_mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    configured_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)),
                           [&] { return configures_ != seen; });
  }
}

Status GtkShell::set_inner_size(const std::string& label, double width, double height) {
  std::pair<int, int> target;
  Status status = with(this, label, [&](GtkWindow* w) -> Status {
    const Extent screens = screen_extent(GTK_WIDGET(w));
    target = {host::window_extent(width, screens.width), host::window_extent(height, screens.height)};
    if (HostWindow* hw = find(label); hw && hw->fixed_size) hold_size(w, target.first, target.second);
    gtk_window_resize(w, target.first, target.second);
    return std::nullopt;
  });
  if (!status) settle(label, target, std::nullopt);
  return status;
}
Status GtkShell::set_position(const std::string& label, double x, double y) {
  std::pair<int, int> target{host::window_coordinate(x), host::window_coordinate(y)};
  Status status = with(this, label, [&](GtkWindow* w) -> Status {
    gtk_window_move(w, target.first, target.second);
    return std::nullopt;
  });
  if (!status) settle(label, std::nullopt, target);
  return status;
}
Status GtkShell::set_outer_physical(const std::string& label, int x, int y, int width, int height) {
  std::pair<int, int> place, size;
  Status status = with(this, label, [&](GtkWindow* w) -> Status {
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    if (s < 1) s = 1;
    const Extent screens = screen_extent(GTK_WIDGET(w));
    place = {host::window_coordinate(x / s), host::window_coordinate(y / s)};
    size = {host::window_extent(width / s, screens.width), host::window_extent(height / s, screens.height)};
    gtk_window_move(w, place.first, place.second);
    if (HostWindow* hw = find(label); hw && hw->fixed_size) hold_size(w, size.first, size.second);
    gtk_window_resize(w, size.first, size.second);
    return std::nullopt;
  });
  if (!status) settle(label, size, place);
  return status;
}
Status GtkShell::set_enabled(const std::string& label, bool enabled) {
  return with(this, label, [&](GtkWindow* w) -> Status {
    gtk_widget_set_sensitive(GTK_WIDGET(w), enabled);
    return std::nullopt;
  });
}
Status GtkShell::set_always_on_top(const std::string& label, bool on) {
  return with(this, label, [&](GtkWindow* w) -> Status { gtk_window_set_keep_above(w, on); return std::nullopt; });
}
Status GtkShell::start_dragging(const std::string& label) {
  return with(this, label, [&](GtkWindow* w) -> Status {
    // A hidden window cannot be dragged: there is nothing on the screen to move.
    if (!gtk_widget_get_mapped(GTK_WIDGET(w))) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::string("No pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return std::nullopt;
  });
}

namespace {
Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_workarea(m, &r);
  Monitor out;
  out.scale = gdk_monitor_get_scale_factor(m);
  out.x = r.x * out.scale, out.y = r.y * out.scale;
  out.width = r.width * out.scale, out.height = r.height * out.scale;
  return out;
}
}  // namespace

std::optional<Monitor> GtkShell::window_monitor(const std::string& label) {
  return run_on_main([&]() -> std::optional<Monitor> {
    GtkWindow* win = gtk_window_for(label);
    if (!win) return std::nullopt;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win));
    if (!gw) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(win)), gw);
    if (!m) return std::nullopt;
    return monitor_of(m);
  });
}

std::variant<std::optional<Monitor>, std::string> GtkShell::primary_monitor() {
  return run_on_main([&]() -> std::variant<std::optional<Monitor>, std::string> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::optional<Monitor>();
    // X servers without RandR primary output report none: take the monitor at (0, 0) instead.
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor_at_point(d, 0, 0);
    if (!m) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_of(m));
  });
}

// An event reaches the page as text that the page parses, as a reply does, given to one fixed
// function as its argument. Written into the source of a script instead, it would be compiled: a
// page of the library (in "app.maintenance") becomes megabytes of code for its object literals,
// which the script engine also keeps a while among the code of the scripts it has run.
constexpr const char kDispatchEvent[] =
    "window.__MURLEX_SHELL__ && window.__MURLEX_SHELL__.dispatch(\"murlex:event\", JSON.parse(text));";

void GtkShell::emit(const std::optional<std::string>& label, const json& value) {
  // ASCII, so the text is valid UTF-8 for its GVariant and one byte a character in the page.
  std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
  post_to_main([this, label, text = std::move(text)] {
    for (auto& [l, w] : windows_) {
      if (label && *label != l) continue;
      GVariantDict arguments;
      g_variant_dict_init(&arguments, nullptr);
      g_variant_dict_insert(&arguments, "text", "s", text.c_str());
      webkit_web_view_call_async_javascript_function(w->view, kDispatchEvent, -1, g_variant_dict_end(&arguments),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void GtkShell::message_box(const std::string& message, const std::string& detail,
                           const std::optional<std::string>& owner) {
  run_on_main([&] {
    GtkWindow* parent = owner ? gtk_window_for(*owner) : nullptr;
    GtkWidget* dlg = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                            message.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dlg), host::ui_text("ok").c_str(), GTK_RESPONSE_OK);
    if (!detail.empty())
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dlg), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), "Murlex");
    gtk_dialog_run(GTK_DIALOG(dlg));
    gtk_widget_destroy(dlg);
    return 0;
  });
}

void GtkShell::main_window_changed(GtkWindow* win, std::optional<bool> maximized) {
  int width = 0, height = 0;
  gtk_window_get_size(win, &width, &height);
  if (maximized) {
    // Maximising: the resize to the screen's size may have come first and been taken for the
    // window's own size; the size before it is the one to keep.
    if (*maximized && !main_maximized_ && width == main_memory_.width && height == main_memory_.height) {
      main_memory_.width = earlier_width_;
      main_memory_.height = earlier_height_;
    }
    main_maximized_ = *maximized;
  } else if (!main_maximized_ && (width != main_memory_.width || height != main_memory_.height)) {
    earlier_width_ = main_memory_.width;
    earlier_height_ = main_memory_.height;
    main_memory_.width = width;
    main_memory_.height = height;
  } else {
    return;
  }
  main_memory_.maximized = main_maximized_;
  if (!hooks_.data_dir || main_memory_.width < 1 || main_memory_.height < 1) return;
  if (memory_timer_) g_source_remove(memory_timer_);
  memory_timer_ = g_timeout_add(
      400,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        shell->memory_timer_ = 0;
        shell->flush_window_memory();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::flush_window_memory() {
  if (memory_timer_) {
    g_source_remove(memory_timer_);
    memory_timer_ = 0;
  } else if (!hooks_.data_dir || main_memory_.width < 1 || main_memory_.height < 1) {
    return;
  }
  std::string problem;
  if (hooks_.data_dir && !host::write_window_memory(*hooks_.data_dir, main_memory_, &problem))
    g_printerr("Murlex: the main window's size could not be remembered: %s\n", problem.c_str());
}

void GtkShell::exit(int code) {
  post_to_main([this, code] {
    if (memory_timer_) flush_window_memory();
    exit_code_ = code;
    gtk_main_quit();
  });
}

void GtkShell::relaunch() {
  post_to_main([this] {
    if (memory_timer_) flush_window_memory();
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) self.assign(buf, static_cast<std::size_t>(n));
    std::vector<std::string> args{self};
    for (std::size_t i = 1; i < relaunch_argv_.size(); ++i) args.push_back(relaunch_argv_[i]);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* err = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err)) {
      g_printerr("Murlex relaunch failed: %s\n", err ? err->message : "unknown error");
      if (err) g_error_free(err);
    }
    exit_code_ = 0;
    gtk_main_quit();
  });
}

int GtkShell::run() {
  gtk_main();
  return exit_code_;
}


}  // namespace murlex::platform::gtk
