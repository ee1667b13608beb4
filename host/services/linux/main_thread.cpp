#include "main_thread.h"

namespace murlex::services {

void post_to_main(std::function<void()> fn) {
  // An idle source is always queued; g_main_context_invoke would run inline on this thread when
  // nobody holds the context.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace murlex::services
