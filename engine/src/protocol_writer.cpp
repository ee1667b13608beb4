#include "protocol_writer.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace murlex::engine {

std::string serialize_protocol_value(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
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
  std::string text = serialize_protocol_value(value);
  text.push_back('\n');
  const char* p = text.data();
  size_t left = text.size();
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
