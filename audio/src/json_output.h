#pragma once
// The agent's only way onto standard output: one compact JSON value per line.
#include <nlohmann/json.hpp>
#include <string>

namespace murlex::audio {

// Compact text, raw UTF-8, keys in byte order (nlohmann's map); throws the JSON library's
// type_error on text that is not valid UTF-8.
std::string json_line_text(const nlohmann::json& value);

// Writes the line and a line feed to standard output and flushes. False when standard output
// is in a failed state afterwards.
bool print_json_line(const nlohmann::json& value);

nlohmann::json error_message(const std::string& text);

// The run's last line, {"message": text, "type": "error"}. Never throws: a text that is not valid
// UTF-8 (a parse error quotes the raw input) is written with U+FFFD in place of the bad bytes, so
// the caller always gets its one error line. False when standard output failed.
bool print_error_line(const std::string& text) noexcept;

}  // namespace murlex::audio
