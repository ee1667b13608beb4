#pragma once
// Global-shortcut accelerators: the cross-platform names the control service uses, the binding
// syntax of the X11 shortcut library, and the table that refuses a second binding of one shortcut.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell_rules.h"

namespace murlex::services {

// "CommandOrControl" -> "Control", then "CmdOrCtrl" -> "Control", then "Command" -> "Super".
std::string rewrite_accelerator(std::string_view accelerator);

// Alt+Control+R -> "<Control><Alt>r": modifiers in a fixed order, so equal shortcuts written
// differently give the same text. The error text names the accelerator that cannot be read.
TextOutcome binding_for_accelerator(std::string_view rewritten);

// Which bindings are held and the accelerator text each was registered with.
class ShortcutTable {
 public:
  // The binding to grab, or an error when it cannot be parsed or is already held by this host.
  TextOutcome check_new(std::string_view accelerator) const;
  void add(const std::string& binding, const std::string& accelerator) { held_[binding] = accelerator; }
  // The binding held for this accelerator (parsed the same way), or an error when it cannot be parsed.
  TextOutcome binding_of(std::string_view accelerator) const;
  bool holds(const std::string& binding) const { return held_.count(binding) != 0; }
  void remove(const std::string& binding) { held_.erase(binding); }
  std::optional<std::string> accelerator_for(const std::string& binding) const;

 private:
  std::map<std::string, std::string> held_;
};

}  // namespace murlex::services
