#include "request_loop.h"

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

struct NestedTooDeeply {};

Json parse_request(std::string_view line) {
  // `depth` is the number of containers already open around the one that starts.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      throw NestedTooDeeply{};
    }
    return true;
  };
  return Json::parse(line.begin(), line.end(), limit_depth, /*allow_exceptions=*/true,
                     /*ignore_comments=*/false);
}

}  // namespace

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
