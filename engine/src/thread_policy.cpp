#include "thread_policy.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace murlex::engine {
namespace {

// The fourth field of /proc/loadavg, "running/total": runnable threads of the whole machine, this
// one included. -1 when it cannot be read.
int runnable_threads() {
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return -1;
  double a = 0, b = 0, c = 0;
  int running = -1, total = 0;
  if (std::fscanf(f, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total) != 5) running = -1;
  std::fclose(f);
  return running;
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

void ensure_bounded_thread_waits(char** argv) {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  const char* spins = std::getenv("GOMP_SPINCOUNT");
  if ((policy != nullptr && policy[0] != '\0') || (spins != nullptr && spins[0] != '\0')) return;
  if (::setenv("GOMP_SPINCOUNT", kBoundedSpinCount, 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: keep running with the runtime's default policy rather than not at all.
  std::fprintf(stderr, "murlex-engine: could not restart with bounded thread waits: %s\n",
               std::strerror(errno));
}

int idle_cores() {
  const int cores = usable_cores();
  // The busiest of a few samples: a core that is free for a moment is not free to count on, and
  // a thread that then has to wait for it holds the others up at every barrier.
  int most = -1;
  for (int sample = 0; sample < 3; ++sample) {
    if (sample > 0) ::usleep(1000);
    most = std::max(most, runnable_threads());
  }
  if (most < 0) return cores;  // nothing to go by: assume the machine is ours
  return std::max(0, cores - std::max(0, most - 1));
}

int32_t generation_threads(int32_t limit) {
  const char* fixed = std::getenv("MURLEX_LLAMA_FIXED_THREADS");
  if (fixed != nullptr && std::strcmp(fixed, "1") == 0) return std::max<int32_t>(1, limit);
  return std::clamp<int32_t>(idle_cores(), 1, std::max<int32_t>(1, limit));
}

}  // namespace murlex::engine
