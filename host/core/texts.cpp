#include "texts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "native_args.h"
#include "native_table.h"

namespace murlex::host {
namespace {

struct TextEntry {
  const char* key;
  const char* locale;
  const char* text;
};

// Generated from texts.json at configure time (host/core/CMakeLists.txt).
constexpr TextEntry kTexts[] = {
#include "texts_table.inc"
};

std::mutex g_locale_mutex;
std::string g_locale = "en";

const char* find_text(std::string_view key, std::string_view locale) {
  for (const auto& e : kTexts)
    if (key == e.key && locale == e.locale) return e.text;
  return nullptr;
}

}  // namespace

const std::vector<std::string>& interface_locales() {
  static const std::vector<std::string> codes{"zh", "en", "es", "ja", "ko", "fr", "de", "ru"};
  return codes;
}

std::string normalize_locale(std::string_view tag) {
  std::string primary;
  for (char c : tag) {
    if (c == '-' || c == '_' || c == '.' || c == '@') break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return "";
    primary += c;
  }
  for (const auto& code : interface_locales())
    if (primary == code) return code;
  return "";
}

std::string system_locale(const GetEnv& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (!value || value->empty()) continue;
    std::string code = normalize_locale(*value);
    return code.empty() ? "en" : code;  // the first one set decides, as for the C library
  }
  return "en";
}

std::string interface_locale() {
  std::lock_guard lock(g_locale_mutex);
  return g_locale;
}

void set_interface_locale(const std::string& code) {
  std::string known = normalize_locale(code);
  std::lock_guard lock(g_locale_mutex);
  g_locale = known.empty() ? "en" : known;
}

std::string ui_text(std::string_view key) { return ui_text(key, interface_locale()); }

std::string ui_text(std::string_view key, std::string_view locale) {
  if (const char* text = find_text(key, locale)) return text;
  if (const char* text = find_text(key, "en")) return text;
  return std::string(key);
}

std::optional<std::string> read_stored_locale(const std::string& data_dir) {
  FILE* f = std::fopen((data_dir + "/" + kLocaleFile).c_str(), "rb");
  if (!f) return std::nullopt;
  char buf[64];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string_view text(buf, n);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string code = normalize_locale(text);
  if (code.empty() || code != text) return std::nullopt;  // anything but one code is not ours
  return code;
}

std::optional<std::string> store_locale(const std::string& data_dir, const std::string& code) {
  const std::string target = data_dir + "/" + kLocaleFile;
  const std::string temp = target + ".tmp";
  const std::string text = code + "\n";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
    if (written) saved = errno;
    ::unlink(temp.c_str());
    return std::string(std::strerror(saved ? saved : EIO));
  }
  return std::nullopt;
}

std::string load_interface_locale(const std::optional<std::string>& data_dir, const GetEnv& env) {
  std::optional<std::string> stored = data_dir ? read_stored_locale(*data_dir) : std::nullopt;
  std::string code = stored ? *stored : system_locale(env);
  set_interface_locale(code);
  // Kept from the first start on: the service tells the host only a language that differs from the
  // one it speaks, and the command-line program and agents read the file when no Murlex answers.
  // A file that holds anything but one code is replaced. Failing to write it changes nothing here.
  if (data_dir && !stored) store_locale(*data_dir, code);
  return code;
}

void register_locale_method(NativeTable& table, std::optional<std::string> data_dir) {
  table.add("app.setLocale", [data_dir](const NativeCall& c) {
    auto given = required_arg(c.args, "locale");
    if (given.index() == 1) return NativeOutcome::failure(std::get<1>(given));
    std::string code = normalize_locale(std::get<0>(given));
    if (code.empty() || code.size() != std::get<0>(given).size())
      return NativeOutcome::failure("Unsupported locale: " + std::get<0>(given));
    set_interface_locale(code);
    // Written only when it differs from what is kept: the service tells the host on every start.
    if (data_dir && read_stored_locale(*data_dir) != code)
      if (auto err = store_locale(*data_dir, code)) return NativeOutcome::failure("Cannot keep the interface language: " + *err);
    return NativeOutcome::success(json(code));
  });
}

}  // namespace murlex::host
