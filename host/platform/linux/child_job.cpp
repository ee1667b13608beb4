// The control service's job: its own process group, a parent-death signal, and a guardian process
// that kills the whole group once the host's end of a pipe closes (however the host ended).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"

extern char** environ;

namespace murlex::platform {

namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto name_of = [](const std::string& kv) { return kv.substr(0, kv.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    bool replaced = false;
    for (const auto& x : extra)
      if (name_of(x) == name_of(kv)) replaced = true;
    if (!replaced) env.push_back(std::move(kv));
  }
  for (const auto& x : extra) env.push_back(x);
  return env;
}

void close_pair(int p[2]) {
  if (p[0] >= 0) ::close(p[0]);
  if (p[1] >= 0) ::close(p[1]);
}

// Starts a program without copying this process: the child shares our memory until it execs or
// ends, this thread waiting meanwhile (what posix_spawn does). Copying the host (its toolkit, the
// web engine and their threads) cost the host's start about 10 ms each time and a copy-on-write
// fault for every page it wrote afterwards. The child (`run`, on a stack of its own) may make only
// system calls, and must end in exec or _exit. Every signal stays blocked in this thread while the
// child runs, and the child puts each caught signal back to its default before it unblocks any, so
// no handler of ours ever runs in the child. Answers the child's pid, or -1 with errno.
pid_t start_sharing_memory(int (*run)(void*), void* arg) {
  constexpr std::size_t kStack = 256 * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(run, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
  const int e = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kStack);
  errno = e;
  return pid;
}

// In such a child: every signal with a handler of ours back to its default (the child has its own
// table of dispositions; ignored ones stay ignored, as across a fork).
void child_signals_to_defaults() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa{};
    if (::sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_IGN || sa.sa_handler == SIG_DFL) continue;
    sa.sa_handler = SIG_DFL;
    sa.sa_flags = 0;
    ::sigaction(sig, &sa, nullptr);
  }
}

// In such a child, just before exec: no signal blocked.
void unblock_all_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What the service's child needs; `exec_errno` is written by the child (shared memory) when its
// exec fails, and read once it has ended.
struct ServiceChild {
  pid_t host;
  int in_fd, out_fd;
  char** argv;
  char** envp;
  int exec_errno;
};

int service_child(void* p) {
  auto* c = static_cast<ServiceChild*>(p);
  child_signals_to_defaults();
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != c->host) ::_exit(127);
  ::dup2(c->in_fd, 0);
  ::dup2(c->out_fd, 1);
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &sa, nullptr);
  unblock_all_signals();
  ::execvpe(c->argv[0], c->argv, c->envp);
  c->exec_errno = errno ? errno : ENOEXEC;
  ::_exit(127);
}

// The guardian's side of the job: its own session, so signals aimed at the host's terminal group
// spare it; it keeps only the read end of the guard pipe, as descriptor 3 (in particular not the
// instance lock).
void become_guardian(int guard_fd) {
  ::setsid();
  struct sigaction ign{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ign, nullptr);
  ::sigaction(SIGTERM, &ign, nullptr);
  ::sigaction(SIGHUP, &ign, nullptr);
  ::dup2(guard_fd, 3);
  ::close_range(4, ~0U, 0);
  ::close(0), ::close(1), ::close(2);
}

struct GuardChild {
  int guard_fd;
  const char* program;
  char** argv;
  bool exec_failed;
};

// The guardian as the small program beside ours.
int guard_child(void* p) {
  auto* g = static_cast<GuardChild*>(p);
  child_signals_to_defaults();
  become_guardian(g->guard_fd);
  unblock_all_signals();
  ::execv(g->program, g->argv);
  g->exec_failed = true;
  ::_exit(127);
}

// Without that program (or when it cannot run), a forked copy of the host keeps the watch itself:
// it waits for the guard pipe to close, then ends the service's group.
pid_t fork_watching_guardian(int guard_fd, pid_t group) {
  pid_t guardian = ::fork();
  if (guardian != 0) return guardian;
  become_guardian(guard_fd);
  char b;
  for (;;) {
    ssize_t r = ::read(3, &b, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
  }
  ::kill(-group, SIGKILL);
  ::_exit(0);
}

}  // namespace

std::variant<ChildProcess, std::string> spawn_in_job(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& extra_env) {
  using R = std::variant<ChildProcess, std::string>;
  if (argv.empty()) return R(std::in_place_index<1>, "empty command line");
  std::vector<std::string> env = merged_environment(extra_env);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, guard[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(guard, O_CLOEXEC)) {
    std::string e = std::strerror(errno);
    close_pair(in), close_pair(out), close_pair(guard);
    return R(std::in_place_index<1>, e);
  }
  ServiceChild service{::getpid(), in[0], out[1], cargv.data(), cenv.data(), 0};
  // The child has made its group (setpgid) before it execs, and this thread waits until then.
  const pid_t pid = start_sharing_memory(service_child, &service);
  if (pid < 0) {
    std::string e = std::strerror(errno);
    close_pair(in), close_pair(out), close_pair(guard);
    return R(std::in_place_index<1>, e);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (service.exec_errno != 0) {
    ::waitpid(pid, nullptr, 0);
    ::close(in[1]);
    ::close(out[0]);
    close_pair(guard);
    return R(std::in_place_index<1>, std::strerror(service.exec_errno));
  }

  // The guardian is the small program beside ours.
  std::string guard_program;
  {
    char self[4096];
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0) {
      std::string path(self, static_cast<size_t>(len));
      guard_program = path.substr(0, path.rfind('/') + 1) + "murlex-job-guard";
    }
  }
  std::string group_text = std::to_string(pid);
  char guard_name[] = "murlex-job-guard";
  char* guard_argv[] = {guard_name, group_text.data(), nullptr};

  pid_t guardian = -1;
  if (!guard_program.empty()) {
    GuardChild g{guard[0], guard_program.c_str(), guard_argv, false};
    guardian = start_sharing_memory(guard_child, &g);
    if (guardian > 0 && g.exec_failed) {
      ::waitpid(guardian, nullptr, 0);
      guardian = -1;
    }
  }
  if (guardian < 0) guardian = fork_watching_guardian(guard[0], pid);
  if (guardian < 0) {
    std::string e = std::strerror(errno);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(in[1]);
    ::close(out[0]);
    close_pair(guard);
    return R(std::in_place_index<1>, e);
  }
  ::close(guard[0]);
  // guard[1] stays open (close-on-exec) for the life of the host: its closing is the signal.
  return R(std::in_place_index<0>, ChildProcess{pid, in[1], out[0]});
}

std::string wait_child(int pid, int grace_ms) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  // The service's end is seen without reaping it: while it is not reaped its group keeps its id,
  // so the group can be ended below without reaching a stranger that took the number.
  for (;;) {
    siginfo_t info{};
    int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) break;
    if (r < 0 && errno != EINTR) return std::string("wait failed: ") + std::strerror(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      // The service did not end after its input closed: end it rather than wait forever.
      ::kill(pid, SIGKILL);
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever the service started and left running (a worker busy in a request) ends with it now,
  // not when the host ends.
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace murlex::platform
