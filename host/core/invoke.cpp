/*
 * Gates page calls to the control service with a fixed allow-list per window label. For the
 * audio-selection channel it also checks that the payload's path matches the path pending in
 * Control, under its mutex, before the payload text goes out with the label. Page call texts are
 * read by the member scan first, and the full parser takes over when names carry escapes or the
 * scan and parser disagree. Reply texts for pages are rewritten as pure ASCII.
 */
#include "invoke.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "json_scan.h"

namespace murlex::host {

namespace {
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Splits a path into its non-empty pieces, with a leading "/" kept as its own piece so "/a" and
// "a" differ; e.g. "//a//b/" gives ["/", "a", "b"].
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  const bool absolute = !p.empty() && p[0] == '/';
  if (absolute) out.emplace_back("/");
  while (i < p.size()) {
    auto j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}
}  // namespace

bool channel_allowed(std::string_view label, std::string_view channel) {
  // Reserved channels are refused before any label check, so even "main" cannot reach them.
  if (starts_with(channel, "host.") || channel == "meeting.audio") return false;
  if (label == "main") return true;
  if (label == "meeting-prompt") return channel == "desktop.meeting-prompt";
  if (label == "floating-caption")
    return channel == "floating-caption.move" || channel == "floating-caption.set-always-on-top" ||
           channel == "floating-caption.close";
  if (label == "recording-capsule")
    return channel == "desktop.state" || channel == "desktop.move" || channel == "desktop.show" ||
           channel == "desktop.expand" || channel == "desktop.action" ||
           channel == "meeting.note-image.save";
  return false;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool take_matching_audio_path(Control& control, const json& payload) {
  // A payload that is not an object, or has no "path" member, is let through without touching the
  // pending path.
  if (!payload.is_object()) return true;
  auto it = payload.find("path");
  if (it == payload.end()) return true;
  std::lock_guard lock(control.audio_mutex);
  // Only an exact path match consumes the pending path, so one dropped file allows one selection;
  // a non-string path or no pending path refuses.
  if (it->is_string() && control.pending_audio_path &&
      same_path(it->get_ref<const std::string&>(), *control.pending_audio_path)) {
    control.pending_audio_path.reset();
    return true;
  }
  return false;
}

void set_pending_audio_path(Control& control, std::string path) {
  std::lock_guard lock(control.audio_mutex);
  control.pending_audio_path = std::move(path);
}

void desktop_invoke(Control& control, const std::string& label, const std::string& channel,
                    const json& payload, ReplyCallback done) {
  // Serialised compactly, with invalid UTF-8 in strings replaced rather than thrown on.
  desktop_invoke_text(control, label, channel, payload.dump(-1, ' ', false, json::error_handler_t::replace),
                      std::move(done));
}

void desktop_invoke_text(Control& control, std::string_view label, std::string_view channel,
                         std::string_view payload_text, ReplyCallback done) {
  if (!channel_allowed(label, channel)) {
    done(Reply{false, json(kInvalidWindowCommand)});
    return;
  }
  // The one channel whose payload the host reads; a payload that is not an object passes.
  if (channel == "meeting.select-audio" &&
      !take_matching_audio_path(control, json::parse(payload_text, nullptr, false))) {
    done(Reply{false, json(kSelectAudioFirst)});
    return;
  }
  control.request_text(label, channel, payload_text, std::move(done));
}

namespace {

std::string framed(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// The parser's reading, for texts whose member names carry escapes.
PageCall read_page_call_parsed(std::string_view text) {
  PageCall call;
  // Exceptions are off here, so text that does not parse just yields a default PageCall (empty
  // cmd, "null" payload).
  json msg = json::parse(text, nullptr, false);
  if (!msg.is_object()) return call;
  auto cmd = msg.find("cmd");
  if (cmd != msg.end() && cmd->is_string()) call.cmd = cmd->get<std::string>();
  auto args = msg.find("args");
  if (args == msg.end() || !args->is_object()) return call;
  auto channel = args->find("channel");
  if (channel != args->end() && channel->is_string()) call.channel = channel->get<std::string>();
  auto payload = args->find("payload");
  // The payload is written out again so its member order and number forms match the framing,
  // whatever the page wrote.
  if (payload != args->end()) call.payload = framed(*payload);
  return call;
}

// A string member's value, decoded only when it carries escapes.
std::optional<std::string> string_value(const JsonMember* m) {
  // Non-strings give nullopt; an escaped string is decoded by the parser, whose exceptions are
  // caught in read_page_call.
  if (!m || m->value.empty() || m->value.front() != '"') return std::nullopt;
  if (auto plain = plain_string(m->value)) return std::string(*plain);
  return json::parse(m->value).get<std::string>();
}

bool plain_names(const std::vector<JsonMember>& members) {
  for (const auto& m : members)
    if (!m.plain_name) return false;
  return true;
}

// The scan's reading; nullopt when a member name carries escapes (the parser then decides).
std::optional<PageCall> read_page_call_scanned(const std::vector<JsonMember>& members) {
  // Member lookup compares raw names, so an escaped spelling of "cmd" would not match; any escaped
  // name hands the decision to the parser.
  if (!plain_names(members)) return std::nullopt;
  PageCall call;
  if (auto cmd = string_value(find_member(members, "cmd"))) call.cmd = std::move(*cmd);
  const JsonMember* args = find_member(members, "args");
  // An "args" that is missing or not an object leaves channel unset and payload "null", as the
  // parser path does.
  auto inner = args ? scan_json_object(args->value) : std::nullopt;
  if (!inner) return call;
  if (!plain_names(*inner)) return std::nullopt;
  call.channel = string_value(find_member(*inner, "channel"));
  if (const JsonMember* payload = find_member(*inner, "payload"))
    call.payload = payload->canonical ? std::string(payload->value) : framed(json::parse(payload->value));
  return call;
}

}  // namespace

PageCall read_page_call(std::string_view text) {
  // The payload goes into the request line as the page wrote it whenever that is already the
  // framing's form; only otherwise (JSON.stringify keeps the page's member order, floats) is it
  // parsed and written out again.
  auto members = scan_json_object(text);
  // Text the scan rejects gives an empty call, without consulting the parser.
  if (!members) return PageCall{};
  try {
    if (auto call = read_page_call_scanned(*members)) return std::move(*call);
  } catch (const json::exception&) {
    // The scan accepted what the parser refuses: the parser decides.
  }
  return read_page_call_parsed(text);
}

std::string ascii_json_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + text.size() / 4);
  static const char kHex[] = "0123456789abcdef";
  auto escape = [&](unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One UTF-8 sequence: its length from the lead byte, then continuation bytes only; an
    // overlong form, a surrogate or a value past U+10FFFF is not UTF-8.
    const int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
    unsigned point = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      point = (point << 6) | (next & 0x3F);
    }
    if (valid && ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
                  (length == 4 && (point < 0x10000 || point > 0x10FFFF))))
      valid = false;
    if (!valid) {
      // An invalid sequence emits one U+FFFD and advances a single byte, so the next byte is
      // examined afresh as a possible lead.
      escape(0xFFFD);
      ++i;
      continue;
    }
    if (point >= 0x10000) {
      point -= 0x10000;
      escape(0xD800 + (point >> 10));
      escape(0xDC00 + (point & 0x3FF));
    } else {
      escape(point);
    }
    i += length;
  }
  return out;
}

void confirm_preferences(const std::string& label, const std::optional<std::string>& data_dir) {
  // Only the main window with a known data directory gets the marker; O_CREAT without O_TRUNC
  // leaves an existing file as it is.
  if (label != "main" || !data_dir) return;
  const std::string marker = *data_dir + "/webkit-preferences-imported";
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace murlex::host
