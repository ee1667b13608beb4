#include "thread_policy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace murlex::engine {

void ensure_passive_thread_waits(char** argv) {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  if (policy != nullptr && policy[0] != '\0') return;
  if (::setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: keep running with the runtime's default policy rather than not at all.
  std::fprintf(stderr, "murlex-engine: could not restart with passive thread waits: %s\n",
               std::strerror(errno));
}

}  // namespace murlex::engine
