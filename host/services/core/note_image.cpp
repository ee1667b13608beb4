/*
 * Serves images for the note scheme by asking the control service for them. handle_note_image
 * parses the URL into a meeting id and a filename, sends them as the "host.note-image" payload
 * through the supplied request function, and turns the reply into a response. The response is 200
 * only when the reply names a known image type and carries base64 that decodes strictly; every
 * other outcome keeps the default 404.
 */
#include "note_image.h"

#include <array>

#include "base64_text.h"
#include "url_text.h"

namespace murlex::services {
namespace {

// A single name that stays inside the meeting's folder, however the control service reads it.
bool is_safe_component(std::string_view name) {
  // Both the raw text and its percent-decoded form are checked, so "%2E%2E" or "a%2Fb" is refused
  // even though the raw text holds no ".." or slash.
  for (const std::string& form : {std::string(name), percent_decode(name)}) {
    if (form.empty() || form == "." || form == "..") return false;
    // The set is built with an explicit length of 3 so that NUL belongs to it; a plain literal
    // would end at the NUL.
    if (form.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 4> kImageTypes = {"image/png", "image/gif", "image/jpeg",
                                                         "image/webp"};

}  // namespace

std::optional<NoteImageName> parse_note_image_url(std::string_view uri) {
  UrlParts parts;
  if (!split_url(uri, parts) || !parts.has_authority || parts.host.empty()) return std::nullopt;
  // All leading slashes are dropped, so "//m/f" reads the same as "/m/f".
  std::string_view path = parts.path.empty() ? std::string_view("/") : std::string_view(parts.path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);

  NoteImageName name;
  // In the localhost form the first segment is the meeting and the rest is the filename;
  // "localhost/m/a/b" gives the filename "a/b", which is refused below.
  if (parts.host == "localhost") {
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    name.meeting_id = std::string(path.substr(0, slash));
    name.filename = std::string(path.substr(slash + 1));
  } else {
    name.meeting_id = parts.host;
    name.filename = std::string(path);
  }
  if (name.meeting_id.empty() || name.filename.empty()) return std::nullopt;
  if (name.filename.find('/') != std::string::npos) return std::nullopt;
  if (!is_safe_component(name.meeting_id) || !is_safe_component(name.filename)) return std::nullopt;
  return name;
}

nlohmann::json note_image_payload(const NoteImageName& name) {
  return {{"filename", name.filename}, {"meeting_id", name.meeting_id}};
}

NoteImageResponse note_image_response(const std::optional<nlohmann::json>& result) {
  NoteImageResponse none;
  if (!result || !result->is_object()) return none;
  auto type = result->find("type");
  if (type == result->end() || !type->is_string()) return none;
  const std::string& t = type->get_ref<const std::string&>();
  bool known = false;
  // The type must equal one of the four names exactly and in this case, so "image/PNG" or
  // "image/svg+xml" gives 404.
  for (auto k : kImageTypes) known = known || t == k;
  if (!known) return none;
  auto b64 = result->find("base64");
  if (b64 == result->end() || !b64->is_string()) return none;
  auto bytes = base64_decode_strict(b64->get_ref<const std::string&>());
  if (!bytes) return none;
  return {200, t, std::move(*bytes)};
}

NoteImageResponse handle_note_image(std::string_view uri, const ControlRequestFn& request_control) {
  auto name = parse_note_image_url(uri);
  if (!name) return {};
  std::optional<nlohmann::json> result;
  try {
    result = request_control("host.note-image", note_image_payload(*name));
  } catch (...) {
    return {};  // a service that has gone away is just a broken image
  }
  return note_image_response(result);
}

}  // namespace murlex::services
