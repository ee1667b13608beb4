#pragma once
// Running work on the event-loop thread from any thread.
#include <functional>
#include <future>
#include <type_traits>

#include <glib.h>

namespace murlex::platform::gtk {

// Marks the calling thread as the event-loop thread (called once, at start-up).
void set_main_thread();
bool on_main_thread();

// Runs fn on the event-loop thread and waits for its result (runs at once on that thread).
template <class F>
auto run_on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_main_thread()) return fn();
  std::packaged_task<R()> task(std::move(fn));
  auto fut = task.get_future();
  auto* heap = new std::packaged_task<R()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::packaged_task<R()>*>(p); });
  return fut.get();
}

// Queues fn on the event-loop thread without waiting.
void post_to_main(std::function<void()> fn);

}  // namespace murlex::platform::gtk
