/*
 * Locates the control service's resources beside the host program and builds its command line.
 * resolve_resources decides whether the packaged layout exists. resolve_control_path then uses the
 * packaged file or falls back to an environment variable, and control_command_line appends the
 * permitted host arguments to the program and script.
 */
#include "control_launch.h"

#include <sys/stat.h>

namespace murlex::host {

namespace {
bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

ResourceLayout resolve_resources(const std::string& base) {
  ResourceLayout layout;
  std::string root = base;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  layout.resources_dir = is_file(root + "/resources/control/control.cjs") ? root + "/resources" : root;
  layout.packaged = is_file(layout.resources_dir + "/control/control.cjs");
  return layout;
}

std::variant<std::string, std::string> resolve_control_path(const ResourceLayout& layout,
                                                            const char* variable, const char* file,
                                                            const GetEnv& env) {
  // Both alternatives are std::string, so in_place_index picks index 0 for a path and 1 for an
  // error, which is the index is_error tests.
  if (layout.packaged) return std::variant<std::string, std::string>(std::in_place_index<0>, layout.resources_dir + "/control/" + file);
  if (auto value = env(variable)) return std::variant<std::string, std::string>(std::in_place_index<0>, *value);
  return std::variant<std::string, std::string>(std::in_place_index<1>, std::string("Missing ") + variable);
}

std::vector<std::string> forwarded_arguments(const std::vector<std::string>& host_args) {
  std::vector<std::string> out;
  for (const auto& a : host_args)
    if (a == "--background" || a == "--reset-onboarding") out.push_back(a);
  return out;
}

std::vector<std::string> control_command_line(const std::string& program, const std::string& script,
                                              const std::vector<std::string>& host_args) {
  std::vector<std::string> cmd{program, script};
  for (auto& a : forwarded_arguments(host_args)) cmd.push_back(std::move(a));
  return cmd;
}

}  // namespace murlex::host
