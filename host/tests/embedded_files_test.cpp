// The pages compiled into the host: each file comes out whole, however often it is asked for, and
// the pages of the executable that held the compressed table are no longer mapped once a file has
// been served (they are read again from the executable on the next request).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "embedded_files.h"

using namespace murlex::platform::gtk;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string bytes_text(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

// The whole pages inside the table's compressed data.
std::pair<std::uintptr_t, std::uintptr_t> table_pages(const EmbeddedFile* table) {
  std::uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (const EmbeddedFile* f = table; f->path; ++f) {
    if (!f->size) continue;
    lo = std::min(lo, reinterpret_cast<std::uintptr_t>(f->data));
    hi = std::max(hi, reinterpret_cast<std::uintptr_t>(f->data) + f->size);
  }
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return {(lo + page - 1) / page * page, hi / page * page};
}

// How many pages of [start, end) are mapped into this process (/proc/self/pagemap, bit 63).
size_t mapped_pages(std::uintptr_t start, std::uintptr_t end) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  int fd = ::open("/proc/self/pagemap", O_RDONLY);
  if (fd < 0) return SIZE_MAX;
  size_t mapped = 0;
  for (std::uintptr_t at = start; at < end; at += page) {
    std::uint64_t entry = 0;
    if (::pread(fd, &entry, sizeof entry, static_cast<off_t>(at / page * sizeof entry)) != sizeof entry) {
      ::close(fd);
      return SIZE_MAX;
    }
    if (entry >> 63) ++mapped;
  }
  ::close(fd);
  return mapped;
}

}  // namespace

TEST(EmbeddedFiles, ServedFilesAreWholeAndTheirCompressedPagesAreGivenBack) {
  const auto [start, end] = table_pages(frontend_files());
  ASSERT_LT(start, end) << "the table spans no whole page";
  // Reading every compressed byte maps the table's pages in.
  volatile unsigned sum = 0;
  for (const EmbeddedFile* f = frontend_files(); f->path; ++f)
    for (size_t i = 0; i < f->size; ++i) sum = sum + f->data[i];
  ASSERT_GT(mapped_pages(start, end), 0u);

  const std::string dir = MURLEX_TEST_PAGES_DIR;
  for (const char* path : {"/index.html", "/i18n-data.js", "/index.html"}) {
    GBytes* bytes = embedded_file_bytes(frontend_files(), path);
    ASSERT_NE(bytes, nullptr) << path;
    EXPECT_EQ(bytes_text(bytes), read_file(dir + path)) << path;
    g_bytes_unref(bytes);
    EXPECT_EQ(mapped_pages(start, end), 0u) << "after serving " << path;
  }
  // The string form gives them back too, and reads the same bytes again.
  auto text = embedded_file(frontend_files(), "/i18n-data.js");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, read_file(dir + "/i18n-data.js"));
  EXPECT_EQ(mapped_pages(start, end), 0u);
  EXPECT_EQ(embedded_file_bytes(frontend_files(), "/no-such-file.js"), nullptr);
}

TEST(EmbeddedFiles, ATableInWritableMemoryIsLeftAlone) {
  // The same compressed bytes copied onto the heap: serving from them must not drop their pages
  // (that would zero them).
  const EmbeddedFile* index = nullptr;
  for (const EmbeddedFile* f = frontend_files(); f->path; ++f)
    if (std::string(f->path) == "/i18n-data.js") index = f;
  ASSERT_NE(index, nullptr);
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_GT(index->size, 2 * page) << "the file is too small to span a whole page";
  std::vector<unsigned char> copy(index->data, index->data + index->size);
  const EmbeddedFile table[] = {{"/i18n-data.js", copy.data(), copy.size(), index->raw_size}, {nullptr, nullptr, 0, 0}};
  const std::string expected = read_file(std::string(MURLEX_TEST_PAGES_DIR) + "/i18n-data.js");
  for (int i = 0; i < 2; ++i) {
    GBytes* bytes = embedded_file_bytes(table, "/i18n-data.js");
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes_text(bytes), expected);
    g_bytes_unref(bytes);
  }
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), index->data));
}
