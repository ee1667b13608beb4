#pragma once

#include <cstdint>

namespace murlex::engine {

// The language model's worker threads meet at a barrier after every operation. How they wait
// there decides how a generation fares beside other work:
// - spinning without end (the OpenMP runtime's ACTIVE policy): one preempted thread stalls the
//   others for whole scheduler slices on a busy machine (minutes for 64 tokens);
// - sleeping at once (PASSIVE): every barrier costs a wake-up, several times slower on an idle
//   machine and still slow on a busy one;
// - a bounded spin (kBoundedSpinCount rounds, then sleep): as fast as spinning while every thread
//   has a core, and it gives the core up soon when not.
// The runtime reads its policy once, when it is loaded, so a process started without one is started
// again with GOMP_SPINCOUNT set. A policy already set (OMP_WAIT_POLICY or GOMP_SPINCOUNT) is kept.
// Returns only when nothing had to change or the new start failed (the process goes on as it is).
inline constexpr const char* kBoundedSpinCount = "20000";
void ensure_bounded_thread_waits(char** argv);

// Cores not busy right now (this thread not counted as busy): the cores this process may run on,
// less the other runnable threads of the machine, sampled a few times over about 2 ms (the busiest
// sample counts). At least 0.
int idle_cores();

// The threads for one generation: as many as there are idle cores, at least 1, at most `limit`.
// Threads beyond the idle cores only queue behind other work and hold the others up at every
// barrier. MURLEX_LLAMA_FIXED_THREADS=1 always gives `limit` (for comparisons).
int32_t generation_threads(int32_t limit);

}  // namespace murlex::engine
