/* murlex-job-guard: the control service's guardian, exec'd by the host after it forked it (so it
 * holds a few hundred kilobytes instead of a copy of the whole host). It inherits, on descriptor 3,
 * the read end of a pipe whose write end only the host holds, with SIGINT, SIGTERM and SIGHUP
 * ignored and a session of its own. When the pipe reports its end (the host ended, however), it
 * kills the service's process group, given as the only argument.
 *
 *   murlex-job-guard <process group id> */
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char* end = NULL;
  long group = strtol(argv[1], &end, 10);
  if (!end || *end != '\0' || group <= 1) return 2;
  char b;
  for (;;) {
    ssize_t r = read(3, &b, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
  }
  kill(-(pid_t)group, SIGKILL);
  return 0;
}
