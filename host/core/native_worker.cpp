/*
 * Carries native requests from the control reader to one worker thread through a mutex-guarded
 * deque, and answers each one on the control connection. push and pop share the closed flag. After
 * close, push refuses, but pop still hands out what was queued before it returns nullopt, so the
 * worker loop ends only once the queue is drained.
 */
#include "native_worker.h"

namespace murlex::host {

json native_reply(const json& request, const NativeOutcome& outcome) {
  json reply = json::object();
  auto it = request.is_object() ? request.find("native") : request.end();
  // The request's "native" value is echoed unchanged, whatever its type.
  reply["native"] = (request.is_object() && it != request.end()) ? *it : json(nullptr);
  // A reply holds exactly one of "result" or "error".
  if (outcome.ok) reply["result"] = outcome.value;
  else reply["error"] = outcome.error;
  return reply;
}

bool NativeChannel::push(json request) {
  std::lock_guard lock(m_);
  if (closed_) return false;
  q_.push_back(std::move(request));
  // One waiter per item is enough here; close uses notify_all so that every waiting pop wakes.
  cv_.notify_one();
  return true;
}

std::optional<json> NativeChannel::pop() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return closed_ || !q_.empty(); });
  // The queue can only be empty here once the channel is closed.
  if (q_.empty()) return std::nullopt;
  json r = std::move(q_.front());
  q_.pop_front();
  return r;
}

void NativeChannel::close() {
  std::lock_guard lock(m_);
  closed_ = true;
  cv_.notify_all();
}

void run_native_worker(NativeChannel& channel, const NativeRunner& run, Control& control) {
  while (auto request = channel.pop()) {
    // Runs outside the channel lock, so the reader can keep pushing while a method runs.
    NativeOutcome outcome = run(*request);
    (void)control.send_line(native_reply(*request, outcome));
  }
}

}  // namespace murlex::host
