/*
 * Turns the control service's global-shortcut accelerators into X11 binding text and checks them
 * against the table of held shortcuts. rewrite_accelerator maps the cross-platform modifier names
 * first. binding_for_accelerator then splits the text on '+', reads modifiers before exactly one
 * key, and builds the binding with the modifiers in a fixed order. ShortcutTable keys its map by
 * that binding, so two spellings of one shortcut collide. Every parse failure gives the same error
 * text, which names the input.
 */
#include "accelerator.h"

#include <vector>

#include "url_text.h"

namespace murlex::services {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Searching resumes after the inserted text, so a replacement that itself contains `from` is
    // not matched again.
    pos += to.size();
  }
}

// Bit flags, so a repeated modifier such as "Ctrl+Control" is simply ORed in again and is not an
// error.
enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

// Expects text that is already lowercase; the caller lowers it.
std::optional<unsigned> modifier_of(const std::string& lower) {
  if (lower == "shift") return kShift;
  if (lower == "control" || lower == "ctrl") return kControl;
  if (lower == "alt" || lower == "option") return kAlt;
  if (lower == "super" || lower == "meta" || lower == "cmd") return kSuper;
  return std::nullopt;
}

// Key names of the accelerator grammar to X keysym names.
std::optional<std::string> keysym_of(const std::string& key) {
  // A single character: an uppercase letter becomes the lowercase keysym ("R" gives "r"), and
  // punctuation goes through the table below.
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return key;
    static const std::pair<char, const char*> kPunct[] = {
        {'-', "minus"}, {'=', "equal"}, {',', "comma"}, {'.', "period"}, {'/', "slash"},
        {';', "semicolon"}, {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"},
        {'\\', "backslash"}, {'`', "grave"}};
    for (auto& [ch, name] : kPunct)
      if (c == ch) return std::string(name);
    return std::nullopt;
  }
  std::string lower = ascii_lower(key);
  // Function keys: "F12" has only digits, n = 12 and length 3, so it gives "F12". "F25" and "F012"
  // fail here, find no entry in the named table, and end as nullopt.
  if (lower.size() >= 2 && lower[0] == 'f') {
    int n = 0;
    bool digits = true;
    for (size_t i = 1; i < lower.size(); ++i) {
      if (lower[i] < '0' || lower[i] > '9') digits = false;
      else n = n * 10 + (lower[i] - '0');
    }
    if (digits && lower.size() <= 3 && n >= 1 && n <= 24) return std::string("F").append(std::to_string(n));
  }
  // "Digit5" gives "5" and "KeyQ" gives "q", because the text was lowered first.
  if (lower.rfind("digit", 0) == 0 && lower.size() == 6 && lower[5] >= '0' && lower[5] <= '9')
    return std::string(1, lower[5]);
  if (lower.rfind("key", 0) == 0 && lower.size() == 4 && lower[3] >= 'a' && lower[3] <= 'z')
    return std::string(1, lower[3]);
  static const std::pair<const char*, const char*> kNamed[] = {
      {"space", "space"},         {"tab", "Tab"},           {"enter", "Return"},
      {"return", "Return"},       {"escape", "Escape"},     {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},     {"del", "Delete"},
      {"insert", "Insert"},       {"home", "Home"},         {"end", "End"},
      {"pageup", "Page_Up"},      {"pagedown", "Page_Down"}, {"up", "Up"},
      {"down", "Down"},           {"left", "Left"},         {"right", "Right"},
      {"arrowup", "Up"},          {"arrowdown", "Down"},    {"arrowleft", "Left"},
      {"arrowright", "Right"},    {"plus", "plus"},         {"minus", "minus"},
      {"printscreen", "Print"},   {"pause", "Pause"},       {"capslock", "Caps_Lock"},
      {"numlock", "Num_Lock"},    {"scrolllock", "Scroll_Lock"}};
  for (auto& [name, sym] : kNamed)
    if (lower == name) return std::string(sym);
  return std::nullopt;
}

}  // namespace

std::string rewrite_accelerator(std::string_view accelerator) {
  std::string s(accelerator);
  // The long form is replaced first; otherwise the "Command" rule would turn "CommandOrControl"
  // into "SuperOrControl".
  replace_all(s, "CommandOrControl", "Control");
  replace_all(s, "CmdOrCtrl", "Control");
  replace_all(s, "Command", "Super");
  return s;
}

TextOutcome binding_for_accelerator(std::string_view rewritten) {
  const std::string bad = "Invalid accelerator: " + std::string(rewritten);
  std::vector<std::string> tokens;
  size_t start = 0;
  std::string text(rewritten);
  while (true) {
    size_t plus = text.find('+', start);
    // "Control++" ends with the key "+" itself.
    if (plus != std::string::npos && plus == start && plus + 1 == text.size() && !tokens.empty()) {
      tokens.push_back("plus");
      break;
    }
    // "Control+R" gives the tokens "Control" and "R". A trailing '+' that is not the key, or "++"
    // in the middle, leaves an empty token, which is rejected below.
    tokens.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  unsigned mods = 0;
  std::optional<std::string> key;
  for (auto& raw : tokens) {
    std::string_view t = raw;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // A token that is empty after trimming spaces is rejected, which covers "Control+" and
    // "Control+ +".
    if (t.empty()) return TextOutcome::error(bad);
    if (auto m = modifier_of(ascii_lower(t))) {
      if (key) return TextOutcome::error(bad);  // modifiers come before the key
      mods |= *m;
      continue;
    }
    if (key) return TextOutcome::error(bad);  // a second key
    key = keysym_of(std::string(t));
    if (!key) return TextOutcome::error(bad);
  }
  // Modifiers alone, such as "Control+Shift", have no key.
  if (!key) return TextOutcome::error(bad);
  std::string binding;
  // The order is always Control, Alt, Shift, Super, whatever order the input used.
  if (mods & kControl) binding += "<Control>";
  if (mods & kAlt) binding += "<Alt>";
  if (mods & kShift) binding += "<Shift>";
  if (mods & kSuper) binding += "<Super>";
  return TextOutcome::value(binding + *key);
}

TextOutcome ShortcutTable::check_new(std::string_view accelerator) const {
  TextOutcome b = binding_for_accelerator(rewrite_accelerator(accelerator));
  if (!b.ok) return b;
  // The error quotes the accelerator as the caller wrote it, not the rewritten text.
  if (holds(b.text)) return TextOutcome::error("Shortcut already registered: " + std::string(accelerator));
  return b;
}

TextOutcome ShortcutTable::binding_of(std::string_view accelerator) const {
  return binding_for_accelerator(rewrite_accelerator(accelerator));
}

// Gives back the accelerator text the binding was registered with, or nullopt when the binding is
// not held.
std::optional<std::string> ShortcutTable::accelerator_for(const std::string& binding) const {
  auto it = held_.find(binding);
  if (it == held_.end()) return std::nullopt;
  return it->second;
}

}  // namespace murlex::services
