/*
 * Tests the updater settings. The compiled-in defaults must match the version in the package file
 * named by MURLEX_PACKAGE_JSON and the fixed Linux values and limits. MURLEX_UPDATER_OVERRIDE
 * changes the endpoints and the CA bundle in every build, but the key and version only outside
 * release builds. A malformed override is dropped as a whole.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "updater.h"

namespace murlex::update {
namespace {

// Sets the variable for one scope and removes it on destruction, so later tests see the defaults;
// the 1 passed to setenv replaces any earlier value.
struct EnvOverride {
  explicit EnvOverride(const char* value) { setenv("MURLEX_UPDATER_OVERRIDE", value, 1); }
  ~EnvOverride() { unsetenv("MURLEX_UPDATER_OVERRIDE"); }
};

// The version the application answers everywhere: the control service's package file.
std::string package_version() {
  std::ifstream in(MURLEX_PACKAGE_JSON);
  nlohmann::json package = nlohmann::json::parse(in, nullptr, false);
  // An unreadable file or a missing version gives "", which the first test rejects and reports
  // with the path.
  return package.is_object() && package["version"].is_string() ? package["version"].get<std::string>() : "";
}

TEST(SettingsTest, CompiledInValuesForThisPlatform) {
  Settings s = default_settings();
  ASSERT_FALSE(package_version().empty()) << MURLEX_PACKAGE_JSON;
  EXPECT_EQ(s.current_version, package_version());
  EXPECT_EQ(s.target, "linux-x86_64");
  EXPECT_EQ(s.manifest_name, "latest-linux.json");
  EXPECT_EQ(s.release_base.rfind("https://", 0), 0u);
  EXPECT_EQ(s.mirror_base.rfind("https://", 0), 0u);
  EXPECT_EQ(s.manifest_limit, 65536u);
  // 536870912 bytes is 512 MiB for the installer, against 65536 bytes (64 KiB) for the manifest.
  EXPECT_EQ(s.installer_limit, 536870912u);
  EXPECT_EQ(s.manifest_timeout, std::chrono::seconds(12));
  EXPECT_EQ(s.installer_timeout, std::chrono::seconds(3600));
  EXPECT_EQ(s.progress_interval, std::chrono::milliseconds(120));
}

TEST(SettingsTest, OverrideChangesEndpointsAndCaAlwaysAndTheKeyOnlyOutsideReleaseBuilds) {
  EnvOverride env(R"({"caBundle":"/ca.pem","releaseBase":"https://a/","mirrorBase":"https://b/",
                      "pubkey":"S0VZ","version":"1.0.0"})");
  Settings s = settings_from_environment();
  EXPECT_EQ(s.ca_bundle, "/ca.pem");
  EXPECT_EQ(s.release_base, "https://a/");
  EXPECT_EQ(s.mirror_base, "https://b/");
#ifdef MURLEX_RELEASE_BUILD
  EXPECT_EQ(s.pubkey, default_settings().pubkey);
  EXPECT_EQ(s.current_version, default_settings().current_version);
#else
  EXPECT_EQ(s.pubkey, "S0VZ");
  EXPECT_EQ(s.current_version, "1.0.0");
#endif
}

TEST(SettingsTest, MalformedOverrideIsIgnoredAsAWhole) {
  // In the third case releaseBase is valid but mirrorBase is a number, and releaseBase must still
  // stay at its default.
  for (const char* bad : {"not json", "[1]", R"({"releaseBase":"https://a/","mirrorBase":5})"}) {
    EnvOverride env(bad);
    Settings s = settings_from_environment();
    EXPECT_EQ(s.release_base, default_settings().release_base) << bad;
    EXPECT_EQ(s.mirror_base, default_settings().mirror_base) << bad;
  }
}

}  // namespace
}  // namespace murlex::update
