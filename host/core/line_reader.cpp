#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace murlex::host {

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  bool got_any = false;
  for (;;) {
    if (start_ < end_) {
      got_any = true;
      const char* begin = buf_ + start_;
      const void* nl = std::memchr(begin, '\n', end_ - start_);
      if (nl) {
        std::size_t len = static_cast<const char*>(nl) - begin;
        line.append(begin, len);
        start_ += len + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Status::Line;
      }
      line.append(begin, end_ - start_);
      start_ = end_ = 0;
    }
    if (eof_) break;
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return Status::Error;
    }
    if (n == 0) { eof_ = true; break; }
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  if (got_any) {
    // The last line of the stream, without a line feed: only a CR directly before an LF is framing.
    return Status::Line;
  }
  return Status::End;
}

}  // namespace murlex::host
