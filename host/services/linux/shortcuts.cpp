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
#include <string>
#include <vector>

#include "services_impl.h"

namespace murlex::services {

// One registered shortcut: the key and modifiers grabbed, and the accelerator it was registered with.
// A keyboard map that lacks its key (or gives the key to the server) leaves it registered but not
// grabbed, with the reason in "problem"; the next map that has the key grabs it again.
struct ShortcutGrab {
  std::string binding;      // "<Control><Shift>k"
  std::string accelerator;  // as the control service wrote it, before rewriting
  int keycode = 0;
  unsigned modifiers = 0;   // core X modifier bits
  bool grabbed = false;
  std::string problem;      // why it is not grabbed, empty while it is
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
  // The key may be in any layout in use (a map "ru,us" has Latin letters in its second group): a
  // grab holds the physical key whatever layout is active. The first layout's place wins.
  int keycode = 0, level = -1, group = -1;
  if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n)) {
    for (gint i = 0; i < n; ++i) {
      if (keys[i].level > 1) continue;
      if (level < 0 || std::make_pair(keys[i].group, keys[i].level) < std::make_pair(group, level)) {
        keycode = static_cast<int>(keys[i].keycode);
        level = keys[i].level;
        group = keys[i].group;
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
    if (g.grabbed && g.keycode == static_cast<int>(e->xkey.keycode) && g.modifiers == state) {
      impl->send_event("shortcut", json{{"accelerator", g.accelerator}});
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

// Tells the control service whether a registered shortcut is held now, and why not when it is not.
void send_state(DesktopServices::Impl& impl, const ShortcutGrab& g) {
  json fields{{"accelerator", g.accelerator}, {"held", g.grabbed}};
  if (!g.grabbed) fields["error"] = g.problem;
  impl.send_event("shortcut.state", fields);
}

// Grabs a registered shortcut's key where it is now, unless another shortcut already holds that key:
// two accelerators can come to the same key (Control+Plus and Control+Shift+Equal on a US map), and
// the second would never be told apart. Sets its state from the outcome.
void grab_registered(GdkDisplay* display, ShortcutGrabs& grabs, ShortcutGrab& g) {
  for (const ShortcutGrab& other : grabs.held) {
    if (&other != &g && other.grabbed && other.keycode == g.keycode && other.modifiers == g.modifiers) {
      g.problem = "Shortcut already registered: " + g.accelerator;
      return;
    }
  }
  g.grabbed = grab_key(display, grabs, g.keycode, g.modifiers, true);
  if (!g.grabbed) {
    grab_key(display, grabs, g.keycode, g.modifiers, false);  // the combinations that were granted
    g.problem = "Shortcut is taken by another program: " + g.accelerator;
  } else {
    g.problem.clear();
  }
}

// A new keyboard map can move keys: each registered shortcut is grabbed again where its key now is,
// and one whose key the map lacks is released until a map has it again. Every release comes
// before every grab, so two shortcuts whose keys trade places (Y and Z on a German map) both end up
// held. A shortcut whose key and lock modifiers did not move keeps its grab untouched: the map is
// also announced when another keyboard (or a program typing) starts sending keys, often with the
// very press of a shortcut, which would be lost between a release and the grab again.
void on_keys_changed(GdkKeymap*, gpointer data) {
  auto* impl = static_cast<DesktopServices::Impl*>(data);
  GdkDisplay* display = x11_display();
  if (!display || !impl->grabs) return;
  ShortcutGrabs& grabs = *impl->grabs;
  ShortcutGrabs before = grabs;
  find_lock_masks(GDK_DISPLAY_XDISPLAY(display), grabs);
  const bool locks_moved = !std::equal(std::begin(grabs.lock_masks), std::end(grabs.lock_masks), std::begin(before.lock_masks));
  struct Target {
    bool found;
    std::pair<int, unsigned> key;
    std::string problem;
  };
  std::vector<Target> targets;
  for (ShortcutGrab& g : grabs.held) {
    auto key = key_of(g.binding, g.accelerator);
    if (key.index() == 0) targets.push_back({true, std::get<0>(key), {}});
    else targets.push_back({false, {g.keycode, g.modifiers}, std::get<1>(key)});
  }
  std::vector<bool> regrab(grabs.held.size(), false);
  const std::vector<ShortcutGrab> was = grabs.held;
  for (size_t i = 0; i < grabs.held.size(); ++i) {
    ShortcutGrab& g = grabs.held[i];
    const Target& t = targets[i];
    const bool stays = g.grabbed && t.found && !locks_moved && t.key == std::make_pair(g.keycode, g.modifiers);
    if (stays) continue;
    if (g.grabbed) grab_key(display, before, g.keycode, g.modifiers, false);
    g.grabbed = false;
    regrab[i] = true;
  }
  for (size_t i = 0; i < grabs.held.size(); ++i) {
    if (!regrab[i]) continue;
    ShortcutGrab& g = grabs.held[i];
    const Target& t = targets[i];
    if (t.found) {
      std::tie(g.keycode, g.modifiers) = t.key;
      grab_registered(display, grabs, g);
    } else {
      g.problem = t.problem;
    }
    if (g.grabbed != was[i].grabbed || g.problem != was[i].problem) send_state(*impl, g);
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
    // A key that this keyboard map lacks is registered all the same, not grabbed: a later map (the
    // user switching back to the layout the shortcut was made on) grabs it. The control service
    // hears why it does not fire yet. Anything else wrong with it is refused.
    const bool missing = key.index() != 0 && std::get<1>(key).rfind("Shortcut key is not on this keyboard", 0) == 0;
    if (key.index() != 0 && !missing) return ServiceOutcome::failure(std::get<1>(key));
    ShortcutGrab grab{binding.text, accelerator};
    if (!missing) {
      std::tie(grab.keycode, grab.modifiers) = std::get<0>(key);
      grab_registered(display, grabs, grab);
      if (!grab.grabbed) return ServiceOutcome::failure(grab.problem);
    } else {
      grab.problem = std::get<1>(key);
    }
    if (!grabs.filtering) {
      gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &impl);
      g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed", G_CALLBACK(on_keys_changed), &impl);
      grabs.filtering = true;
    }
    grabs.held.push_back(grab);
    if (missing) send_state(impl, grab);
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
      GdkDisplay* display = x11_display();
      if (display && it->grabbed) grab_key(display, *impl.grabs, it->keycode, it->modifiers, false);
      held.erase(it);
      break;
    }
    impl.shortcuts.remove(binding.text);
    return ServiceOutcome::success();
  });
}

}  // namespace murlex::services
