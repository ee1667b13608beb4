/*
 * Builds this process's single DesktopServices and routes its work to the host: events become host
 * notifications, note-image requests go to the registered control service, and dialog owners are
 * the shell's GTK windows. Each native method unpacks its call, runs the matching service and
 * turns the ServiceOutcome into a NativeOutcome. Window-bound methods pass the caller's label as
 * the dialog owner only while its window is open. The legacy import script is looked up from the
 * data folder.
 */
#include "service_methods.h"

#include "gtk_shell.h"
#include "host_events.h"
#include "legacy_import.h"

namespace murlex::services {
namespace {

// Moves out the value on success, or the error text otherwise.
host::NativeOutcome to_native(ServiceOutcome o) {
  return o.ok ? host::NativeOutcome::success(std::move(o.value)) : host::NativeOutcome::failure(std::move(o.error));
}

// A closed window gives no label, so owner_window later yields nullptr and the dialog opens
// without a parent.
std::optional<std::string> owner_of(const host::NativeCall& call) {
  return call.window_open ? std::optional<std::string>(call.label) : std::nullopt;
}

}  // namespace

DesktopServices& host_services() {
  // A function-local static, so the hooks are built once, on the first call, and every later call
  // shares the same services.
  static DesktopServices services([] {
    ServiceHooks hooks;
    // Copies the fields and adds the event name under "host", overwriting any "host" field. For
    // example, "shortcut" with {accelerator:"<Control>k"} is sent as {accelerator:"<Control>k",
    // host:"shortcut"}.
    hooks.send_host_event = [](const std::string& name, const json& fields) {
      json notification = fields;
      notification["host"] = name;
      host::send_host_event(notification);
    };
    // Blocks the calling thread until the control service replies, which is why the note-scheme
    // handler calls it on a worker thread. It returns nullopt when no control is registered or the
    // reply is not ok.
    hooks.request_control = [](const std::string& channel, const json& payload) -> std::optional<json> {
      host::Control* control = host::registered_control();
      if (!control) return std::nullopt;
      host::Reply reply = control->request_sync("host", channel, payload);
      if (!reply.ok) return std::nullopt;
      return reply.value;
    };
    hooks.window_for_label = [](const std::string& label) { return platform::gtk::gtk_window_for(label); };
    return hooks;
  }());
  return services;
}

void register_service_methods(host::NativeTable& table) {
  DesktopServices& s = host_services();
  table.add_windows("dialog.open", [&s](const host::NativeCall& c) { return to_native(s.dialog_open(c.args, owner_of(c))); });
  table.add_windows("dialog.save", [&s](const host::NativeCall& c) { return to_native(s.dialog_save(c.args, owner_of(c))); });
  table.add_windows("dialog.message",
                    [&s](const host::NativeCall& c) { return to_native(s.dialog_message(c.args, owner_of(c))); });
  table.add_windows("shell.copyText", [&s](const host::NativeCall& c) { return to_native(s.copy_text(c.args, owner_of(c))); });
  // Refuses a closed window before printing, since print_pdf blocks until the PDF is ready or its
  // timeout passes.
  table.add_windows("window.printPDF", [&s](const host::NativeCall& c) {
    if (!c.window_open) return host::NativeOutcome::failure(host::kWindowClosed);
    return to_native(s.print_pdf(c.args));
  });
  table.add("file.url", [&s](const host::NativeCall& c) { return to_native(s.file_url(c.args)); });
  table.add("shell.openExternal", [&s](const host::NativeCall& c) { return to_native(s.open_external(c.args)); });
  table.add("shell.openPath", [&s](const host::NativeCall& c) { return to_native(s.open_path(c.args)); });
  table.add("shell.showItem", [&s](const host::NativeCall& c) { return to_native(s.show_item(c.args)); });
  table.add("tray.set", [&s](const host::NativeCall& c) { return to_native(s.tray_set(c.args)); });
  table.add("shortcut.register", [&s](const host::NativeCall& c) { return to_native(s.shortcut_register(c.args)); });
  table.add("shortcut.unregister", [&s](const host::NativeCall& c) { return to_native(s.shortcut_unregister(c.args)); });
}

// A missing data folder is passed through as nullopt; otherwise the folder is wrapped as a
// filesystem path.
std::optional<std::string> main_window_import_script(const std::optional<std::string>& data_dir) {
  if (!data_dir) return legacy::legacy_import_script(std::nullopt);
  return legacy::legacy_import_script(std::filesystem::path(*data_dir));
}

}  // namespace murlex::services
