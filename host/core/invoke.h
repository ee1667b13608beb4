#pragma once
// desktop_invoke: the pages' one way to the control service, gated by a fixed allow-list per
// window label, with a guard on the one channel that names a file; and confirm_preferences.
#include <optional>
#include <string>
#include <string_view>

#include "control.h"

namespace murlex::host {

inline constexpr const char* kInvalidWindowCommand = "Invalid window command";
inline constexpr const char* kSelectAudioFirst = "Select or drop an audio file first";

// The allow-list, reserved channels included ("host." prefix, "meeting.audio").
bool channel_allowed(std::string_view label, std::string_view channel);

// Equal as file-system paths, component by component ("/" separates; repeated separators and a
// trailing one make no difference; "." and ".." are compared as they are).
bool same_path(std::string_view a, std::string_view b);

// The audio-path guard for a "meeting.select-audio" payload: true when the request may go on
// (payload without a "path", or a path equal to the pending one, which is then taken).
bool take_matching_audio_path(Control& control, const json& payload);

// Stores a dropped file as the pending audio path, replacing an older one.
void set_pending_audio_path(Control& control, std::string path);

// The whole command: refuses (done is called at once with a failure) or forwards with the label.
void desktop_invoke(Control& control, const std::string& label, const std::string& channel,
                    const json& payload, ReplyCallback done);
// The same with the payload as JSON text in the control framing's form (JsonMember::canonical),
// which goes into the request line unchanged.
void desktop_invoke_text(Control& control, std::string_view label, std::string_view channel,
                         std::string_view payload_text, ReplyCallback done);

// A page's call as the shell receives it: the JSON text {"cmd": name, "args": {...}}; for
// "desktop_invoke" the arguments are {"channel", "payload"}.
struct PageCall {
  std::string cmd;                     // "" when missing or not a string (or the text is no object)
  std::optional<std::string> channel;  // "args"."channel" when it is a string
  std::string payload = "null";        // "args"."payload" as JSON text in the control framing's form
};
PageCall read_page_call(std::string_view text);

// The reply text a page receives: JSON `text` with every character beyond ASCII written as a \uXXXX
// escape (a surrogate pair above U+FFFF; U+FFFD for bytes that are not UTF-8). Such characters only
// occur inside JSON strings, so the value read back is the same; the page's script engine keeps an
// all-ASCII text at one byte a character, where a single other character makes the whole reply (a
// page of the library: hundreds of kilobytes) two bytes a character, and so every string parsed
// from it.
std::string ascii_json_text(std::string_view text);

// confirm_preferences: for "main" only, creates the empty marker "webkit-preferences-imported" in
// the data directory when missing. Errors are ignored.
void confirm_preferences(const std::string& label, const std::optional<std::string>& data_dir);

}  // namespace murlex::host
