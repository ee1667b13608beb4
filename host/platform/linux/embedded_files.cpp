#include "embedded_files.h"

#include <brotli/decode.h>
#include <glib.h>

namespace murlex::platform::gtk {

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
    if (BrotliDecoderDecompress(f->size, f->data, &n, out) != BROTLI_DECODER_RESULT_SUCCESS) {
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
