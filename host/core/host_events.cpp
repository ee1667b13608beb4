/*
 * Holds the first registered Control in an atomic pointer. Notifications go out through it once it
 * is set and are silently dropped before then.
 */
#include "host_events.h"

#include <atomic>

namespace murlex::host {

namespace {
std::atomic<Control*> g_control{nullptr};
}

void register_control(Control* control) {
  Control* expected = nullptr;
  g_control.compare_exchange_strong(expected, control);
}

Control* registered_control() { return g_control.load(); }

void send_host_event(const json& notification) {
  if (Control* c = g_control.load()) (void)c->send_line(notification);
}

}  // namespace murlex::host
