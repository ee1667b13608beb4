// The desktop host's entry point: single instance, the control service, the event loop.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>

#include "bounds.h"
#include "control.h"
#include "control_launch.h"
#include "control_reader.h"
#include "embedded_files.h"
#include "gtk_shell.h"
#include "host_events.h"
#include "invoke.h"
#include "lifecycle.h"
#include "main_thread.h"
#include "native_registry.h"
#include "native_table.h"
#include "native_worker.h"
#include "platform/platform.h"
#include "texts.h"
#ifdef MURLEX_HAVE_SERVICES
#include "service_methods.h"
#endif
#ifdef MURLEX_HAVE_UPDATER
#include "updater.h"
#endif

using murlex::host::json;
namespace host = murlex::host;
namespace platform = murlex::platform;
namespace gtk = murlex::platform::gtk;

namespace {

struct App {
  std::vector<std::string> args;  // argv[0] included
  std::optional<std::string> data_dir;
  gtk::GtkShell* shell = nullptr;
  host::NativeTable table;
  host::Control* control = nullptr;
  host::NativeChannel native_channel;
#ifdef MURLEX_HAVE_UPDATER
  std::unique_ptr<murlex::update::Updater> updater;
#endif
};
App* g_app = nullptr;

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

std::string program_folder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

// The application context: identity and the embedded front end, built on an 8 MiB stack.
struct AppContext {
  std::string product = "Murlex", version = MURLEX_APP_VERSION, identifier = "com.murlex.app";
  std::size_t files = 0;
};

[[noreturn]] void fail_setup(const std::string& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
  end_process(1);
}

void control_ended(int pid) {
  App& app = *g_app;
  app.control->close_input();
  // Bounded: a service that closed its output but keeps running is ended with its job.
  std::string outcome = platform::wait_child(pid, 5000);
  std::fprintf(stderr, "Murlex control exited: %s\n", outcome.c_str());
  if (host::lifecycle().quitting.load()) return;
  // In the interface language the host was last told (or the stored one, or the system's).
  const std::string stopped = host::ui_text("service_stopped");
  json args = {{"message", "Murlex"}, {"detail", stopped}};
  auto shown = app.table.run_windows("dialog.message", args, std::nullopt, *app.shell);
  if (!shown.ok && shown.error.rfind(host::kUnsupportedWindows, 0) == 0)
    app.shell->message_box("Murlex", stopped, std::nullopt);
  app.shell->exit(1);
}

// Started on an X server of its own that nobody sees (the launcher's for programs without a
// desktop says so): a launch from the desktop takes over from this host.
bool on_private_display() { return host::process_env("MURLEX_PRIVATE_DISPLAY").value_or("") == "1"; }

// This launch has a display the user sees.
bool on_desktop() {
  if (on_private_display()) return false;
  return !host::process_env("DISPLAY").value_or("").empty() || !host::process_env("WAYLAND_DISPLAY").value_or("").empty();
}

gboolean setup(gpointer) {
  App& app = *g_app;
  // A host on a private display quits for a launch from the desktop, as when the session ends.
  auto listening = platform::start_lifecycle_listener(
      *app.data_dir, [] { host::send_host_event({{"host", "app.activate"}}); },
      [] { host::send_host_event({{"host", "app.suspend"}}); }, on_private_display(),
      [] { host::send_host_event({{"host", "app.quit"}}); });
  if (listening) fail_setup(*listening);

  host::ResourceLayout layout = host::resolve_resources(program_folder());
  auto program = host::resolve_control_path(layout, "MURLEX_CONTROL_NODE", host::kPackagedNode);
  if (host::is_error(program)) fail_setup(std::get<1>(program));
  auto script = host::resolve_control_path(layout, "MURLEX_CONTROL_ENTRY", host::kPackagedScript);
  if (host::is_error(script)) fail_setup(std::get<1>(script));
  std::vector<std::string> host_args(app.args.begin() + 1, app.args.end());
  auto argv = host::control_command_line(std::get<0>(program), std::get<0>(script), host_args);
  auto child = platform::spawn_in_job(
      argv, {"MURLEX_RESOURCES=" + layout.resources_dir, "MURLEX_WAIT_FOR_HOST=1"});
  if (child.index() == 1) fail_setup(std::get<1>(child));
  platform::ChildProcess proc = std::get<0>(child);

  app.control = new host::Control(proc.stdin_fd);
  host::register_control(app.control);
#ifdef MURLEX_HAVE_UPDATER
  {
    murlex::update::Callbacks cb;
    cb.send_reply = [](const json& reply) { (void)g_app->control->send_line(reply); };
    cb.emit_to_main = [](const json& envelope) { g_app->shell->emit(std::string("main"), envelope); };
    cb.exit_process = [](int code) { end_process(code); };
    app.updater = std::make_unique<murlex::update::Updater>(murlex::update::settings_from_environment(), std::move(cb));
  }
#endif
  // The language the host speaks, so the service words what it shows before the page has told it.
  if (auto err = app.control->send_line({{"host", "ready"}, {"locale", host::interface_locale()}})) {
    ::close(proc.stdout_fd);
    fail_setup(*err);
  }

  try {
    std::thread([&app] {
      host::run_native_worker(app.native_channel,
                              [&app](const json& request) { return app.table.run(request, *app.shell); },
                              *app.control);
    }).detach();
    std::thread([&app, proc] {
      host::ReaderHooks hooks;
      hooks.on_native = [&app](json request) { return app.native_channel.push(std::move(request)); };
#ifdef MURLEX_HAVE_UPDATER
      // "update." requests are the updater's: queued there, answered by its own thread.
      hooks.on_update = [&app](const json& request) { app.updater->handle(request); };
#endif
      hooks.on_event = [&app](const std::optional<std::string>& target, const json& event) {
        app.shell->emit(target, event);
      };
      hooks.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
      host::run_control_reader(proc.stdout_fd, *app.control, hooks);
      app.native_channel.close();
      control_ended(proc.pid);
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    end_process(101);
  }

  auto primary = app.shell->primary_monitor();
  if (primary.index() == 0 && std::get<0>(primary))
    host::send_host_event({{"host", "screen.workArea"}, {"bounds", host::logical_bounds(*std::get<0>(primary))}});
  // The web context needs nothing from the control service: it is set up while the service
  // starts, instead of after the service's first window.create.
  g_idle_add([](gpointer) -> gboolean {
    g_app->shell->prepare_context();
    return G_SOURCE_REMOVE;
  }, nullptr);
  return G_SOURCE_REMOVE;
}

// The window system (or the session) asks the application to end, without an exit code.
gboolean on_exit_signal(gpointer) {
  if (host::lifecycle().quitting.load()) g_app->shell->exit(0);
  else host::send_host_event({{"host", "app.quit"}});
  return G_SOURCE_CONTINUE;
}

void open_external(const std::string& url) {
  std::thread([url] {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err) && err) g_error_free(err);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Transcripts, recordings and the web data are this user's alone: everything the host and the
  // control service it starts create is closed to other users.
  ::umask(077);
  static App app;
  g_app = &app;
  app.args.assign(argv, argv + argc);
  std::vector<std::string> host_args(app.args.begin() + 1, app.args.end());

  // 1. An older build that is still running takes precedence.
  if (!host::process_env("MURLEX_DATA_DIR") && platform::activate_legacy_window()) return 0;

  // 2-7. Data directory and the instance lock.
  app.data_dir = host::data_directory();
  if (!app.data_dir) {
    std::fprintf(stderr, "%s%s\n", host::kLockFailurePrefix, host::kNoDataDirectory);
    return 1;
  }
  platform::LockResult lock = platform::take_instance_lock(*app.data_dir);
  if (lock.kind == platform::LockResult::Held) {
    for (const auto& a : host_args)
      if (a == "--background") return 0;
    platform::Handoff handed = platform::send_handoff(*app.data_dir, on_desktop());
    if (handed == platform::Handoff::Nobody)
      std::fprintf(stderr, "Murlex is already running for this data directory but did not answer\n");
    if (handed != platform::Handoff::Yielded) return 0;
    // The running host was on a private display and quits (its service ends and saves what it
    // records first): this launch takes its place once the lock is free.
    for (int waited = 0; lock.kind == platform::LockResult::Held && waited < 600; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock = platform::take_instance_lock(*app.data_dir);
    }
    if (lock.kind == platform::LockResult::Held) {
      std::fprintf(stderr, "Murlex is running on a private display for a program without a desktop and did not quit "
                           "within 60 s; end that Murlex and start it again\n");
      return 1;
    }
  }
  if (lock.kind == platform::LockResult::Failed) {
    std::fprintf(stderr, "%s%s\n", host::kLockFailurePrefix, lock.error.c_str());
    return 1;
  }
  {
    std::lock_guard guard(host::lifecycle().lock_mutex);
    host::lifecycle().lock_fd = lock.fd;
  }
  // The interface language it was last told, before anything is shown.
  host::load_interface_locale(app.data_dir);

  // 9. The application context, on a thread with an 8 MiB stack.
  AppContext context;
  bool built = false;
  {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    struct Job {
      AppContext* ctx;
      bool* ok;
    } job{&context, &built};
    pthread_t t;
    if (pthread_create(&t, &attr, [](void* p) -> void* {
          auto* j = static_cast<Job*>(p);
          for (const gtk::EmbeddedFile* f = gtk::frontend_files(); f && f->path; ++f) ++j->ctx->files;
          *j->ok = true;
          return nullptr;
        }, &job) != 0) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      return 101;
    }
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
  }
  if (!built) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    return 101;
  }

  // 10. The application: the toolkit on this thread, the shell, the method table.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Murlex host startup failed: cannot open the display\n");
    return 101;
  }
  gtk::set_main_thread();
  gtk::ShellHooks hooks;
  hooks.data_dir = app.data_dir;
  hooks.notify = [](const json& n) { host::send_host_event(n); };
  hooks.invoke = [](const std::string& label, const std::string& channel, const std::string& payload,
                    std::function<void(bool, std::string)> done) {
    host::Control* c = host::registered_control();
    if (!c) return done(false, json(host::kDisconnected).dump());
    host::desktop_invoke_text(*c, label, channel, payload,
                              [done = std::move(done)](host::Reply r) {
                                const bool ok = r.ok;
                                done(ok, r.text.empty() ? r.get_text() : std::move(r.text));
                              });
  };
  hooks.confirm_preferences = [](const std::string& label) {
    host::confirm_preferences(label, g_app->data_dir);
  };
  hooks.main_file_dropped = [](const std::string& path) {
    if (host::Control* c = host::registered_control()) host::set_pending_audio_path(*c, path);
    g_app->shell->emit(std::string("main"), {{"type", "native.drop"}, {"payload", {{"path", path}}}});
  };
  hooks.open_external = open_external;
#ifdef MURLEX_HAVE_SERVICES
  hooks.open_external = [](const std::string& url) { murlex::services::open_external_in_background(url); };
  hooks.main_extra_script = [] { return murlex::services::main_window_import_script(g_app->data_dir); };
  hooks.web_context_created = [](void* ctx) {
    murlex::services::host_services().register_schemes(static_cast<WebKitWebContext*>(ctx));
  };
#endif
  static gtk::GtkShell shell(std::move(hooks));
  shell.set_relaunch_argv(app.args);
  app.shell = &shell;
  gtk::set_current_shell(&shell);
  gtk::register_native_methods(app.table);
  host::register_locale_method(app.table, app.data_dir);
#ifdef MURLEX_HAVE_SERVICES
  murlex::services::register_service_methods(app.table);
#endif

  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, nullptr);

  // 11. The event loop; set-up runs once it is ready.
  g_idle_add(setup, nullptr);
  int code = shell.run();

  // Exit: the flag first, so the reader's end-of-stream path knows the end was expected.
  host::lifecycle().quitting.store(true);
  if (app.control) app.control->close_input();
#ifdef MURLEX_HAVE_SERVICES
  murlex::services::host_services().before_exit();
#endif
  end_process(code);
}
