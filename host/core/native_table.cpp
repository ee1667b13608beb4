/*
 * Routes one native request to a registered method. run checks the request's method and args,
 * works out the target label and whether that window exists, then hands windows-table names (and
 * the capsule's setBounds) to run_windows and everything else to the general map. Both paths build
 * a NativeCall whose references point at the request, at locals of run or at statics, so a method
 * must not keep the call after it returns.
 */
#include "native_table.h"

#include "native_args.h"

namespace murlex::host {

bool is_windows_table_name(const std::string& m) {
  return m == "dialog.open" || m == "dialog.save" || m == "dialog.message" ||
         m == "shell.copyText" || m == "window.printPDF" || m == "shell.share";
}

// operator[] replaces an earlier method of the same name.
void NativeTable::add(const std::string& name, NativeMethod method) { general_[name] = std::move(method); }

void NativeTable::add_windows(const std::string& name, NativeMethod method) {
  windows_[name] = std::move(method);
}

NativeOutcome NativeTable::run(const json& request, platform::WindowShell& shell) const {
  // A non-object request and a missing or non-string "method" give the same error.
  if (!request.is_object()) return NativeOutcome::failure(kMissingNativeMethod);
  auto m = request.find("method");
  if (m == request.end() || !m->is_string()) return NativeOutcome::failure(kMissingNativeMethod);
  const std::string& method = m->get_ref<const std::string&>();
  static const json null_args;
  auto a = request.find("args");
  // A non-object "args" becomes null, so the label then falls back to "main".
  const json& args = (a != request.end() && a->is_object()) ? *a : null_args;
  const std::string label = target_label(args);
  // Looked up once, before dispatch; window_open reports this moment, not the moment the method
  // runs.
  const bool open = shell.has_window(label);

  if (is_windows_table_name(method)) {
    // When the window is not open, the label is dropped, so run_windows passes an empty label with
    // window_open false.
    return run_windows(method, args, open ? std::optional<std::string>(label) : std::nullopt, shell);
  }
  // Only this label takes this route; setBounds for any other label goes to the general table.
  if (method == "window.setBounds" && label == "recording-capsule") {
    // The capsule is placed in physical pixels; see the windows table's "window.setBounds".
    return run_windows(method, args, open ? std::optional<std::string>(label) : std::nullopt, shell);
  }
  auto it = general_.find(method);
  // Example: "foo.bar" answers "Unsupported native operation: foo.bar".
  if (it == general_.end()) return NativeOutcome::failure(kUnsupportedNative + method);
  NativeCall call{method, args, label, open, shell};
  return it->second(call);
}

NativeOutcome NativeTable::run_windows(const std::string& method, const json& args,
                                       const std::optional<std::string>& label,
                                       platform::WindowShell& shell) const {
  auto it = windows_.find(method);
  if (it == windows_.end()) return NativeOutcome::failure(kUnsupportedWindows + method);
  static const std::string no_label;
  // The static empty label keeps the reference in the call valid when there is no label.
  NativeCall call{method, args, label ? *label : no_label, label.has_value(), shell};
  return it->second(call);
}

}  // namespace murlex::host
