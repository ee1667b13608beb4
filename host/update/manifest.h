// The release manifest: deciding whether it names a newer release for this platform, and the
// mirror's rule for installer file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace murlex::update {

// What the updater keeps about a release it found.
struct Release {
  std::string version;            // the manifest's "version" text
  nlohmann::json release_date;    // the manifest's "pub_date" unchanged, or null
  nlohmann::json raw;             // the whole manifest
  std::string url;                // the installer's URL
  std::string signature;          // base64 of the installer's minisign signature file
};

struct Evaluation {
  std::string error;              // non-empty: the manifest is unusable
  std::optional<Release> release; // empty without error: no newer version
};

// Reads "version" and, when it is newer than `running`, the entry `target` of "platforms" with its
// "url" and "signature".
Evaluation evaluate_manifest(const nlohmann::json& manifest, std::string_view running,
                             std::string_view target);

// A mirrored installer must be named "Murlex-" followed by ASCII letters, digits, "-", "_", ".".
bool is_allowed_mirror_name(std::string_view name);

struct Resolved {
  std::string url;
  std::string error;
};
// The mirror rule: the last path segment of `installer_url`, when allowed, resolved against the
// mirror's `manifest_url`; else the error "Invalid mirrored update filename".
Resolved mirror_installer_url(const std::string& installer_url, const std::string& manifest_url);

// True when the URL's scheme is exactly "https" and the URL parses.
bool is_https_url(const std::string& url);

}  // namespace murlex::update
