// The control service's job: its own process group, a parent-death signal, and a guardian process
// that kills the whole group once the host's end of a pipe closes (however the host ended).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

  int in[2] = {-1, -1}, out[2] = {-1, -1}, guard[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(guard, O_CLOEXEC) ||
      ::pipe2(err, O_CLOEXEC)) {
    std::string e = std::strerror(errno);
    close_pair(in), close_pair(out), close_pair(guard), close_pair(err);
    return R(std::in_place_index<1>, e);
  }
  const pid_t host = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    std::string e = std::strerror(errno);
    close_pair(in), close_pair(out), close_pair(guard), close_pair(err);
    return R(std::in_place_index<1>, e);
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != host) ::_exit(127);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(cargv[0], cargv.data(), cenv.data());
    int e = errno;
    (void)!::write(err[1], &e, sizeof e);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int child_errno = 0;
  ssize_t n;
  do n = ::read(err[0], &child_errno, sizeof child_errno); while (n < 0 && errno == EINTR);
  ::close(err[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    ::waitpid(pid, nullptr, 0);
    ::close(in[1]);
    ::close(out[0]);
    close_pair(guard);
    return R(std::in_place_index<1>, std::strerror(child_errno));
  }

  // The guardian becomes the small program beside ours once forked; everything exec needs is made
  // now, since the forked copy of this (threaded) process may only make async-signal-safe calls.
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

  pid_t guardian = ::fork();
  if (guardian < 0) {
    std::string e = std::strerror(errno);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(in[1]);
    ::close(out[0]);
    close_pair(guard);
    return R(std::in_place_index<1>, e);
  }
  if (guardian == 0) {
    // Guardian: its own session, so signals aimed at the host's terminal group spare it; it keeps
    // only the read end of the guard pipe (in particular not the instance lock).
    ::setsid();
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ign, nullptr);
    ::sigaction(SIGTERM, &ign, nullptr);
    ::sigaction(SIGHUP, &ign, nullptr);
    ::dup2(guard[0], 3);
    ::close_range(4, ~0U, 0);
    ::close(0), ::close(1), ::close(2);
    if (!guard_program.empty()) ::execv(guard_program.c_str(), guard_argv);
    // No helper (or it cannot run): this copy keeps the watch itself.
    char b;
    for (;;) {
      ssize_t r = ::read(3, &b, 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
    }
    ::kill(-pid, SIGKILL);
    ::_exit(0);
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
