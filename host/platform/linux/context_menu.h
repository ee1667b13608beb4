// What right-clicking a page offers.
#pragma once

#include <webkit2/webkit2.h>

namespace murlex::platform::gtk {

// Cuts `menu` (the web engine's own menu for one right-click) down to editing: only an editable
// field gets a menu, with cut, copy, paste and select all; everything else (reload, back, stop,
// inspect, input-method submenus, link and image actions) goes. A reload in the middle of a
// meeting would throw away the page's state. Returns true when a menu is left to show.
bool prune_context_menu(WebKitContextMenu* menu, bool editable);

}  // namespace murlex::platform::gtk
