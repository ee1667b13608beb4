// The one writer of the engine's protocol stream: replies and events are compact JSON lines.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace murlex::engine {

using Json = nlohmann::json;

// Compact text of a value as the protocol carries it: keys in byte order (nlohmann's default map),
// raw UTF-8, invalid UTF-8 replaced by U+FFFD, shortest round-trip floats with ".0" on whole values.
std::string serialize_protocol_value(const Json& value);
// The same text, appended to `out`.
void append_protocol_value(std::string& out, const Json& value);

Json success_reply(const Json& id, Json result);
Json failure_reply(const Json& id, const std::string& message);
Json event_message(const Json& id, const std::string& type, Json payload);

class ProtocolWriter {
 public:
  // Called when a line cannot be written. The engine ends at once with exit code 1 (nothing more is
  // written, no orderly shutdown); tests pass their own hook. The hook must not return normally
  // unless the caller can live with a lost line.
  using FailureHook = std::function<void()>;

  explicit ProtocolWriter(int fd, FailureHook on_failure = {});

  // Writes the value and one line feed with one write(2) (more only when the pipe takes part of
  // it): nothing is held back, so every line reaches the caller as soon as it is written.
  void write(const Json& value);

  int fd() const { return fd_; }

 private:
  int fd_;
  FailureHook on_failure_;
  std::string buffer_;  // the line being written
};

}  // namespace murlex::engine
