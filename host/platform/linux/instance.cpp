// Instance lock (flock), hand-off over a Unix socket only this user can hold (see
// handoff_addresses), and suspend notices from logind: the lifecycle listener.
#include <cerrno>
#include <cstdlib>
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
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>

#include "platform/platform.h"

namespace murlex::platform {

// The data directory holds every transcript and recording: only its owner may enter it. One that
// an older build created open to others is closed once here; one of another user is left as it is.
static void close_to_others(const std::string& folder) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
  if ((st.st_mode & 077) != 0) (void)::chmod(folder.c_str(), st.st_mode & 0700);
}

LockResult take_instance_lock(const std::string& data_dir) {
  LockResult r;
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  close_to_others(data_dir);
  const std::string path = data_dir + "/webkit.lock";
  // Close-on-exec: children must not inherit the descriptor, or they would keep the lock.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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

// Where hand-offs meet. First choice: a socket file in the user's runtime directory, a folder of
// this user that nobody else may enter, so no other user can place anything there. Without one,
// abstract names, which any local user may bind: they carry the user id and come in a short
// series, a name held by another user's process is passed over, and both sides check the other
// end's user (SO_PEERCRED) before they trust it.
constexpr int kAbstractNames = 8;

struct Address {
  sockaddr_un addr{};
  socklen_t len = 0;
  std::string file;  // the socket file; empty for an abstract name
};

bool private_folder_of_user(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  struct stat st{};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

std::optional<Address> runtime_address(const std::string& class_name) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  for (std::string candidate : {std::string(xdg ? xdg : ""), "/run/user/" + std::to_string(::getuid())}) {
    if (private_folder_of_user(candidate)) {
      folder = candidate;
      break;
    }
  }
  if (folder.empty()) return std::nullopt;
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, class_name.c_str(), -1);
  Address a;
  a.file = folder + "/murlex-" + std::string(digest, 32) + ".sock";
  g_free(digest);
  if (a.file.size() >= sizeof(a.addr.sun_path)) return std::nullopt;
  a.addr.sun_family = AF_UNIX;
  std::memcpy(a.addr.sun_path, a.file.data(), a.file.size());
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + a.file.size() + 1);
  return a;
}

// Abstract socket address: a leading NUL, then the name (never a file on disk).
Address abstract_address(const std::string& class_name, int index) {
  std::string name = class_name + "-u" + std::to_string(::getuid());
  if (index > 0) name += "." + std::to_string(index);
  Address a;
  a.addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof(a.addr.sun_path) - 1);
  std::memcpy(a.addr.sun_path + 1, name.data(), n);
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

std::vector<Address> handoff_addresses(const std::string& class_name) {
  std::vector<Address> out;
  if (auto file = runtime_address(class_name)) out.push_back(*file);
  for (int i = 0; i < kAbstractNames; ++i) out.push_back(abstract_address(class_name, i));
  return out;
}

// Connects without waiting (a listener whose queue is full, or that never accepts, cannot stall
// us); the descriptor, or -1 when nobody listens there or the queue is full.
int connect_now(const Address& a) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// A listening socket at the first address this user can hold, or -1 with the reason.
int listen_for_handoffs(const std::string& class_name, std::string& error) {
  error = "no address to listen at";
  for (const Address& a : handoff_addresses(class_name)) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      return -1;
    }
    int bound = -1;
    if (!a.file.empty()) {
      // This host holds the instance lock: a socket file left there belongs to a host that
      // crashed, or that relaunched into this one and is on its way out.
      struct stat st{};
      if (::lstat(a.file.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(a.file.c_str());
      bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
    } else {
      for (int attempt = 0; attempt < 30; ++attempt) {
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
        if (bound == 0 || errno != EADDRINUSE) break;
        // Held by someone. Our own user's listener is a host that relaunched into this one and
        // lets go in a moment; anyone else's (or a name bound without a listener) is passed over.
        int probe = connect_now(a);
        bool ours = probe >= 0 && peer_is_this_user(probe);
        if (probe >= 0) ::close(probe);
        if (!ours) {
          errno = EADDRINUSE;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (bound == 0 && ::listen(fd, 8) == 0) return fd;
    error = std::strerror(errno);
    ::close(fd);
  }
  return -1;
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
    std::string error;
    int fd = listen_for_handoffs(class_name, error);
    if (fd < 0) {
      delete l;
      finish(error);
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
  const std::vector<Address> addresses = handoff_addresses(class_name);
  for (int attempt = 0; attempt < 20; ++attempt) {
    for (const Address& a : addresses) {
      int fd = connect_now(a);
      if (fd < 0) continue;
      // Another user's listener on one of our names is not a host of ours: it is told nothing.
      bool ours = peer_is_this_user(fd);
      if (ours) (void)::send(fd, kHandoffMessage, sizeof kHandoffMessage - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      if (ours) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace murlex::platform
