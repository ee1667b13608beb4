#pragma once
// The native worker: native requests run one at a time, in the order the service sent them.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "control.h"

namespace murlex::host {

// A method's outcome: a JSON value, or an error text.
struct NativeOutcome {
  bool ok = true;
  json value = true;
  std::string error;

  static NativeOutcome success(json v = true) { return NativeOutcome{true, std::move(v), {}}; }
  static NativeOutcome failure(std::string text) { return NativeOutcome{false, nullptr, std::move(text)}; }
};

// {"native", "result"} or {"error", "native"}; "native" is null when the request has none.
json native_reply(const json& request, const NativeOutcome& outcome);

// Unbounded FIFO from the control reader to the native worker.
class NativeChannel {
 public:
  // False once the channel is closed.
  bool push(json request);
  // Waits for the next request; nullopt once closed and drained.
  std::optional<json> pop();
  void close();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<json> q_;
  bool closed_ = false;
};

using NativeRunner = std::function<NativeOutcome(const json& request)>;

// Thread body: run each request and write its reply; write errors are ignored.
void run_native_worker(NativeChannel& channel, const NativeRunner& run, Control& control);

}  // namespace murlex::host
