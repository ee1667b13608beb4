#pragma once
// Control state: the control service's input pipe behind the input lock, the pending-request table
// behind the pending lock, the request counter and the pending audio path.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json_line.h"

namespace murlex::host {

// Outcome of a control request: success with a value, or failure with a value. The control
// reader hands a reply's value on as the JSON text the service wrote (`text`, `value` then unset),
// so a page gets it without a parse and a second serialisation; get() gives the value either way.
struct Reply {
  Reply() = default;
  Reply(bool ok_, json value_) : ok(ok_), value(std::move(value_)) {}

  bool ok = false;
  json value;
  std::string text;  // when not empty: the value as JSON text, instead of `value`

  json get() const;
  // The value as JSON text, as the control framing writes it when it is not already text.
  std::string get_text() const;
};

// Called exactly once per request, on whichever thread completes it (the control reader, the
// caller when the write fails, or the thread that closes the input).
using ReplyCallback = std::function<void(Reply)>;

inline constexpr const char* kDisconnected = "Murlex control disconnected";
inline constexpr const char* kBrokenPipe = "broken pipe";

class Control {
 public:
  // Takes ownership of the write end of the service's standard input (-1: already closed).
  explicit Control(int input_fd);
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Writes one line under the input lock. Returns an error text on failure.
  std::optional<std::string> send_line(const json& value);
  // The same for a line already written out (its line feed included).
  std::optional<std::string> send_text(const std::string& line);

  // Sends {"channel","id","label","payload"} and completes `done` with the reply.
  void request(const std::string& label, const std::string& channel, const json& payload,
               ReplyCallback done);
  // The same with the payload as JSON text already in the framing's form (see JsonMember::canonical),
  // spliced into the line as it is.
  void request_text(std::string_view label, std::string_view channel, std::string_view payload_text,
                    ReplyCallback done);
  // The same, waiting for the outcome (never call it on the thread that delivers replies); the
  // outcome's value is always in `value`.
  Reply request_sync(const std::string& label, const std::string& channel, const json& payload);

  // Closes the input and fails every waiting request with "Murlex control disconnected".
  void close_input();

  // Completes request `id`; false when nothing is pending under that number.
  bool deliver(std::uint64_t id, Reply reply);

  std::size_t pending_count();

  // The pending audio path (a file dropped on the main window); its own lock.
  std::mutex audio_mutex;
  std::optional<std::string> pending_audio_path;

 private:
  std::mutex input_mutex_;
  int input_fd_;
  std::mutex pending_mutex_;
  std::map<std::uint64_t, ReplyCallback> pending_;
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace murlex::host
