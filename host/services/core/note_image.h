#pragma once
// The "murlex-note" scheme: which image a URL names, and what a control reply turns into.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace murlex::services {

struct NoteImageName {
  std::string meeting_id;
  std::string filename;
};

// Reads murlex-note://localhost/<meeting>/<file> or murlex-note://<meeting>/<file>. Names are passed
// on exactly as written (no percent-decoding); nullopt means the answer is 404 without asking.
// Names that could leave the meeting's folder ("." or "..", a separator, also when written with
// percent escapes) are refused here rather than handed to the control service.
std::optional<NoteImageName> parse_note_image_url(std::string_view uri);

// Payload of the "host.note-image" control request.
nlohmann::json note_image_payload(const NoteImageName& name);

struct NoteImageResponse {
  int status = 404;
  std::string content_type;  // empty on 404
  std::string body;          // the decoded image bytes; empty on 404
};

// The control reply's "result" (nullopt when the reply was an error or the service is gone).
NoteImageResponse note_image_response(const std::optional<nlohmann::json>& result);

// Asks the control service for "host.note-image" and waits; nullopt for an error reply or a service
// that has gone away.
using ControlRequestFn =
    std::function<std::optional<nlohmann::json>(const std::string& channel, const nlohmann::json& payload)>;

// The whole handler: URL in, response out. The request function is called only for a valid URL.
NoteImageResponse handle_note_image(std::string_view uri, const ControlRequestFn& request_control);

}  // namespace murlex::services
