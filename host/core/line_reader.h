#pragma once
// Reads the control service's output one line at a time through one 8 KiB buffer.
#include <cstddef>
#include <string>

namespace murlex::host {

class LineReader {
 public:
  enum class Status { Line, End, Error };

  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its LF and without one CR right before it. The last line of the stream
  // is returned even without a final LF. Lines may be longer than the buffer. Interrupted reads are
  // retried; on Error, error_text() says why.
  Status next(std::string& line);
  const std::string& error_text() const { return error_; }

 private:
  int fd_;
  char buf_[8192];
  std::size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  std::string error_;
};

}  // namespace murlex::host
