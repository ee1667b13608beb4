/*
 * Loads libcurl at run time with dlopen and fills one static CurlApi with its functions, looked up
 * by name, then runs curl_global_init. The result is computed once and handed to every later
 * caller. It is nullptr when the library or any symbol is missing or initialisation fails, and
 * later calls do not retry.
 */
#include "curl_api.h"

#include <dlfcn.h>

#include <type_traits>

namespace murlex::update {

const CurlApi* curl_api() {
  static const CurlApi* const loaded = []() -> const CurlApi* {
    // The library's ABI name, unchanged since libcurl 7.16.
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static CurlApi api;
    bool complete = true;
    // Casts each looked-up symbol to the member's own pointer type. A single missing name leaves
    // complete false.
    auto take = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      complete = complete && fn != nullptr;
    };
    take(api.easy_init, "curl_easy_init");
    take(api.easy_cleanup, "curl_easy_cleanup");
    take(api.easy_setopt, "curl_easy_setopt");
    take(api.easy_perform, "curl_easy_perform");
    take(api.easy_strerror, "curl_easy_strerror");
    take(api.url, "curl_url");
    take(api.url_cleanup, "curl_url_cleanup");
    take(api.url_set, "curl_url_set");
    take(api.url_get, "curl_url_get");
    take(api.url_strerror, "curl_url_strerror");
    take(api.free, "curl_free");
    decltype(&::curl_global_init) global_init = nullptr;
    take(global_init, "curl_global_init");
    // complete is tested first, so a curl_global_init that was not found is never called.
    if (!complete || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &api;
  }();
  return loaded;
}

}  // namespace murlex::update
