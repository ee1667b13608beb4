/*
 * Builds the updater's settings from compiled-in defaults for the Linux x86-64 target, then
 * applies an optional JSON override from the MURLEX_UPDATER_OVERRIDE environment variable. The
 * override is all-or-nothing. Malformed JSON, a non-object or any non-text value leaves the
 * defaults untouched. Otherwise caBundle, releaseBase and mirrorBase are copied in, and pubkey and
 * version are taken only when MURLEX_RELEASE_BUILD is not defined.
 */
#include <cstdio>
#include <cstdlib>

#include "updater.h"

#ifndef MURLEX_UPDATE_PUBKEY
#define MURLEX_UPDATE_PUBKEY ""
#endif

namespace murlex::update {

Settings default_settings() {
  Settings s;
  s.current_version = MURLEX_APP_VERSION;  // control/package.json, read by CMake
  // Set when the release is configured (CMake: MURLEX_UPDATE_PUBKEY); without it the updater
  // answers "unsupported" rather than trusting anything.
  s.pubkey = MURLEX_UPDATE_PUBKEY;
  s.release_base = "https://releases.murlex.app/latest/download/";
  s.mirror_base = "https://mirror.murlex.app/releases/";
  s.target = "linux-x86_64";
  s.manifest_name = "latest-linux.json";
  return s;
}

Settings settings_from_environment() {
  Settings s = default_settings();
  const char* text = std::getenv("MURLEX_UPDATER_OVERRIDE");
  if (!text || !*text) return s;
  // The false argument makes parse return a discarded value instead of throwing, and that value is
  // not an object, so this one check covers bad JSON as well as arrays and scalars.
  nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
  if (!o.is_object()) {
    std::fprintf(stderr, "MURLEX_UPDATER_OVERRIDE is not a JSON object; ignored\n");
    return s;
  }
  // Every value is checked before any is taken, so one bad value such as {"mirrorBase":5} drops
  // even the valid keys; keys the code never reads are checked too.
  for (const auto& [k, v] : o.items()) {
    if (!v.is_string()) {
      std::fprintf(stderr, "MURLEX_UPDATER_OVERRIDE: \"%s\" is not text; override ignored\n", k.c_str());
      return default_settings();
    }
  }
  Settings out = s;
  // Copies a key only when it is present, so an absent key keeps its default.
  auto take = [&](const char* key, std::string& field) {
    if (o.contains(key)) field = o[key].get<std::string>();
  };
  take("caBundle", out.ca_bundle);
  take("releaseBase", out.release_base);
  take("mirrorBase", out.mirror_base);
#ifdef MURLEX_RELEASE_BUILD
  // In release builds the key and version cannot come from the environment; asking for them only
  // prints this notice.
  if (o.contains("pubkey") || o.contains("version"))
    std::fprintf(stderr, "MURLEX_UPDATER_OVERRIDE: \"pubkey\" and \"version\" are ignored in release builds\n");
#else
  take("pubkey", out.pubkey);
  take("version", out.current_version);
#endif
  return out;
}

}  // namespace murlex::update
