// Drives DesktopServices the way the host does, for the Xvfb tests: JSON lines on standard input
// ({"id", "method", "args"}) run one at a time on a worker thread, as the native worker runs them;
// answers ({"id", "result"} or {"id", "error"}) and host notifications ({"host", ...}) go to
// standard output. It plays the control service for "host.note-image" too.
//
//   services_harness                   serve
//   services_harness --read-clipboard  print the clipboard's text (another X client reading it)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "desktop_services.h"
#include "main_thread.h"

using namespace murlex::services;

namespace {

// emit is called from the worker thread, the GTK main thread and the service hooks, so the lock
// keeps each JSON line whole; std::endl flushes it so the driving process sees it at once.
std::mutex out_mutex;
void emit(const json& line) {
  std::lock_guard<std::mutex> lock(out_mutex);
  std::cout << line.dump() << std::endl;
}

std::mutex note_mutex;
// Filled by harness.noteReplies and read by request_control under the same lock; a missing key, or
// a reply object holding "error", makes the lookup answer std::nullopt.
std::map<std::string, json> note_replies;  // "meeting/file" -> result, or {"error": ...}

// Set in main before the threads start, and used by open_page for its single web view.
WebKitWebContext* page_context = nullptr;
GtkWidget* main_window = nullptr;

ServiceOutcome open_page(const json& args) {
  const std::string html = args.value("html", "");
  const std::string base = args.value("base", "about:blank");
  // Called from the worker thread, so the widget work is handed to the GTK main thread; the window
  // and its view are built on the first call only, and later calls load new HTML into the same
  // view.
  return run_on_main<ServiceOutcome>([html, base] {
    if (!main_window) {
      main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(main_window), "harness-main");
      gtk_window_set_default_size(GTK_WINDOW(main_window), 400, 300);
      GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", page_context, nullptr));
      g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                         const char* t = webkit_web_view_get_title(v);
                         // Each non-empty title change becomes a {"title": ...} line on standard
                         // output.
                         if (t && *t) emit(json{{"title", t}});
                       }),
                       nullptr);
      gtk_container_add(GTK_CONTAINER(main_window), view);
      gtk_widget_show_all(main_window);
    }
    // The view is the window's only child, added when the window was built.
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window)));
    webkit_web_view_load_html(view, html.c_str(), base.c_str());
    return ServiceOutcome::success();
  });
}

ServiceOutcome dispatch(DesktopServices& services, const std::string& method, const json& args) {
  std::optional<std::string> owner;
  // An owner label is passed on only when args is an object with a string "label"; otherwise the
  // services get std::nullopt.
  if (args.is_object() && args.contains("label") && args["label"].is_string()) owner = args["label"].get<std::string>();
  if (method == "dialog.open") return services.dialog_open(args, owner);
  if (method == "dialog.save") return services.dialog_save(args, owner);
  if (method == "dialog.message") return services.dialog_message(args, owner);
  if (method == "shell.copyText") return services.copy_text(args, owner);
  if (method == "shell.openExternal") return services.open_external(args);
  if (method == "shell.openPath") return services.open_path(args);
  if (method == "shell.showItem") return services.show_item(args);
  if (method == "file.url") return services.file_url(args);
  if (method == "tray.set") return services.tray_set(args);
  if (method == "shortcut.register") return services.shortcut_register(args);
  if (method == "shortcut.unregister") return services.shortcut_unregister(args);
  if (method == "window.printPDF") return services.print_pdf(args);
  if (method == "harness.page") return open_page(args);
  if (method == "harness.noteReplies") {
    std::lock_guard<std::mutex> lock(note_mutex);
    // Entries merge into the map, replacing any reply already stored under the same key.
    for (auto& [k, v] : args.items()) note_replies[k] = v;
    return ServiceOutcome::success();
  }
  return ServiceOutcome::failure("Unknown harness method: " + method);
}

int read_clipboard() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  // Exit status 3 tells the caller that no text was found; the text is printed with no trailing
  // newline.
  if (!text) return 3;
  std::cout << text;
  g_free(text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // gtk_init runs first because the clipboard mode needs GTK too; that mode returns before any
  // services are created.
  if (argc > 1 && std::string(argv[1]) == "--read-clipboard") return read_clipboard();

  ServiceHooks hooks;
  hooks.send_host_event = [](const std::string& name, const json& fields) {
    json line = fields;
    line["host"] = name;
    emit(line);
  };
  hooks.request_control = [](const std::string& channel, const json& payload) -> std::optional<json> {
    // The request is written out as a {"control", "payload"} line before the lookup, so the driver
    // can see what was asked.
    emit(json{{"control", channel}, {"payload", payload}});
    std::lock_guard<std::mutex> lock(note_mutex);
    auto it = note_replies.find(payload.value("meeting_id", "") + "/" + payload.value("filename", ""));
    if (it == note_replies.end() || (it->second.is_object() && it->second.contains("error"))) return std::nullopt;
    return it->second;
  };
  hooks.window_for_label = [](const std::string& label) -> GtkWindow* {
    // Only "main" maps to a window, and only once harness.page has created it; any other label
    // gets nullptr.
    return label == "main" && main_window ? GTK_WINDOW(main_window) : nullptr;
  };
  DesktopServices services(hooks);
  page_context = webkit_web_context_new_ephemeral();
  // As in the host: the pages' own scheme is a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(page_context),
                                                        "murlex-app");
  // Schemes are registered on the same context the harness page uses, after it has been marked
  // secure.
  services.register_schemes(page_context);

  std::mutex m;
  std::condition_variable cv;
  std::deque<json> queue;
  bool input_closed = false;

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      json request = json::parse(line, nullptr, false);
      // Lines that are not JSON are skipped without any reply.
      if (request.is_discarded()) continue;
      std::lock_guard<std::mutex> lock(m);
      queue.push_back(std::move(request));
      cv.notify_one();
    }
    std::lock_guard<std::mutex> lock(m);
    input_closed = true;
    cv.notify_one();
  });
  std::thread worker([&] {
    while (true) {
      json request;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !queue.empty() || input_closed; });
        // The loop ends only when input is closed and the queue is drained, so requests read
        // before end of input still run.
        if (queue.empty()) break;
        request = std::move(queue.front());
        queue.pop_front();
      }
      const std::string method = request.value("method", "");
      const json args = request.contains("args") ? request["args"] : json(nullptr);
      ServiceOutcome outcome = dispatch(services, method, args);
      // A request without "id" is answered with a null id.
      json reply{{"id", request.value("id", json(nullptr))}};
      if (outcome.ok) reply["result"] = outcome.value;
      else reply["error"] = outcome.error;
      emit(reply);
    }
    // Shutdown runs on the main thread: before_exit first, then gtk_main_quit, which lets gtk_main
    // return so the joins below can go ahead.
    post_to_main([&services] {
      services.before_exit();
      gtk_main_quit();
    });
  });
  gtk_main();
  // The reader has already finished by now, since the worker leaves its loop only after
  // input_closed is set.
  worker.join();
  reader.join();
  return 0;
}
