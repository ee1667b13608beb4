// Global shortcuts: passive key grabs on the X root window. A grab holds one physical key with an
// exact set of modifiers, and a press is matched on that key and those modifiers, whatever the
// keyboard types with them: Control+Shift+K types "K" and Control+Shift+5 types "%", so matching on
// the typed key (as keysym-based binders do) would never see them. The host refuses a shortcut it
// already holds, and one that another program has grabbed.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <tuple>
#include <utility>
#include <variant>
#include <algorithm>
#include <iterator>
#include <vector>

#include "services_impl.h"

namespace murlex::services {

// One held shortcut: the key and modifiers grabbed, and the accelerator it was registered with.
struct ShortcutGrab {
  std::string binding;      // "<Control><Shift>k"
  std::string accelerator;  // as the control service wrote it, before rewriting
  int keycode = 0;
  unsigned modifiers = 0;   // core X modifier bits
};

struct ShortcutGrabs {
  std::vector<ShortcutGrab> held;
  unsigned lock_masks[4] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  bool filtering = false;
};

namespace {

std::optional<std::string> accelerator_arg(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("accelerator");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// Caps Lock and Num Lock change nothing about a shortcut: each grab is made with and without them.
void find_lock_masks(Display* dpy, ShortcutGrabs& grabs) {
  unsigned num = XkbKeysymToModifiers(dpy, XK_Num_Lock);
  if (num == 0) num = Mod2Mask;
  grabs.lock_masks[2] = num;
  grabs.lock_masks[3] = LockMask | num;
}

unsigned ignored_masks(const ShortcutGrabs& grabs) { return grabs.lock_masks[3]; }

// Whether the keyboard map turns this key with these modifiers into one the X server acts on itself
// (Control+Alt+F1 is XF86Switch_VT_1 on most maps: the press switches to a text console, and Control+
// Alt+Backspace may end the server). A grab of such a key succeeds and never fires, so it is refused.
bool reserved_by_server(int keycode, unsigned modifiers) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  KeySym keysym = NoSymbol;
  unsigned used = 0;
  if (!XkbLookupKeySym(dpy, static_cast<KeyCode>(keycode), modifiers, &used, &keysym)) return false;
  return (keysym >= XF86XK_Switch_VT_1 && keysym <= XF86XK_Switch_VT_12) || keysym == XK_Terminate_Server ||
         (keysym >= XF86XK_Ungrab && keysym <= XF86XK_LogGrabInfo);
}

// The physical key and core modifiers of a binding on the current keyboard map, or an error text.
// A key that the keyboard types only with Shift (plus on most layouts) is held with Shift added.
std::variant<std::pair<int, unsigned>, std::string> key_of(const std::string& binding,
                                                           const std::string& accelerator) {
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(binding.c_str(), &keyval, &mods);
  if (keyval == 0) return std::string("Invalid accelerator: " + accelerator);
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  int keycode = 0, level = -1;
  if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n)) {
    for (gint i = 0; i < n; ++i) {
      if (keys[i].group != 0 || keys[i].level > 1) continue;
      if (level < 0 || keys[i].level < level) {
        keycode = static_cast<int>(keys[i].keycode);
        level = keys[i].level;
      }
    }
    g_free(keys);
  }
  if (level < 0) return std::string("Shortcut key is not on this keyboard: " + accelerator);
  GdkModifierType real = mods;
  gdk_keymap_map_virtual_modifiers(keymap, &real);  // Super -> the modifier that carries it
  unsigned core = static_cast<unsigned>(real) & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask |
                                                 Mod4Mask | Mod5Mask);
  if ((mods & GDK_SUPER_MASK) && !(core & (Mod3Mask | Mod4Mask | Mod5Mask)))
    return std::string("Shortcut key is not on this keyboard: " + accelerator);
  if (level == 1) core |= ShiftMask;
  if (reserved_by_server(keycode, core))
    return std::string("Shortcut key is reserved by the system: " + accelerator);
  return std::make_pair(keycode, core);
}

// Grabs (or releases) the key with its modifiers and every combination of the lock modifiers.
// True when the X server accepted every grab; the requests have reached the server on return.
bool grab_key(GdkDisplay* display, const ShortcutGrabs& grabs, int keycode, unsigned modifiers, bool grab) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : grabs.lock_masks) {
    if (grab) XGrabKey(dpy, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    else XUngrabKey(dpy, keycode, modifiers | lock, root);
  }
  return gdk_x11_display_error_trap_pop(display) == 0;  // waits for the server's answer
}

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* impl = static_cast<DesktopServices::Impl*>(data);
  const XEvent* e = static_cast<const XEvent*>(xevent);
  if (e->type != KeyPress || !impl->grabs) return GDK_FILTER_CONTINUE;
  const unsigned state = e->xkey.state & ~ignored_masks(*impl->grabs) & 0xFF;
  for (const ShortcutGrab& g : impl->grabs->held) {
    if (g.keycode == static_cast<int>(e->xkey.keycode) && g.modifiers == state) {
      impl->send_event("shortcut", json{{"accelerator", g.accelerator}});
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

// A new keyboard map can move keys: a held shortcut whose key or lock modifiers moved is grabbed
// again where it now is. One that did not move keeps its grab: the map is also announced when
// another keyboard (or a program typing) starts sending keys, often with the very press of a
// shortcut, which would be lost between a release and the grab again.
void on_keys_changed(GdkKeymap*, gpointer data) {
  auto* impl = static_cast<DesktopServices::Impl*>(data);
  GdkDisplay* display = x11_display();
  if (!display || !impl->grabs) return;
  ShortcutGrabs& grabs = *impl->grabs;
  ShortcutGrabs before = grabs;
  find_lock_masks(GDK_DISPLAY_XDISPLAY(display), grabs);
  const bool locks_moved = !std::equal(std::begin(grabs.lock_masks), std::end(grabs.lock_masks), std::begin(before.lock_masks));
  for (ShortcutGrab& g : grabs.held) {
    auto key = key_of(g.binding, g.accelerator);
    const bool found = key.index() == 0;
    if (found && !locks_moved && std::get<0>(key) == std::make_pair(g.keycode, g.modifiers)) continue;
    grab_key(display, before, g.keycode, g.modifiers, false);
    if (!found) continue;
    std::tie(g.keycode, g.modifiers) = std::get<0>(key);
    grab_key(display, grabs, g.keycode, g.modifiers, true);
  }
}

}  // namespace

ServiceOutcome DesktopServices::shortcut_register(const json& args) {
  auto accelerator = accelerator_arg(args);
  if (!accelerator) return ServiceOutcome::failure("Missing argument");
  Impl& impl = *impl_;
  return run_on_main<ServiceOutcome>([&impl, accelerator = *accelerator] {
    TextOutcome binding = impl.shortcuts.check_new(accelerator);
    if (!binding.ok) return ServiceOutcome::failure(binding.text);
    GdkDisplay* display = x11_display();
    if (!display) return ServiceOutcome::failure("Global shortcuts need an X11 display");
    if (!impl.grabs) {
      impl.grabs = new ShortcutGrabs();
      find_lock_masks(GDK_DISPLAY_XDISPLAY(display), *impl.grabs);
    }
    ShortcutGrabs& grabs = *impl.grabs;
    auto key = key_of(binding.text, accelerator);
    if (key.index() != 0) return ServiceOutcome::failure(std::get<1>(key));
    auto [keycode, modifiers] = std::get<0>(key);
    // Two accelerators can come to the same key on this keyboard (Control+Plus and
    // Control+Shift+Equal on a US map): the second would never be told apart.
    for (const ShortcutGrab& g : grabs.held)
      if (g.keycode == keycode && g.modifiers == modifiers)
        return ServiceOutcome::failure("Shortcut already registered: " + accelerator);
    if (!grab_key(display, grabs, keycode, modifiers, true)) {
      grab_key(display, grabs, keycode, modifiers, false);  // the combinations that were granted
      return ServiceOutcome::failure("Shortcut is taken by another program: " + accelerator);
    }
    if (!grabs.filtering) {
      gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &impl);
      g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed", G_CALLBACK(on_keys_changed), &impl);
      grabs.filtering = true;
    }
    grabs.held.push_back(ShortcutGrab{binding.text, accelerator, keycode, modifiers});
    impl.shortcuts.add(binding.text, accelerator);
    return ServiceOutcome::success();
  });
}

ServiceOutcome DesktopServices::shortcut_unregister(const json& args) {
  auto accelerator = accelerator_arg(args);
  if (!accelerator) return ServiceOutcome::failure("Missing argument");
  Impl& impl = *impl_;
  return run_on_main<ServiceOutcome>([&impl, accelerator = *accelerator] {
    TextOutcome binding = impl.shortcuts.binding_of(accelerator);
    if (!binding.ok) return ServiceOutcome::failure(binding.text);
    // A shortcut that is not held is already in the state asked for.
    if (!impl.shortcuts.holds(binding.text) || !impl.grabs) return ServiceOutcome::success();
    auto& held = impl.grabs->held;
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->binding != binding.text) continue;
      if (GdkDisplay* display = x11_display()) grab_key(display, *impl.grabs, it->keycode, it->modifiers, false);
      held.erase(it);
      break;
    }
    impl.shortcuts.remove(binding.text);
    return ServiceOutcome::success();
  });
}

}  // namespace murlex::services
