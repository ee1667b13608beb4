/*
 * Keeps the event-loop thread's id, set once at start-up, and queues callables onto that loop
 * without waiting for them.
 */
#include "main_thread.h"

#include <atomic>
#include <thread>

namespace murlex::platform::gtk {

namespace {
std::atomic<std::thread::id> g_main_id;
}

void set_main_thread() { g_main_id.store(std::this_thread::get_id()); }
bool on_main_thread() { return std::this_thread::get_id() == g_main_id.load(); }

void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Removing the source after one run makes GLib call the destroy function, which frees the
        // heap copy.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace murlex::platform::gtk
