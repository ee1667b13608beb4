#pragma once
// The desktop services as native methods of the host's table, and the other ways the host reaches
// them (web context, exit, the main window's legacy import script).
#include <optional>
#include <string>

#include "desktop_services.h"
#include "native_table.h"

namespace murlex::services {

// This process's services, wired to the host: notifications and "host.note-image" requests go to
// the registered control service, dialog owners are the shell's windows.
DesktopServices& host_services();

// dialog.*, shell.copyText and window.printPDF (windows table); file.url, shell.openExternal,
// shell.openPath, shell.showItem, tray.set, shortcut.register, shortcut.unregister (general table).
void register_service_methods(host::NativeTable& table);

// The main window's legacy import script, or none (see host/legacy).
std::optional<std::string> main_window_import_script(const std::optional<std::string>& data_dir);

}  // namespace murlex::services
