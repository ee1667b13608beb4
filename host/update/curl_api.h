#pragma once
// libcurl, loaded when the updater first needs it: until an update check runs, the host's start
// and memory stay free of it and of the TLS and directory libraries it brings (about 6 MiB of the
// host's memory). The members are libcurl's own functions, called as they are declared.
#include <curl/curl.h>

namespace murlex::update {

struct CurlApi {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// The library, loaded and globally initialised on the first call (thread-safe); nullptr when it
// cannot be loaded.
const CurlApi* curl_api();

// The reason given when it cannot.
inline constexpr const char* kCurlMissing = "The HTTP client library (libcurl) cannot be loaded";

}  // namespace murlex::update
