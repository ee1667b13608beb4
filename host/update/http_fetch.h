// HTTPS GET through libcurl for the updater: certificate checks always on, https only (redirects
// included), a time limit per request, a byte limit enforced on the announced size and on what
// actually arrives, and a sink that takes the body chunk by chunk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murlex::update {

struct FetchOptions {
  std::string url;
  std::string ca_bundle;  // empty: the system's store
  std::chrono::milliseconds timeout{30000};
  std::chrono::milliseconds connect_timeout{30000};
  std::uint64_t limit = 0;                       // body bytes allowed
  const std::atomic<bool>* cancel = nullptr;     // set: abort the transfer
};

// Called once the final response's headers are in, with its announced size (if any).
using HeadersSink = std::function<void(std::optional<std::uint64_t> announced)>;
// Called for every chunk after the limit check; a non-empty return text fails the transfer.
using ChunkSink = std::function<std::string(std::string_view chunk, std::uint64_t total_so_far)>;

// Empty text on success, else the failure's text ("Update exceeds download limit" for the limit).
std::string https_get(const FetchOptions& options, const HeadersSink& on_headers,
                      const ChunkSink& on_chunk);

extern const char* const kLimitError;

}  // namespace murlex::update
