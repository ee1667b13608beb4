#pragma once
// Host notifications {"host": name, ...}: never answered, dropped before the control service runs.
#include "control.h"

namespace murlex::host {

// Registers the control state once it exists (a second registration is ignored).
void register_control(Control* control);
Control* registered_control();

// Writes the notification when the control service has been started; otherwise drops it. Write
// errors are ignored.
void send_host_event(const json& notification);

}  // namespace murlex::host
