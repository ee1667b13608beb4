#pragma once
// Argument readers shared by every native method: a member that is absent reads like null; a
// member of the wrong type counts as missing.
#include <optional>
#include <string>
#include <variant>

#include "json_line.h"

namespace murlex::host {

// The member of "args" (null when "args" is not an object or has no such member).
const json& arg(const json& args, const char* name);
std::optional<double> number_arg(const json& args, const char* name);
std::optional<bool> boolean_arg(const json& args, const char* name);
std::optional<std::string> string_arg(const json& args, const char* name);

inline constexpr const char* kMissingArgument = "Missing argument";
// The string member, or the error "Missing argument".
std::variant<std::string, std::string> required_arg(const json& args, const char* name);

// The flag when it is a boolean, otherwise the boolean member "value" of args.
std::optional<bool> bool_arg(const json& flag, const json& args);

// "args"."label" when it is a string, otherwise "main".
std::string target_label(const json& args);

}  // namespace murlex::host
