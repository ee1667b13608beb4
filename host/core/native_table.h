#pragma once
// The native method table: the control service's native requests ({"native","method","args"})
// are dispatched here by exact method name. Methods live with the code they drive; they are
// registered in one place (host/platform/linux/native_registry.cpp).
//
// Two tables, as callers see them: the general table, and the "windows" table that holds the
// dialogs, the clipboard, printing and the recording capsule's bounds. The general table hands
// exactly the names in kWindowsTableNames (and "window.setBounds" for "recording-capsule") to the
// windows table; a name handed over but not registered there answers
// "Unsupported Windows operation: <name>".
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "native_worker.h"
#include "platform/platform.h"

namespace murlex::host {

struct NativeCall {
  const std::string& method;
  const json& args;           // the request's "args" (null when absent or not an object)
  const std::string& label;   // target label: "args"."label" when a string, else "main"
  bool window_open;           // the target window existed when the request was taken
  platform::WindowShell& shell;
};

using NativeMethod = std::function<NativeOutcome(const NativeCall&)>;

inline constexpr const char* kMissingNativeMethod = "Missing native method";
inline constexpr const char* kUnsupportedNative = "Unsupported native operation: ";
inline constexpr const char* kUnsupportedWindows = "Unsupported Windows operation: ";
inline constexpr const char* kWindowClosed = "Window closed";

bool is_windows_table_name(const std::string& method);

class NativeTable {
 public:
  // Adds (or replaces) a method of the general table.
  void add(const std::string& name, NativeMethod method);
  // Adds (or replaces) a method of the windows table.
  void add_windows(const std::string& name, NativeMethod method);

  // run_native_method: the whole native request in, the outcome out.
  NativeOutcome run(const json& request, platform::WindowShell& shell) const;
  // run_windows_method: `label` none means no window (no owner).
  NativeOutcome run_windows(const std::string& method, const json& args,
                            const std::optional<std::string>& label,
                            platform::WindowShell& shell) const;

 private:
  std::map<std::string, NativeMethod> general_;
  std::map<std::string, NativeMethod> windows_;
};

// The window, screen and application methods of the general table, and the capsule's
// "window.setBounds" of the windows table.
void register_window_methods(NativeTable& table);

}  // namespace murlex::host
