// An output file written under a temporary name beside its destination and moved over it only once
// complete, so a conversion that fails part way leaves whatever was at the destination as it was.
#pragma once

#include <cstdio>
#include <string>

namespace murlex::engine {

class StagedOutput {
 public:
  explicit StagedOutput(std::string destination);
  // Removes the temporary file unless it was committed.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Creates the file to write, nullptr when it cannot be created. Through a symbolic link the link's
  // target is replaced, not the link. A destination that exists but is no regular file (a device, a
  // pipe) cannot be replaced by renaming and is opened directly, as is one without a file name.
  // The caller owns the stream and closes it before commit().
  std::FILE* open();

  // Moves the finished, closed file over the destination; false when that fails.
  bool commit();

  // The path being written: the temporary file, or the destination when opened directly.
  const std::string& path() const { return writing_; }

 private:
  std::string destination_;
  std::string writing_;
  bool staged_ = false;
  bool committed_ = false;
  std::string target_;
};

}  // namespace murlex::engine
