/*
 * Reads typed members out of a native request's args. arg is the one lookup that every other
 * reader goes through. Each typed reader answers nothing when the member's JSON type differs, so a
 * member that is present but of the wrong type behaves as absent.
 */
#include "native_args.h"

namespace murlex::host {

const json& arg(const json& args, const char* name) {
  // A shared static null, so the reference returned stays valid after the call whatever args was.
  static const json null_value;
  if (!args.is_object()) return null_value;
  auto it = args.find(name);
  return it == args.end() ? null_value : *it;
}

std::optional<double> number_arg(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_number()) return std::nullopt;
  // Any JSON number, integer or not, is read as a double.
  return v.get<double>();
}

std::optional<bool> boolean_arg(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::string> string_arg(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::variant<std::string, std::string> required_arg(const json& args, const char* name) {
  // Both alternatives are std::string, so only the index tells a value (0) from the error (1);
  // in_place_index is what sets it.
  if (auto s = string_arg(args, name)) return std::variant<std::string, std::string>(std::in_place_index<0>, *s);
  return std::variant<std::string, std::string>(std::in_place_index<1>, kMissingArgument);
}

std::optional<bool> bool_arg(const json& flag, const json& args) {
  // Example: flag true wins over args {"value":false}; a null flag falls back to "value".
  if (flag.is_boolean()) return flag.get<bool>();
  return boolean_arg(args, "value");
}

std::string target_label(const json& args) {
  // A "label" of another type, such as 3, also gives "main".
  if (auto s = string_arg(args, "label")) return *s;
  return "main";
}

}  // namespace murlex::host
