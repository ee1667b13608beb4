#pragma once
// Files compiled into the host: the front end (served by the page scheme) and the preload scripts.
#include <cstddef>
#include <glib.h>
#include <optional>
#include <string>
#include <string_view>

namespace murlex::platform::gtk {

struct EmbeddedFile {
  const char* path;  // "/index.html"; nullptr ends a table
  const unsigned char* data;  // brotli-compressed
  std::size_t size;
  std::size_t raw_size;
};

const EmbeddedFile* frontend_files();
const EmbeddedFile* preload_files();

// The decompressed contents of a file of the table, or nullopt when it is not there.
std::optional<std::string> embedded_file(const EmbeddedFile* table, std::string_view path);

// The same as a buffer the page scheme can hand on without copying it again; nullptr when the
// file is not there. Decompressed straight into its own memory.
GBytes* embedded_file_bytes(const EmbeddedFile* table, std::string_view path);

// Content type by file name extension.
const char* content_type_for(std::string_view path);

}  // namespace murlex::platform::gtk
