/*
 * Tests manifest evaluation and installer URL handling. evaluate_manifest reads one platform's
 * entry and reports a release only when its version is newer than the current one; otherwise it
 * gives an error naming the first missing or bad field. is_allowed_mirror_name and
 * mirror_installer_url rebuild an installer URL beside the mirrored manifest, and is_https_url
 * accepts only lowercase https URLs.
 */
#include "manifest.h"

#include <gtest/gtest.h>

namespace murlex::update {
namespace {

using nlohmann::json;

// Two platform entries are present, so each test also shows that only the requested one is read.
json manifest(const char* version) {
  return {{"version", version},
          {"notes", "n"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms",
           {{"linux-x86_64", {{"url", "https://example.test/d/Murlex-2.2.0"}, {"signature", "c2ln"}}},
            {"windows-x86_64", {{"url", "https://example.test/w.exe"}, {"signature", "d2lu"}}}}}};
}

TEST(ManifestTest, OnlyANewerVersionForThisPlatformIsAnUpdate) {
  auto newer = evaluate_manifest(manifest("2.2.0"), "2.1.3", "linux-x86_64");
  ASSERT_EQ(newer.error, "");
  ASSERT_TRUE(newer.release);
  EXPECT_EQ(newer.release->version, "2.2.0");
  EXPECT_EQ(newer.release->url, "https://example.test/d/Murlex-2.2.0");
  EXPECT_EQ(newer.release->signature, "c2ln");
  EXPECT_EQ(newer.release->release_date, "2026-12-01T10:00:00Z");

  // A pre-release of the current version ranks below it, so "2.1.3-rc.1" is no update; none of
  // these is an error, just no release.
  for (const char* same_or_older : {"2.1.3", "2.1.3-rc.1", "2.0.9", "1.0.0"}) {
    auto r = evaluate_manifest(manifest(same_or_older), "2.1.3", "linux-x86_64");
    EXPECT_EQ(r.error, "") << same_or_older;
    EXPECT_FALSE(r.release) << same_or_older;
  }

  json no_date = manifest("2.2.0");
  no_date.erase("pub_date");
  // A missing pub_date gives a null release date rather than an error.
  EXPECT_TRUE(evaluate_manifest(no_date, "2.1.3", "linux-x86_64").release->release_date.is_null());
}

TEST(ManifestTest, UnusableManifestsGiveAReason) {
  // Erases the last key of path from a fresh manifest, walking the earlier keys as nested objects;
  // for example {"platforms","linux-x86_64","url"} removes only that entry's url.
  auto without = [](std::initializer_list<const char*> path) {
    json m = manifest("2.2.0");
    json* at = &m;
    auto it = path.begin();
    for (; std::next(it) != path.end(); ++it) at = &(*at)[*it];
    at->erase(*it);
    return m;
  };
  // "2.2" lacks a patch number, so parsing fails and the error quotes the text.
  json bad_version = manifest("2.2");
  struct Case {
    json m;
    const char* error;
  } cases[] = {
      {json::array(), "Update manifest is not a JSON object"},
      {without({"version"}), "Update manifest has no \"version\" text"},
      {bad_version, "Update manifest version is not a semantic version: 2.2"},
      {without({"platforms"}), "Update manifest has no \"platforms\" object"},
      {without({"platforms", "linux-x86_64"}), "Update manifest has no entry for platform linux-x86_64"},
      {without({"platforms", "linux-x86_64", "url"}), "Update manifest entry for linux-x86_64 has no \"url\""},
      {without({"platforms", "linux-x86_64", "signature"}),
       "Update manifest entry for linux-x86_64 has no \"signature\""},
  };
  // Each case fails with its own message and never yields a release.
  for (const auto& c : cases) {
    auto r = evaluate_manifest(c.m, "2.1.3", "linux-x86_64");
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.release);
  }
}

TEST(ManifestTest, MirrorNamesAndResolution) {
  // Per these cases, a name must start with the case-sensitive prefix "Murlex-" and then use only
  // letters, digits, dots, underscores and hyphens. Spaces, parentheses, slashes, percent escapes
  // and non-ASCII letters are refused.
  for (const char* ok : {"Murlex-", "Murlex-2.2.0", "Murlex-2.2.0_x86_64.AppImage", "Murlex-a-b.c_d"})
    EXPECT_TRUE(is_allowed_mirror_name(ok)) << ok;
  for (const char* bad : {"", "Murlex", "murlex-2.2.0", "Setup-Murlex-2.2.0", "Murlex-2.2 .0",
                          "Murlex-(1)", "Murlex-a/b", "Murlex-%20", "Murlex-é"})
    EXPECT_FALSE(is_allowed_mirror_name(bad)) << bad;

  const std::string mirror = "https://mirror.test/releases/latest-linux.json";
  struct Case {
    const char* installer;
    const char* url;    // expected, or empty
    const char* error;  // expected, or empty
  } cases[] = {
      {"https://origin.test/dl/v2.2.0/Murlex-2.2.0.run", "https://mirror.test/releases/Murlex-2.2.0.run", ""},
      {"https://origin.test/Murlex-2.2.0.run?token=1#x", "https://mirror.test/releases/Murlex-2.2.0.run", ""},
      {"https://origin.test/dl/Setup-2.2.0.run", "", "Invalid mirrored update filename"},
      {"https://origin.test/dl/Murlex-2.2.0%20(1).run", "", "Invalid mirrored update filename"},
      {"https://origin.test/dl/Murlex-2.2.0 (1).run", "", "Invalid mirrored update filename"},
      {"https://origin.test/dl/", "", "Invalid mirrored update filename"},
      {"not a url", "", "Invalid mirrored update filename"},
  };
  // The installer URL's last path segment, with the query and fragment dropped, is joined onto the
  // mirror manifest's folder. An encoded "%20" is checked without being decoded, so it fails just
  // like the literal space.
  for (const auto& c : cases) {
    auto r = mirror_installer_url(c.installer, mirror);
    EXPECT_EQ(r.url, c.url) << c.installer;
    EXPECT_EQ(r.error, c.error) << c.installer;
  }
}

TEST(ManifestTest, OnlyHttpsInstallerUrls) {
  EXPECT_TRUE(is_https_url("https://example.test/Murlex-2.2.0"));
  for (const char* bad : {"http://example.test/x", "HTTPS://example.test/x", "ftp://example.test/x",
                          "file:///tmp/x", "https:", "/relative/x", ""})
    EXPECT_FALSE(is_https_url(bad)) << bad;
}

}  // namespace
}  // namespace murlex::update
