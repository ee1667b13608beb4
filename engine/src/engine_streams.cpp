#include "engine_streams.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace murlex::engine {

int setup_protocol_stream() {
  // POSIX streams have no text mode, so there is nothing to switch to binary here.
  std::fflush(stdout);
  const int protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol_fd < 0) return -1;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(protocol_fd);
    return -1;
  }
  return protocol_fd;
}

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

void end_with_parent() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent that ended before the line above left this process to another one.
  if (::getppid() != parent) ::_exit(1);
}

}  // namespace murlex::engine
