#pragma once
// Where the control service's program and script come from, and what it is started with.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lifecycle.h"

namespace murlex::host {

struct ResourceLayout {
  std::string resources_dir;
  bool packaged = false;  // resources/control/control.cjs exists
};

// base = the folder of the host program. "resources" below it when it holds
// resources/control/control.cjs, else base itself; packaged when control/control.cjs is there.
ResourceLayout resolve_resources(const std::string& base);

// Packaged: <resources>/control/<file>. Otherwise the variable's value unchanged, or the error
// "Missing <variable>".
std::variant<std::string, std::string> resolve_control_path(const ResourceLayout& layout,
                                                            const char* variable,
                                                            const char* file,
                                                            const GetEnv& env = process_env);
inline bool is_error(const std::variant<std::string, std::string>& v) { return v.index() == 1; }

// This platform's program name inside a packaged "control" folder.
inline constexpr const char* kPackagedNode = "node";
inline constexpr const char* kPackagedScript = "control.cjs";

// The host's arguments that are passed on: every "--background" and "--reset-onboarding", in order.
std::vector<std::string> forwarded_arguments(const std::vector<std::string>& host_args);

// The service's command line: program, script, forwarded arguments.
std::vector<std::string> control_command_line(const std::string& program, const std::string& script,
                                              const std::vector<std::string>& host_args);

}  // namespace murlex::host
