// Instance lock (flock), hand-off over a Unix socket file in the data directory, and suspend
// notices from logind: the lifecycle listener.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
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

// Where hand-offs meet: a socket file beside the lock in the data directory. The directory is its
// user's alone, so no other user can place or hold anything there, and every launch of the same
// data directory finds it, whatever runtime folder or session it was started from. Both sides
// still check the other end's user (SO_PEERCRED): a data directory can be given that is not
// private (MURLEX_DATA_DIR in a shared folder).
constexpr char kHandoffSocket[] = "handoff.sock";

// A Unix socket address for a file. sun_path holds 107 bytes; a longer path is reached through an
// O_PATH descriptor of its folder, as /proc/self/fd/<n>/<name>, which the kernel resolves for bind
// and connect alike. That descriptor stays open as long as the address is in use. Without /proc
// such a path cannot be reached: binding or connecting fails with the system's reason, and the
// host goes on without hand-offs (see listen_for_handoffs).
class SocketAddress {
 public:
  SocketAddress(const std::string& folder, const std::string& name) {
    addr_.sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof addr_.sun_path) {
      folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path = "/proc/self/fd/" + std::to_string(folder_fd_) + "/" + name;
    }
    std::memcpy(addr_.sun_path, path.data(), path.size());
    len_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  ~SocketAddress() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return len_; }

 private:
  sockaddr_un addr_{};
  socklen_t len_ = 0;
  int folder_fd_ = -1;
};

// Connects without waiting (a listener whose queue is full, or that never accepts, cannot stall
// us): the descriptor, or -1 with errno set (ECONNREFUSED: nobody listens; EAGAIN: the queue of
// a listener is full).
int connect_now(const SocketAddress& a) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, a.get(), a.size()) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// This host holds the instance lock, so a socket file already there is not a running host's: it
// belongs to one that was killed, or to one that relaunched into this one (it let go of the lock
// and is on its way out, still listening for a moment). It is replaced once nobody of this user
// listens there any more; a listener that outlives the wait holds no lock and is ending, and is
// replaced all the same. Anything there that is not a socket is left alone.
Status clear_old_socket(const std::string& file, const SocketAddress& at) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return file + ": " + std::strerror(errno);
  }
  if (!S_ISSOCK(st.st_mode)) return file + " is in the way (it is not a socket); it was left as it is";
  for (int attempt = 0; attempt < 30; ++attempt) {
    int probe = connect_now(at);
    if (probe < 0 && errno != EAGAIN) break;  // nobody listens
    bool ours = probe < 0 || peer_is_this_user(probe);
    if (probe >= 0) ::close(probe);
    if (!ours) break;  // not a host of this user: never waited for
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return file + ": " + std::strerror(errno);
  return std::nullopt;
}

// A listening socket at the data directory's hand-off file, or -1 with the reason.
int listen_for_handoffs(const std::string& data_dir, std::string& error) {
  const std::string file = data_dir + "/" + kHandoffSocket;
  SocketAddress at(data_dir, kHandoffSocket);
  if (Status cleared = clear_old_socket(file, at)) {
    error = *cleared;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (::bind(fd, at.get(), at.size()) == 0 && ::listen(fd, 8) == 0) return fd;
  error = file + ": " + std::strerror(errno);
  ::close(fd);
  return -1;
}

constexpr char kHandoffMessage[] = "activate\n";
// From a launch on a desktop: a host on a private display answers kYieldReply and quits.
constexpr char kDesktopHandoffMessage[] = "activate desktop\n";
constexpr char kYieldReply[] = "yield\n";

struct Listener {
  int fd = -1;
  std::function<void()> on_activate, on_suspend;
  bool private_display = false;
  std::function<void()> on_yield;
};

bool is_message(const char* buf, ssize_t n, const char* message) {
  return n == static_cast<ssize_t>(std::strlen(message)) && std::memcmp(buf, message, n) == 0;
}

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
    const bool desktop = is_message(buf, n, kDesktopHandoffMessage);
    if (desktop && l->private_display && l->on_yield) {
      // Told before quitting: the launch then waits for the instance lock instead of exiting.
      (void)::send(c, kYieldReply, sizeof kYieldReply - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      l->on_yield();
    } else if ((desktop || is_message(buf, n, kHandoffMessage)) && l->on_activate) {
      l->on_activate();
    }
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

Status start_lifecycle_listener(const std::string& data_dir, std::function<void()> on_activate,
                                std::function<void()> on_suspend, bool private_display,
                                std::function<void()> on_yield) {
  struct Report {
    std::mutex m;
    std::condition_variable cv;
    bool reported = false;
    Status status;
  };
  auto rep = std::make_shared<Report>();

  std::thread([rep, data_dir, on_activate = std::move(on_activate), on_suspend = std::move(on_suspend),
               private_display, on_yield = std::move(on_yield)]() mutable {
    auto* l = new Listener{-1, std::move(on_activate), std::move(on_suspend), private_display, std::move(on_yield)};
    auto finish = [&rep](Status s) {
      std::lock_guard lock(rep->m);
      rep->status = std::move(s);
      rep->reported = true;
      rep->cv.notify_all();
    };
    // Without a hand-off socket (the data directory's file system cannot hold one, or something
    // that is not a socket sits at its name) this host still runs; a second launch then finds
    // nobody to hand off to and exits, as it does while a host is still starting.
    std::string error;
    int fd = listen_for_handoffs(data_dir, error);
    if (fd < 0) std::fprintf(stderr, "Murlex cannot listen for hand-offs: %s\n", error.c_str());
    l->fd = fd;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    if (fd >= 0) {
      GSource* src = g_unix_fd_source_new(fd, G_IO_IN);
      g_source_set_callback(src, reinterpret_cast<GSourceFunc>(+[](gint f, GIOCondition c, gpointer d) {
                              return on_connection(f, c, d);
                            }),
                            l, nullptr);
      g_source_attach(src, ctx);
    }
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

Handoff send_handoff(const std::string& data_dir, bool desktop) {
  SocketAddress at(data_dir, kHandoffSocket);
  const char* message = desktop ? kDesktopHandoffMessage : kHandoffMessage;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = connect_now(at);
    if (fd >= 0) {
      // A listener of another user is not a host of ours: it is told nothing.
      bool ours = peer_is_this_user(fd);
      bool yielded = false;
      if (ours && ::send(fd, message, std::strlen(message), MSG_NOSIGNAL | MSG_DONTWAIT) > 0 && desktop) {
        // A host that gives way says so at once; any other closes without a word (older builds
        // never answer). The wait is bounded, so a silent host cannot stall this launch.
        pollfd p{fd, POLLIN, 0};
        char buf[16];
        if (::poll(&p, 1, 2000) > 0) {
          ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          yielded = is_message(buf, n, kYieldReply);
        }
      }
      ::close(fd);
      if (ours) return yielded ? Handoff::Yielded : Handoff::Delivered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Handoff::Nobody;
}

}  // namespace murlex::platform
