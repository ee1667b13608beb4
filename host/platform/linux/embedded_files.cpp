#include "embedded_files.h"

#include <brotli/decode.h>
#include <glib.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace murlex::platform::gtk {

namespace {

// Whether [start, end) lies inside a read-only segment that the program or a library loaded from
// its file: only there is handing pages back harmless, as they are read again from the file.
bool in_read_only_segment(std::uintptr_t start, std::uintptr_t end) {
  struct Span {
    std::uintptr_t start, end;
    bool found;
  } span{start, end, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Span*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
          const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_filesz;
          if (s->start >= lo && s->end <= hi) {
            s->found = true;
            return 1;
          }
        }
        return 0;
      },
      &span);
  return span.found;
}

// The compressed files are read once per request and then not until the next one, but the pages
// they were read through stay mapped into the host for its whole life (the main page alone reads
// most of the table). Once a file is decompressed, the whole pages of the table's data are given
// back: they stay in the page cache, as the page files of a program reading them from disk would,
// and the next request maps them again from the executable. Data outside a read-only file segment
// (a table built in memory) is left alone.
void release_table_pages(const EmbeddedFile* table) {
  std::uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (const EmbeddedFile* f = table; f && f->path; ++f) {
    if (!f->size) continue;
    const auto at = reinterpret_cast<std::uintptr_t>(f->data);
    lo = std::min(lo, at);
    hi = std::max(hi, at + f->size);
  }
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (lo >= hi || page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const std::uintptr_t start = (lo + page - 1) / page * page, end = hi / page * page;
  if (start >= end || !in_read_only_segment(start, end)) return;
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace

std::optional<std::string> embedded_file(const EmbeddedFile* table, std::string_view path) {
  for (const EmbeddedFile* f = table; f && f->path; ++f) {
    if (path != f->path) continue;
    std::string out(f->raw_size, '\0');
    size_t n = out.size();
    if (f->raw_size &&
        BrotliDecoderDecompress(f->size, f->data, &n, reinterpret_cast<uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS)
      return std::nullopt;
    out.resize(n);
    release_table_pages(table);
    return out;
  }
  return std::nullopt;
}

GBytes* embedded_file_bytes(const EmbeddedFile* table, std::string_view path) {
  for (const EmbeddedFile* f = table; f && f->path; ++f) {
    if (path != f->path) continue;
    if (f->raw_size == 0) return g_bytes_new(nullptr, 0);
    auto* out = static_cast<uint8_t*>(g_malloc(f->raw_size));
    size_t n = f->raw_size;
    const bool ok = BrotliDecoderDecompress(f->size, f->data, &n, out) == BROTLI_DECODER_RESULT_SUCCESS;
    release_table_pages(table);
    if (!ok) {
      g_free(out);
      return nullptr;
    }
    return g_bytes_new_take(out, n);
  }
  return nullptr;
}

const char* content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs" || ext == "cjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "wasm") return "application/wasm";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wav") return "audio/wav";
  if (ext == "txt" || ext == "md") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace murlex::platform::gtk
