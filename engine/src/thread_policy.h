#pragma once

namespace murlex::engine {

// The language model's worker threads meet at a barrier after every operation. Left to spin there,
// one preempted thread on a busy machine stalls the others for whole scheduler slices (64 tokens
// went from 0.15 s to over 100 s with eight busy processes beside it). The OpenMP runtime reads its
// wait policy once, when it is loaded, so a process started without one is started again with
// OMP_WAIT_POLICY=PASSIVE: waiting threads sleep instead. A policy already set is kept. Returns only
// when nothing had to change or the new start failed (the process then goes on as it is).
void ensure_passive_thread_waits(char** argv);

}  // namespace murlex::engine
