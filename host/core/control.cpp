#include "control.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace murlex::host {

Control::Control(int input_fd) : input_fd_(input_fd) {}

Control::~Control() { close_input(); }

std::optional<std::string> Control::send_line(const json& value) {
  const std::string line = to_json_line(value);
  std::lock_guard lock(input_mutex_);
  if (input_fd_ < 0) return std::string(kBrokenPipe);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(input_fd_, p, left);
    if (n < 0) {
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
  const std::uint64_t id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(pending_mutex_);
    pending_.emplace(id, std::move(done));
  }
  json message = {{"channel", channel}, {"id", id}, {"label", label}, {"payload", payload}};
  if (auto err = send_line(message)) {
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
  request(label, channel, payload, [slot](Reply r) {
    std::lock_guard lock(slot->m);
    slot->reply = std::move(r);
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->reply.has_value(); });
  return std::move(*slot->reply);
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
    dropped.swap(pending_);
  }
  for (auto& [id, cb] : dropped) cb(Reply{false, json(kDisconnected)});
}

bool Control::deliver(std::uint64_t id, Reply reply) {
  ReplyCallback cb;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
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
