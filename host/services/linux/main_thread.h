#pragma once
// Hands work to the GTK event-loop thread. Every toolkit call of the services goes through here:
// the native worker asks and waits, the event loop stays free.
#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace murlex::services {

// Runs `fn` on the event-loop thread (queued, never inline on another thread).
void post_to_main(std::function<void()> fn);

inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `fn` on the event-loop thread and waits for its value. On the event-loop thread itself it
// runs at once.
template <class R>
R run_on_main(std::function<R()> fn) {
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

// A one-shot answer from event-loop callbacks to a waiting thread; only the first value counts.
template <class T>
class OneShot {
 public:
  void send(T value) {
    std::call_once(once_, [&] { promise_.set_value(std::move(value)); });
  }
  // Waits on another thread; on the event-loop thread it iterates the loop meanwhile so the
  // callbacks that answer can run.
  std::optional<T> wait_for(std::chrono::seconds limit) {
    auto future = promise_.get_future();
    if (on_main_thread()) {
      auto deadline = std::chrono::steady_clock::now() + limit;
      while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
      }
      return future.get();
    }
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
  // Waits without a limit (a dialog stays until the user answers).
  T wait() { return *wait_for(std::chrono::hours(24 * 365)); }

 private:
  std::promise<T> promise_;
  std::once_flag once_;
};

}  // namespace murlex::services
