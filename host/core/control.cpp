/*
 * Sends requests to the control service as JSON lines on its input pipe and matches replies back
 * to callbacks by numeric id. Each callback is removed from the pending table under the lock and
 * then run outside it, whether by deliver, by a failed write or by close_input, so it runs at most
 * once.
 */
#include "control.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "json_scan.h"

namespace murlex::host {

json Reply::get() const {
  // Text left by the reader is parsed on every call. Text that does not parse gives a null json
  // rather than throwing.
  if (text.empty()) return value;
  json v = json::parse(text, nullptr, false);
  return v.is_discarded() ? json() : v;
}

std::string Reply::get_text() const {
  return text.empty() ? value.dump(-1, ' ', false, json::error_handler_t::replace) : text;
}

Control::Control(int input_fd) : input_fd_(input_fd) {}

Control::~Control() { close_input(); }

std::optional<std::string> Control::send_line(const json& value) { return send_text(to_json_line(value)); }

std::optional<std::string> Control::send_text(const std::string& line) {
  std::lock_guard lock(input_mutex_);
  if (input_fd_ < 0) return std::string(kBrokenPipe);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(input_fd_, p, left);
    if (n < 0) {
      // A write interrupted by a signal is retried. A short write advances p and loops until the
      // whole line is out.
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (n == 0) return std::string("failed to write whole buffer");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

void Control::request(const std::string& label, const std::string& channel, const json& payload,
                      ReplyCallback done) {
  request_text(label, channel, payload.dump(-1, ' ', false, json::error_handler_t::replace), std::move(done));
}

void Control::request_text(std::string_view label, std::string_view channel, std::string_view payload_text,
                           ReplyCallback done) {
  const std::uint64_t id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(pending_mutex_);
    // The callback is stored before the line is written, since the reply can arrive on the reader
    // thread before send_text returns.
    pending_.emplace(id, std::move(done));
  }
  // {"channel","id","label","payload"}: the members in the framing's order, in one buffer.
  std::string line;
  line.reserve(48 + channel.size() + label.size() + payload_text.size());
  line += "{\"channel\":";
  append_json_string(line, channel);
  line += ",\"id\":";
  line += std::to_string(id);
  line += ",\"label\":";
  append_json_string(line, label);
  line += ",\"payload\":";
  line += payload_text;
  line += "}\n";
  if (auto err = send_text(line)) {
    ReplyCallback cb;
    {
      std::lock_guard lock(pending_mutex_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;  // close_input() already failed it
      cb = std::move(it->second);
      pending_.erase(it);
    }
    cb(Reply{false, json(*err)});
  }
}

Reply Control::request_sync(const std::string& label, const std::string& channel,
                            const json& payload) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Reply> reply;
  };
  auto slot = std::make_shared<Slot>();
  // The callback may run on the reader thread, on this thread when the write fails, or in
  // close_input. Each path sets reply under the slot's lock and wakes the wait.
  request(label, channel, payload, [slot](Reply r) {
    std::lock_guard lock(slot->m);
    slot->reply = std::move(r);
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->reply.has_value(); });
  Reply r = std::move(*slot->reply);
  // Converting here means callers always find the value in value. Unparseable text becomes null.
  if (!r.text.empty()) {
    r.value = r.get();
    r.text.clear();
  }
  return r;
}

void Control::close_input() {
  {
    std::lock_guard lock(input_mutex_);
    if (input_fd_ >= 0) {
      ::close(input_fd_);
      input_fd_ = -1;
    }
  }
  std::map<std::uint64_t, ReplyCallback> dropped;
  {
    std::lock_guard lock(pending_mutex_);
    // Swapping the table out and calling the callbacks after the lock is released lets a callback
    // start a new request without deadlocking on pending_mutex_.
    dropped.swap(pending_);
  }
  for (auto& [id, cb] : dropped) cb(Reply{false, json(kDisconnected)});
}

bool Control::deliver(std::uint64_t id, Reply reply) {
  ReplyCallback cb;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
    // An unknown id gives false. One example is a reply arriving after close_input has already
    // failed its request.
    if (it == pending_.end()) return false;
    cb = std::move(it->second);
    pending_.erase(it);
  }
  cb(std::move(reply));
  return true;
}

std::size_t Control::pending_count() {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

}  // namespace murlex::host
