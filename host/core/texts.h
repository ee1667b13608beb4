#pragma once
// The host's own words: every text the host itself shows (dialogs, file choosers, the right-click
// menu) comes from one table, host/core/texts.json, in the eight interface languages of the pages.
// The host speaks the interface language it was last told (native method "app.setLocale"), which
// it keeps in the data directory so that the next start speaks it from the first moment; before
// it has ever been told, the system's language (LC_ALL, LC_MESSAGES, LANG) when it is one of the
// eight, else English.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lifecycle.h"

namespace murlex::host {

class NativeTable;

// The interface languages, in the pages' order.
const std::vector<std::string>& interface_locales();

// "zh", "zh-CN", "zh_CN.UTF-8", "EN" ... -> one of the eight codes; "" when none of them.
std::string normalize_locale(std::string_view tag);

// The system's language, else "en".
std::string system_locale(const GetEnv& env = process_env);

// The language the host speaks now ("en" until set).
std::string interface_locale();
void set_interface_locale(const std::string& code);  // a code of interface_locales()

// The text of `key` in the language the host speaks now, or in `locale`; English when the table
// lacks that language, the key itself when the table lacks the key.
std::string ui_text(std::string_view key);
std::string ui_text(std::string_view key, std::string_view locale);

// The stored language: the file "interface-locale" in the data directory.
inline constexpr const char* kLocaleFile = "interface-locale";
std::optional<std::string> read_stored_locale(const std::string& data_dir);
// Writes it (whole or not at all); the error text on failure.
std::optional<std::string> store_locale(const std::string& data_dir, const std::string& code);

// At start: the stored language when there is one, else the system's (then stored); and that is
// now spoken.
std::string load_interface_locale(const std::optional<std::string>& data_dir, const GetEnv& env = process_env);

// "app.setLocale" {"locale": code}: speak that language from now on and keep it for the next start.
// Answers the code; "Missing argument", "Unsupported locale: <text>", or the storing error.
void register_locale_method(NativeTable& table, std::optional<std::string> data_dir);

}  // namespace murlex::host
