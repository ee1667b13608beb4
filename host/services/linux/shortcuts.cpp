// Global shortcuts (keybinder-3.0 on X11). The library happily binds one key twice, so the host
// refuses a shortcut it already holds.
#include <keybinder.h>

#include "services_impl.h"

namespace murlex::services {
namespace {

struct ShortcutTarget {
  DesktopServices::Impl* impl;
  std::string accelerator;  // as the control service wrote it, before rewriting
};

std::optional<std::string> accelerator_arg(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("accelerator");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

}  // namespace

ServiceOutcome DesktopServices::shortcut_register(const json& args) {
  auto accelerator = accelerator_arg(args);
  if (!accelerator) return ServiceOutcome::failure("Missing argument");
  Impl& impl = *impl_;
  return run_on_main<ServiceOutcome>([&impl, accelerator = *accelerator] {
    TextOutcome binding = impl.shortcuts.check_new(accelerator);
    if (!binding.ok) return ServiceOutcome::failure(binding.text);
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(binding.text.c_str(), &key, &mods);
    if (key == 0) return ServiceOutcome::failure("Invalid accelerator: " + accelerator);
    if (!x11_display()) return ServiceOutcome::failure("Global shortcuts need an X11 display");
    if (!impl.keybinder_ready) {
      keybinder_init();
      impl.keybinder_ready = true;
    }
    auto* target = new ShortcutTarget{&impl, accelerator};
    // keybinder calls the handler on key press only.
    gboolean bound = keybinder_bind_full(
        binding.text.c_str(),
        [](const char*, void* data) {
          auto* t = static_cast<ShortcutTarget*>(data);
          t->impl->send_event("shortcut", json{{"accelerator", t->accelerator}});
        },
        target, [](void* data) { delete static_cast<ShortcutTarget*>(data); });
    if (!bound) {
      // The handler's data is left to the library, which may already have released it.
      return ServiceOutcome::failure("Shortcut is taken by another program: " + accelerator);
    }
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
    if (!impl.shortcuts.holds(binding.text)) return ServiceOutcome::success();
    keybinder_unbind_all(binding.text.c_str());  // frees the handler's data
    impl.shortcuts.remove(binding.text);
    return ServiceOutcome::success();
  });
}

}  // namespace murlex::services
