// The engine's single thread: read one request line, answer it, repeat until the end of input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch.h"
#include "protocol_writer.h"

namespace murlex::engine {

inline constexpr size_t kMaxRequestLineBytes = 33554432;  // 32 MiB

// Splits a descriptor into lines at byte 10. A line keeps at most `max_bytes` bytes; the rest up to
// the line feed is dropped and the line is marked too large, so the next line starts cleanly.
class LineReader {
 public:
  explicit LineReader(int fd, size_t max_bytes = kMaxRequestLineBytes);

  // Fills `line` with the next line (without its line feed). Returns false at the end of input
  // when nothing is left; an unfinished last line that is non-empty or too large is still returned.
  // A read error counts as the end of input.
  bool next(std::string& line, bool& too_large);

 private:
  bool fill();

  int fd_;
  size_t max_bytes_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
};

// Where the text of the top-level "payload" object's "pcm" member lies in a request line, when the
// line holds it plainly: exactly one "payload" key at the top, exactly one "pcm" key in it, no
// escaped key at either level, and a value of base64 characters only (no escapes). Otherwise
// nullopt. The scan follows strings and nesting only; the JSON library still checks the rest.
struct PcmMemberText {
  size_t begin, end;  // the characters between the quotes
};
std::optional<PcmMemberText> find_pcm_member(std::string_view line);

struct NestedTooDeeply {};

// The request line as one JSON value (strict; a plain "pcm" member is copied in as one piece). Throws
// the JSON library's exception, or NestedTooDeeply beyond 1000 levels of arrays and objects.
Json parse_request(std::string_view line);

// Answers one line: envelope checks, dispatch, exactly one reply (after any events). A line whose
// value nests more than 1000 arrays/objects deep is refused like an unparsable one (id null) with
// "Inference command nested too deeply".
void handle_request_line(std::string_view line, bool too_large, const HandlerTable& table,
                         ProtocolWriter& writer);

// Serves requests until the end of input, then releases the engine state. Returns the exit code.
int run_request_loop(int input_fd, HandlerTable& table, ProtocolWriter& writer);

}  // namespace murlex::engine
