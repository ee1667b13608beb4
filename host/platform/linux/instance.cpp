// Instance lock (flock), hand-off over an abstract Unix socket named by the instance class name,
// and suspend notices from logind: the lifecycle listener.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include <gio/gio.h>
#include <glib-unix.h>

#include "platform/platform.h"

namespace murlex::platform {

LockResult take_instance_lock(const std::string& data_dir) {
  LockResult r;
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  const std::string path = data_dir + "/webkit.lock";
  // Close-on-exec: children must not inherit the descriptor, or they would keep the lock.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    r.error = std::strerror(errno);
    return r;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) {
      r.kind = LockResult::Held;
    } else {
      r.error = std::strerror(e);
    }
    return r;
  }
  r.kind = LockResult::Taken;
  r.fd = fd;
  return r;
}

namespace {

// Abstract socket address: a leading NUL, then the class name (never a file on disk).
socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

constexpr char kHandoffMessage[] = "activate\n";

struct Listener {
  int fd = -1;
  std::function<void()> on_activate, on_suspend;
};

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
  auto* l = static_cast<Listener*>(data);
  int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return G_SOURCE_CONTINUE;
  ucred cred{};
  socklen_t len = sizeof cred;
  bool same_user = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
  if (same_user) {
    // Read the short message with a bound on the wait, so a silent peer cannot stall the thread.
    timeval tv{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[32];
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n == static_cast<ssize_t>(sizeof kHandoffMessage - 1) &&
        std::memcmp(buf, kHandoffMessage, n) == 0 && l->on_activate)
      l->on_activate();
  }
  ::close(c);
  return G_SOURCE_CONTINUE;
}

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* params, gpointer data) {
  auto* l = static_cast<Listener*>(data);
  gboolean start = FALSE;
  g_variant_get(params, "(b)", &start);
  // true: about to sleep; false: resumed, which is not reported.
  if (start && l->on_suspend) l->on_suspend();
}

}  // namespace

Status start_lifecycle_listener(const std::string& class_name, std::function<void()> on_activate,
                                std::function<void()> on_suspend) {
  struct Report {
    std::mutex m;
    std::condition_variable cv;
    bool reported = false;
    Status status;
  };
  auto rep = std::make_shared<Report>();

  std::thread([rep, class_name, on_activate = std::move(on_activate),
               on_suspend = std::move(on_suspend)]() mutable {
    auto* l = new Listener{-1, std::move(on_activate), std::move(on_suspend)};
    auto finish = [&rep](Status s) {
      std::lock_guard lock(rep->m);
      rep->status = std::move(s);
      rep->reported = true;
      rep->cv.notify_all();
    };
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    socklen_t alen = abstract_address(class_name, addr);
    // A host that relaunched itself may still hold the name for a moment: retry for a while.
    int bound = -1;
    for (int attempt = 0; fd >= 0 && attempt < 30; ++attempt) {
      bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), alen);
      if (bound == 0 || errno != EADDRINUSE) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0 || bound != 0 || ::listen(fd, 8) != 0) {
      std::string err = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      delete l;
      finish(err);
      return;
    }
    l->fd = fd;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GSource* src = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(src, reinterpret_cast<GSourceFunc>(+[](gint f, GIOCondition c, gpointer d) {
                            return on_connection(f, c, d);
                          }),
                          l, nullptr);
    g_source_attach(src, ctx);
    // Suspend comes from logind on the system bus; without a system bus there is nothing to report.
    GDBusConnection* system_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (system_bus) {
      g_dbus_connection_signal_subscribe(system_bus, "org.freedesktop.login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep",
                                         "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                         on_prepare_for_sleep, l, nullptr);
    }
    finish(std::nullopt);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    g_main_loop_run(loop);  // lives as long as the process
  }).detach();

  std::unique_lock lock(rep->m);
  if (!rep->cv.wait_for(lock, std::chrono::seconds(5), [&] { return rep->reported; }))
    return std::string("timed out waiting for the lifecycle listener");
  return rep->status;
}

bool send_handoff(const std::string& class_name) {
  sockaddr_un addr;
  socklen_t alen = abstract_address(class_name, addr);
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), alen) == 0) {
      (void)::send(fd, kHandoffMessage, sizeof kHandoffMessage - 1, MSG_NOSIGNAL);
      ::close(fd);
      return true;
    }
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace murlex::platform
