/*
 * Builds the Linux desktop services around their hooks. At exit it stores the copied text with the
 * clipboard manager, releases the tray indicator and deletes its icon folder.
 */
#include "desktop_services.h"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "services_impl.h"

namespace murlex::services {

DesktopServices::DesktopServices(ServiceHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
}

DesktopServices::~DesktopServices() = default;

void DesktopServices::before_exit() {
  Impl& impl = *impl_;
  if (impl.copied_text) {
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) gtk_clipboard_store(clipboard);
  }
  if (impl.indicator) {
    g_object_unref(impl.indicator);
    impl.indicator = nullptr;
  }
  if (!impl.icon_dir.empty()) {
    std::error_code ignored;
    // Errors go into the ignored code instead of throwing during exit.
    std::filesystem::remove_all(impl.icon_dir, ignored);
    impl.icon_dir.clear();
  }
}

}  // namespace murlex::services
