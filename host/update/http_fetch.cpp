/*
 * Runs one HTTPS GET through the lazily loaded libcurl, with three callbacks sharing one Transfer
 * record through curl's user-data pointers. on_header follows each response's status line and
 * Content-Length. At the end of the first 2xx response's headers it checks the announced size
 * against the limit, then calls on_headers. on_body counts the bytes that arrive, enforces the
 * same limit and hands each chunk to on_chunk; on_progress polls the cancel flag. A callback that
 * aborts leaves its reason in the record, which https_get returns ahead of curl's own error text.
 */
#include "http_fetch.h"

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "curl_api.h"

namespace murlex::update {

const char* const kLimitError = "Update exceeds download limit";

namespace {

constexpr const char* kUserAgent = "Murlex-updater";

// Lives on https_get's stack for the whole of easy_perform, which is the only time the callbacks
// reach it.
struct Transfer {
  const FetchOptions* options = nullptr;
  const HeadersSink* on_headers = nullptr;
  const ChunkSink* on_chunk = nullptr;
  long status = 0;
  std::optional<std::uint64_t> announced;
  bool headers_done = false;
  std::uint64_t received = 0;
  std::string failure;  // our own reason for aborting, preferred over curl's text
};

// Only the line is lowercased, so name must be passed in lowercase; "Content-Length: 12" matches
// "content-length:".
bool iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A status line such as "HTTP/1.1 200 OK" or "HTTP/2 200" gives 200 from the three characters
  // after the first space. If those are no number, status stays 0 and the headers are not taken as
  // a success.
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (after a redirect or an interim 1xx): forget the previous one.
    t->status = 0;
    t->announced.reset();
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t->status);
    }
  } else if (iequals_prefix(line, "content-length:")) {
    // 15 is the length of "content-length:", and parsing stops at the trailing CR. A value too
    // large for 64 bits becomes UINT64_MAX, so it is sure to fail the limit check; text that is no
    // number leaves the size unknown.
    std::string_view v = line.substr(15);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    std::uint64_t len = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
    if (ec == std::errc() && p != v.data()) t->announced = len;
    else if (ec == std::errc::result_out_of_range) t->announced = UINT64_MAX;
  } else if (line == "\r\n" || line == "\n") {
    // End of one response's headers. Redirects and interim responses are not the body's.
    if (t->status >= 200 && t->status < 300 && !t->headers_done) {
      // Only the first 2xx response counts, so on_headers runs at most once. Returning 0 here, a
      // count other than the one given, makes curl abort the transfer.
      t->headers_done = true;
      if (t->announced && *t->announced > t->options->limit) {
        t->failure = kLimitError;
        return 0;
      }
      if (*t->on_headers) (*t->on_headers)(t->announced);
    }
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // received never exceeds limit, so this subtraction cannot wrap where received + len could. With
  // limit 100, received 90 and a 20-byte chunk, 20 > 10 fails the transfer.
  if (len > t->options->limit - t->received) {
    t->failure = kLimitError;
    return 0;
  }
  t->received += len;
  if (*t->on_chunk) {
    std::string err = (*t->on_chunk)(std::string_view(data, len), t->received);
    if (!err.empty()) {
      t->failure = std::move(err);
      return 0;
    }
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero return aborts the transfer. curl calls this only because NOPROGRESS is switched off
  // below.
  if (t->options->cancel && t->options->cancel->load()) {
    t->failure = "Update transfer cancelled";
    return 1;
  }
  return 0;
}

}  // namespace

std::string https_get(const FetchOptions& options, const HeadersSink& on_headers,
                      const ChunkSink& on_chunk) {
  const CurlApi* c = curl_api();
  if (!c) return kCurlMissing;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(c->easy_init(), c->easy_cleanup);
  if (!curl) return "Could not create the HTTP client";
  CURL* h = curl.get();
  Transfer t;
  t.options = &options;
  t.on_headers = &on_headers;
  t.on_chunk = &on_chunk;
  char errbuf[CURL_ERROR_SIZE] = {0};

  c->easy_setopt(h, CURLOPT_URL, options.url.c_str());
  c->easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  c->easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals, which matters when it runs off the main thread.
  c->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only https, also for every hop of a redirect, and never without verifying the peer.
  c->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  c->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c->easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  c->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_bundle.empty()) c->easy_setopt(h, CURLOPT_CAINFO, options.ca_bundle.c_str());
  c->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  c->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // An HTTP status of 400 or above becomes a transfer error instead of a body handed to on_chunk.
  c->easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // A proxy's CONNECT reply would otherwise look like the final response's headers.
  c->easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c->easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  c->easy_setopt(h, CURLOPT_HEADERDATA, &t);
  c->easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  c->easy_setopt(h, CURLOPT_WRITEDATA, &t);
  c->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  c->easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  c->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = c->easy_perform(h);
  // The callbacks' own reason comes first, because their aborts surface from curl only as a
  // generic write or callback error.
  if (!t.failure.empty()) return t.failure;
  // errbuf holds curl's detailed message when curl wrote one; otherwise the code's generic text is
  // used.
  if (rc != CURLE_OK) return errbuf[0] ? std::string(errbuf) : std::string(c->easy_strerror(rc));
  return {};
}

}  // namespace murlex::update
