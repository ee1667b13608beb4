#include "request_loop.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "payload_readers.h"

namespace murlex::engine {

namespace {

constexpr size_t kReadChunk = 1 << 16;

// The JSON library parses and frees values without recursion, but copies and writes them
// recursively: an "id" nested a hundred thousand levels deep would overflow the stack when echoed.
// No request needs more than a handful of levels. The limit is applied while parsing, so a line of
// millions of brackets is refused before it has built millions of containers (gigabytes).
constexpr int kMaxNesting = 1000;

Json parse_json(std::string_view text) {
  // `depth` is the number of containers already open around the one that starts.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      throw NestedTooDeeply{};
    }
    return true;
  };
  return Json::parse(text.begin(), text.end(), limit_depth, /*allow_exceptions=*/true,
                     /*ignore_comments=*/false);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::array<bool, 256> make_base64_chars() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/' || c == '=';
  }
  return table;
}
constexpr auto kBase64Chars = make_base64_chars();

bool is_base64_char(unsigned char c) { return kBase64Chars[c]; }

}  // namespace

std::optional<PcmMemberText> find_pcm_member(std::string_view line) {
  const size_t n = line.size();
  int depth = 0;
  std::string_view key_at_top;  // the key of the value being read at depth 1
  bool in_payload = false;      // inside the top-level "payload" object
  int payloads = 0, pcms = 0;
  std::optional<PcmMemberText> found;
  size_t i = 0;
  while (i < n) {
    const char c = line[i];
    if (c == '"') {
      const size_t start = ++i;
      bool escaped = false;
      for (;;) {
        i = line.find_first_of("\"\\", i);
        if (i == std::string_view::npos) return std::nullopt;
        if (line[i] == '"') break;
        escaped = true;
        i += 2;  // the backslash and the character it escapes
      }
      const std::string_view text = line.substr(start, i - start);
      ++i;  // the closing quote
      size_t after = i;
      while (after < n && is_json_space(line[after])) ++after;
      if (after >= n || line[after] != ':') continue;  // a value, not a key
      // A key. An escaped one could spell "payload" or "pcm" in disguise: not the plain shape.
      if (depth == 1 || (depth == 2 && in_payload)) {
        if (escaped) return std::nullopt;
      }
      if (depth == 1) {
        key_at_top = text;
        if (text == "payload") ++payloads;
      } else if (depth == 2 && in_payload && text == "pcm") {
        ++pcms;
        size_t value = after + 1;
        while (value < n && is_json_space(line[value])) ++value;
        if (value >= n || line[value] != '"') return std::nullopt;
        size_t end = value + 1;
        while (end < n && is_base64_char(static_cast<unsigned char>(line[end]))) ++end;
        if (end >= n || line[end] != '"') return std::nullopt;  // escapes or other text: not plain
        found = PcmMemberText{value + 1, end};
        i = end + 1;
        continue;
      }
      i = after + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
      if (depth == 2) in_payload = c == '{' && key_at_top == "payload";
    } else if (c == '}' || c == ']') {
      if (depth == 2) in_payload = false;
      --depth;
    }
    ++i;
  }
  if (payloads != 1 || pcms != 1) return std::nullopt;
  return found;
}

Json parse_request(std::string_view line) {
  // A "pcm" member of a few kilobytes to megabytes is most of a voice-activity or recognition
  // request. The JSON library would take it apart character by character; the line is parsed
  // without it and the text is put in as one copy. Any line not plainly of that shape (and every
  // line the shortened one fails on, for the exact error text) takes the full parse.
  if (const auto pcm = find_pcm_member(line)) {
    std::string shortened;
    shortened.reserve(line.size() - (pcm->end - pcm->begin));
    shortened.append(line.substr(0, pcm->begin)).append(line.substr(pcm->end));
    try {
      Json request = parse_json(shortened);
      if (request.is_object()) {
        auto payload = request.find("payload");
        if (payload != request.end() && payload->is_object()) {
          auto member = payload->find("pcm");
          if (member != payload->end() && member->is_string() &&
              member->get_ref<const std::string&>().empty()) {
            *member = std::string(line.substr(pcm->begin, pcm->end - pcm->begin));
            return request;
          }
        }
      }
    } catch (const Json::exception&) {
    } catch (const NestedTooDeeply&) {
    }
  }
  return parse_json(line);
}

LineReader::LineReader(int fd, size_t max_bytes) : fd_(fd), max_bytes_(max_bytes), buffer_(kReadChunk) {}

bool LineReader::fill() {
  if (at_end_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      at_end_ = true;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

bool LineReader::next(std::string& line, bool& too_large) {
  line.clear();
  too_large = false;
  for (;;) {
    if (pos_ == end_ && !fill()) return !line.empty() || too_large;
    const char* start = buffer_.data() + pos_;
    const size_t available = end_ - pos_;
    const void* nl = std::memchr(start, '\n', available);
    const size_t chunk = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : available;
    const size_t room = max_bytes_ - line.size();
    if (chunk > room) too_large = true;
    line.append(start, chunk < room ? chunk : room);
    pos_ += chunk;
    if (nl) {
      ++pos_;  // the line feed itself
      return true;
    }
  }
}

void handle_request_line(std::string_view line, bool too_large, const HandlerTable& table,
                         ProtocolWriter& writer) {
  const Json null_id;
  if (too_large) {
    writer.write(failure_reply(null_id, "Inference command too large"));
    return;
  }

  Json request;
  try {
    request = parse_request(line);
  } catch (const Json::exception& e) {
    writer.write(failure_reply(null_id, e.what()));
    return;
  } catch (const NestedTooDeeply&) {
    writer.write(failure_reply(null_id, "Inference command nested too deeply"));
    return;
  }

  if (!request.is_object() || !request.contains("id") || !request.contains("payload") ||
      !request["payload"].is_object()) {
    writer.write(failure_reply(null_id, "Invalid inference command"));
    return;
  }

  const Json id = std::move(request["id"]);
  Json result;
  try {
    const std::string type = read_string(request, "type", "");
    const Handler* handler = table.find(type);
    if (!handler) throw EngineError("Unknown inference command");
    RequestContext context(id, writer);
    result = (*handler)(request["payload"], context);
  } catch (const std::exception& e) {
    writer.write(failure_reply(id, e.what()));
    return;
  } catch (...) {
    writer.write(failure_reply(id, ""));
    return;
  }
  writer.write(success_reply(id, std::move(result)));
}

int run_request_loop(int input_fd, HandlerTable& table, ProtocolWriter& writer) {
  LineReader reader(input_fd);
  std::string line;
  // Address space only: pages are touched as a line fills them, and a large line never moves.
  line.reserve(kMaxRequestLineBytes);
  bool too_large = false;
  while (reader.next(line, too_large)) handle_request_line(line, too_large, table, writer);
  table.shutdown();
  return 0;
}

}  // namespace murlex::engine
