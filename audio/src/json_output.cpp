/*
 * Writes each JSON value as one compact line on standard output and reports whether the write
 * succeeded. The strict encoder throws on invalid UTF-8, so print_error_line first re-encodes its
 * text with replacement characters and can always produce its line.
 */
#include "json_output.h"

#include <cstdio>

namespace murlex::audio {

std::string json_line_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

bool print_json_line(const nlohmann::json& value) {
    std::string text = json_line_text(value);
    text.push_back('\n');
    size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush result is checked first. Then a short write or the stream's error flag also yields
    // false.
    if (std::fflush(stdout) != 0) return false;
    return written == text.size() && !std::ferror(stdout);
}

nlohmann::json error_message(const std::string& text) {
    return nlohmann::json{{"message", text}, {"type", "error"}};
}

bool print_error_line(const std::string& text) noexcept {
    try {
        // Re-read through the lenient writer: invalid sequences become U+FFFD.
        const std::string clean = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Parsing the replaced dump back gives a std::string whose bad bytes are now U+FFFD, which
        // the strict writer accepts.
        return print_json_line(error_message(nlohmann::json::parse(clean).get<std::string>()));
    } catch (...) {
        return false;
    }
}

}  // namespace murlex::audio
