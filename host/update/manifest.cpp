/*
 * Checks a parsed release manifest field by field, returning the first problem as text and a
 * Release only when the offered version is newer than the running one. The URL helpers use
 * libcurl's URL parser as loaded by curl_api. parse_url turns an unloadable library and an
 * unparsable URL alike into an empty handle. The mirror rule takes the installer URL's last path
 * segment, checks it against the allowed name pattern and resolves it against the manifest's URL.
 * Strings that url_get returns are copied and then released with curl_free.
 */
#include "manifest.h"

#include <memory>

#include "curl_api.h"

#include "version.h"

namespace murlex::update {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A URL that cannot be read, or no URL library, gives an empty handle.
UrlHandle parse_url(const std::string& text) {
  const CurlApi* c = curl_api();
  // A null deleter does no harm here, since the pointer it would be given is null.
  if (!c) return UrlHandle(nullptr, nullptr);
  UrlHandle h(c->url(), c->url_cleanup);
  if (!h || c->url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return UrlHandle(nullptr, nullptr);
  return h;
}

std::string url_error_text(CURLUcode code) {
  // Callers reach this only after curl_api has returned a library.
  return std::string("Invalid URL: ") + curl_api()->url_strerror(code);
}

}  // namespace

Evaluation evaluate_manifest(const nlohmann::json& manifest, std::string_view running,
                             std::string_view target) {
  if (!manifest.is_object()) return {"Update manifest is not a JSON object", {}};
  auto v = manifest.find("version");
  if (v == manifest.end() || !v->is_string())
    return {"Update manifest has no \"version\" text", {}};
  const std::string version = v->get<std::string>();
  auto offered = parse_version(version);
  if (!offered) return {"Update manifest version is not a semantic version: " + version, {}};
  auto current = parse_version(running);
  if (!current) return {"Running version is not a semantic version: " + std::string(running), {}};
  // An equal or older version gives an empty Evaluation with no error, and the platforms are not
  // examined. For example, offered 1.2.0 against running 1.2.0 is simply no update.
  if (compare_versions(*offered, *current) <= 0) return {};

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return {"Update manifest has no \"platforms\" object", {}};
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return {"Update manifest has no entry for platform " + std::string(target), {}};
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string())
    return {"Update manifest entry for " + std::string(target) + " has no \"url\"", {}};
  auto sig = entry->find("signature");
  if (sig == entry->end() || !sig->is_string())
    return {"Update manifest entry for " + std::string(target) + " has no \"signature\"", {}};

  Release r;
  r.version = version;
  auto date = manifest.find("pub_date");
  // pub_date is copied as whatever JSON value it holds, without checking its type.
  r.release_date = date == manifest.end() ? nlohmann::json(nullptr) : *date;
  r.raw = manifest;
  r.url = url->get<std::string>();
  r.signature = sig->get<std::string>();
  return {{}, std::move(r)};
}

bool is_allowed_mirror_name(std::string_view name) {
  constexpr std::string_view kPrefix = "Murlex-";
  // Every character of the prefix also passes the loop below. Slashes, percent signs and spaces
  // are refused, so the name is one plain path segment; "Murlex-1.4.0_x86_64.AppImage" passes.
  if (name.size() < kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Resolved mirror_installer_url(const std::string& installer_url, const std::string& manifest_url) {
  constexpr const char* kInvalid = "Invalid mirrored update filename";
  auto installer = parse_url(installer_url);
  if (!installer) return {{}, kInvalid};
  char* path = nullptr;
  const CurlApi* c = curl_api();  // loaded: parse_url gave a handle
  if (c->url_get(installer.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK || !path)
    return {{}, kInvalid};
  std::string p(path);
  c->free(path);
  // With no slash, rfind gives npos and npos + 1 is 0, so the whole path is taken. The query and
  // fragment are not part of the path and are dropped.
  std::string name = p.substr(p.rfind('/') + 1);
  if (!is_allowed_mirror_name(name)) return {{}, kInvalid};

  UrlHandle base(c->url(), c->url_cleanup);
  if (!base) return {{}, "Invalid URL: out of memory"};
  if (CURLUcode rc = c->url_set(base.get(), CURLUPART_URL, manifest_url.c_str(), 0); rc != CURLUE_OK)
    return {{}, url_error_text(rc)};
  // Setting a relative reference on a handle that holds a URL resolves it against that URL.
  if (CURLUcode rc = c->url_set(base.get(), CURLUPART_URL, name.c_str(), 0); rc != CURLUE_OK)
    return {{}, url_error_text(rc)};
  char* full = nullptr;
  if (CURLUcode rc = c->url_get(base.get(), CURLUPART_URL, &full, 0); rc != CURLUE_OK)
    return {{}, url_error_text(rc)};
  std::string out(full);
  c->free(full);
  return {out, {}};
}

bool is_https_url(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || url.compare(0, colon, "https") != 0) return false;
  return static_cast<bool>(parse_url(url));
}

}  // namespace murlex::update
