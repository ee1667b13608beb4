// The one place where native methods are registered.
//
// To add methods: write them next to the code they drive (for example host/services/linux/), as
// functions host::NativeOutcome fn(const host::NativeCall& call), collect them in one
// `void register_<group>_methods(host::NativeTable&)` declared in a header of your folder, and
// call it below. Use table.add() for the general table and table.add_windows() for the names the
// general table hands to the windows table ("dialog.open", "dialog.save", "dialog.message",
// "shell.copyText", "window.printPDF"; see host/core/native_table.h). A call carries the target
// label, whether that window was open, the arguments and the WindowShell; the toolkit window of a
// label is platform::gtk::gtk_window_for(label) on the event-loop thread (gtk_shell.h), and
// platform::gtk::run_on_main() gets you there (main_thread.h). Methods run on the native worker,
// one at a time; "update." methods never come here.
#include "native_registry.h"

namespace murlex::platform::gtk {

void register_native_methods(host::NativeTable& table) {
  host::register_window_methods(table);  // window.*, screen.workArea, app.quit, app.relaunch
}

}  // namespace murlex::platform::gtk
