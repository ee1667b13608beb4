/*
 * Tests semantic-version parsing and precedence. parse_version rejects anything off the strict
 * major.minor.patch form with optional pre-release and build parts. compare_versions orders the
 * numbers numerically, ranks a pre-release below its release and ignores build metadata.
 */
#include "version.h"

#include <gtest/gtest.h>

namespace murlex::update {
namespace {

// A parse failure is already reported by the EXPECT_TRUE; 99 is only a non-zero result so the
// caller's checks can run.
int cmp(const char* a, const char* b) {
  auto va = parse_version(a), vb = parse_version(b);
  EXPECT_TRUE(va && vb) << a << " / " << b;
  return va && vb ? compare_versions(*va, *vb) : 99;
}

TEST(VersionTest, PrecedenceFollowsSemanticVersioning) {
  // Each pair: lower, higher.
  const char* ascending[][2] = {
      {"2.1.3", "2.1.4"},           {"2.1.3", "2.2.0"},         {"2.1.3", "3.0.0"},
      {"2.9.0", "2.10.0"},          {"2.1.3-rc.1", "2.1.3"},    {"2.1.3-alpha", "2.1.3-alpha.1"},
      {"2.1.3-alpha.1", "2.1.3-alpha.beta"}, {"2.1.3-beta.2", "2.1.3-beta.11"},
      {"2.1.3-beta.11", "2.1.3-rc.1"}, {"1.99.99", "2.0.0-0"},
  };
  // Each pair is compared in both orders. beta.2 < beta.11 shows that numeric identifiers compare
  // as numbers, and alpha.1 < alpha.beta shows that a numeric identifier ranks below an
  // alphanumeric one.
  for (auto& p : ascending) {
    EXPECT_LT(cmp(p[0], p[1]), 0) << p[0] << " < " << p[1];
    EXPECT_GT(cmp(p[1], p[0]), 0) << p[1] << " > " << p[0];
  }
  EXPECT_EQ(cmp("2.1.3", "2.1.3"), 0);
  EXPECT_EQ(cmp("2.1.3+build.5", "2.1.3+other"), 0);
}

TEST(VersionTest, RejectsWhatIsNotASemanticVersion) {
  // Leading zeros, empty identifiers, a "v" prefix, surrounding spaces and a major too large for
  // the integer type are all refused.
  for (const char* bad : {"", "2", "2.1", "2.1.3.4", "v2.1.3", "02.1.3", "2.01.3", "2.1.3-",
                          "2.1.3-01", "2.1.3-a..b", "2.1.3+", "2.1.x", " 2.1.3", "2.1.3 ",
                          "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
  auto v = parse_version("10.20.30-rc.1+sha.5114f85");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 30u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
}

}  // namespace
}  // namespace murlex::update
