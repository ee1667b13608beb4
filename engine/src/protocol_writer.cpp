#include "protocol_writer.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace murlex::engine {

namespace {

std::string library_text(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// Text that the JSON library would copy as it is: printable ASCII without quote or backslash. The
// loop has no early exit, so the compiler checks many bytes at a time; a base64 "pcm" of hundreds of
// kilobytes is most of a voice-activity reply, and the library's writer looks at it byte by byte.
bool is_plain(const std::string& text) {
  unsigned char special = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    special |= static_cast<unsigned char>((c < 0x20) | (c > 0x7E) | (c == '"') | (c == '\\'));
  }
  return special == 0;
}

void append_string(std::string& out, const std::string& text) {
  if (is_plain(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
  } else {
    out.append(library_text(Json(text)));
  }
}

// The library's compact text, built by hand only where that is plainly the same: objects (in the
// map's key order), arrays and plain strings. Numbers, booleans, null and every other string are
// written by the library itself.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, member);
      }
      out.push_back('}');
      break;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      break;
    default:
      out.append(library_text(value));
  }
}

}  // namespace

void append_protocol_value(std::string& out, const Json& value) { append_value(out, value); }

std::string serialize_protocol_value(const Json& value) {
  std::string text;
  append_value(text, value);
  return text;
}

Json success_reply(const Json& id, Json result) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["ok"] = true;
  reply["result"] = std::move(result);
  return reply;
}

Json failure_reply(const Json& id, const std::string& message) {
  Json reply = Json::object();
  reply["error"] = message;
  reply["id"] = id;
  reply["ok"] = false;
  return reply;
}

Json event_message(const Json& id, const std::string& type, Json payload) {
  Json event = Json::object();
  event["id"] = id;
  event["payload"] = std::move(payload);
  event["type"] = type;
  return event;
}

ProtocolWriter::ProtocolWriter(int fd, FailureHook on_failure)
    : fd_(fd), on_failure_(std::move(on_failure)) {
  if (!on_failure_) on_failure_ = [] { std::_Exit(1); };
}

void ProtocolWriter::write(const Json& value) {
  // One buffer for every line: a reply of a few hundred kilobytes costs no fresh allocation (and
  // no page faults) each time. A very large one is not kept.
  constexpr size_t kKeptCapacity = 1 << 20;
  if (buffer_.capacity() > kKeptCapacity) std::string().swap(buffer_);
  buffer_.clear();
  append_value(buffer_, value);
  buffer_.push_back('\n');
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      on_failure_();
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace murlex::engine
