#include "staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace murlex::engine {

namespace fs = std::filesystem;

namespace {

// The file a write through `path` lands in: symbolic links followed, a bounded number of times.
fs::path write_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return p;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p;
}

}  // namespace

StagedOutput::StagedOutput(std::string destination) : destination_(std::move(destination)) {}

StagedOutput::~StagedOutput() {
  if (staged_ && !committed_) ::unlink(writing_.c_str());
}

std::FILE* StagedOutput::open() {
  const fs::path target = write_target(destination_);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  const bool missing = status.type() == fs::file_type::not_found;
  const bool regular = !ec && fs::is_regular_file(status);
  if (target.filename().empty() || !(missing || regular)) {
    writing_ = destination_;
    return std::fopen(destination_.c_str(), "wbe");
  }

  struct stat existing {};
  const bool keep_mode = regular && ::stat(target.c_str(), &existing) == 0;
  // Hidden and unique beside the target, so the rename stays within one file system. The name is
  // shortened so that a long destination name still leaves room for the suffix.
  std::string stem(1, '.');
  stem.append(target.filename().string(), 0, 64);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x%08x.part", random(), random());
    const fs::path temporary = target.parent_path() / (stem + suffix);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // The replacement keeps the permissions of the file it replaces, as writing it in place would.
    if (keep_mode) (void)::fchmod(fd, existing.st_mode & 07777);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return nullptr;
    }
    writing_ = temporary.string();
    target_ = target.string();
    staged_ = true;
    return file;
  }
  return nullptr;
}

bool StagedOutput::commit() {
  if (staged_ && std::rename(writing_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

}  // namespace murlex::engine
