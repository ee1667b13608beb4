/*
 * Loads and saves the main window's remembered size as a small JSON file in the data directory,
 * and fits a remembered size to a work area. Reading accepts only a regular file of at most 4096
 * bytes, parsed without exceptions, whose width and height are integers from 1 to 32767. Writing
 * goes through a temporary file that is renamed over the target. Every failure is reported through
 * an optional problem string, never thrown.
 */
#include "window_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "json_line.h"

namespace murlex::host {

namespace {

// The upper bound both for reading a side and for an area given as unknown.
constexpr int kLargest = 32767;  // what the window system takes as a side

std::string path_in(const std::string& dir, const std::string& name) {
  // An empty dir gives a bare relative name; a dir ending in '/' gets no second slash.
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool set_problem(std::string* problem, std::string text) {
  // Returns false so that write_window_memory can report and fail in one step. With a null pointer
  // only the false remains.
  if (problem) *problem = std::move(text);
  return false;
}

}  // namespace

std::optional<WindowMemory> read_window_memory(const std::string& data_dir, std::string* problem) {
  const std::string file = path_in(data_dir, kWindowMemoryFile);
  // Opened without waiting and read only when it is a regular file: a FIFO (or a device) at this
  // name would hold the main thread until someone writes to it, or feed it for ever.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is the normal state before the first write and is not reported.
    if (errno != ENOENT) set_problem(problem, file + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    set_problem(problem, file + " is not a window size (not a regular file)");
    return std::nullopt;
  }
  std::string text;
  char buf[1024];
  // Reading stops as soon as more than 4096 bytes are held. A read error other than EINTR ends the
  // loop like end of file, and what was read so far is parsed.
  while (text.size() <= 4096) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (text.size() > 4096) {
    set_problem(problem, file + " is not a window size (too long)");
    return std::nullopt;
  }
  // With exceptions off, malformed text yields a discarded value that is not an object, so both
  // sides fail and the file is reported.
  json value = json::parse(text, nullptr, false);
  auto side = [&](const char* name) -> std::optional<int> {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(name);
    // Only JSON integers count: {"width":800.5} or {"width":"800"} is rejected.
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    auto n = it->get<long long>();
    if (n < 1 || n > kLargest) return std::nullopt;
    return static_cast<int>(n);
  };
  auto width = side("width"), height = side("height");
  if (!width || !height) {
    set_problem(problem, file + " is not a window size (width and height from 1 to 32767 expected)");
    return std::nullopt;
  }
  WindowMemory memory{*width, *height, false};
  auto max = value.find("maximized");
  // "maximized" is optional; when it is absent or not a boolean it stays false.
  if (max != value.end() && max->is_boolean()) memory.maximized = max->get<bool>();
  return memory;
}

bool write_window_memory(const std::string& data_dir, const WindowMemory& memory, std::string* problem) {
  const std::string file = path_in(data_dir, kWindowMemoryFile);
  const std::string temp = file + ".new";
  const std::string text =
      to_json_line({{"width", memory.width}, {"height", memory.height}, {"maximized", memory.maximized}});
  // O_NOFOLLOW makes the open fail when the temporary name is a symbolic link, instead of writing
  // through it; 0600 allows the owner only.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return set_problem(problem, temp + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Short writes continue from where they stopped; interrupted writes are retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = n < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      ::unlink(temp.c_str());
      return set_problem(problem, temp + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  // A failed close counts as failure too; rename replaces the old file in one step, so a reader
  // sees either the old file or the new one.
  if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return set_problem(problem, file + ": " + why);
  }
  return true;
}

WindowMemory fit_to_area(WindowMemory memory, int area_width, int area_height, int min_side) {
  auto fit = [min_side](int value, int area) {
    // An area below 1 is treated as unlimited, that is, 32767.
    if (area < 1) area = kLargest;
    // The low bound min(min_side, area) keeps it no higher than the high bound. Example: area 150
    // with min 200 forces 150; width 100 in an area of 1920 becomes 200; width 1000 stays 1000.
    return std::clamp(value, std::min(min_side, area), area);
  };
  memory.width = fit(memory.width, area_width);
  memory.height = fit(memory.height, area_height);
  return memory;
}

}  // namespace murlex::host
