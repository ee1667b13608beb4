// A pipe whose read end collects what a ProtocolWriter wrote, for tests of small outputs.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

class CapturePipe {
 public:
  CapturePipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~CapturePipe() {
    close_write();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  int write_fd() const { return fds_[1]; }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Everything written so far, split at line feeds (closes the write end first).
  std::vector<std::string> lines() {
    close_write();
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = all.find('\n', start)) != std::string::npos) {
      out.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    if (start < all.size()) out.push_back(all.substr(start) + "<no line feed>");
    return out;
  }

 private:
  int fds_[2];
};
