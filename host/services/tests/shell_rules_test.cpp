/*
 * Checks the rules behind the shell services: which external URLs may be opened and how they are
 * rewritten first, how file paths are judged absolute and resolved, UTF-8 validity, single HTTP
 * byte ranges read against a file size, and audio content types by extension. Each case pairs an
 * input with the expected result or error text.
 */
#include "shell_rules.h"

#include <gtest/gtest.h>

using namespace murlex::services;

TEST(ShellExternalUrl, SchemesAndNormalisation) {
  struct Case { const char* url; bool ok; const char* text; };
  // http and https are lowercased, get "/" for an empty path and lose default ports and leading
  // zeros in a port; outer spaces are trimmed and tabs and newlines are removed anywhere, so
  // "java\nscript:" still reads as javascript and is refused.
  const Case cases[] = {
      {"https://Example.COM", true, "https://example.com/"},
      {"HTTP://Example.com:80/a?b#c", true, "http://example.com/a?b#c"},
      {"https://user@host:8443/x", true, "https://user@host:8443/x"},
      {"  https://example.com/path  ", true, "https://example.com/path"},
      {"mailto:someone@example.com", true, "mailto:someone@example.com"},
      {"ms-settings:privacy-microphone", true, "ms-settings:privacy-microphone"},
      {"x-apple.systempreferences:com.apple.preference.security", true,
       "x-apple.systempreferences:com.apple.preference.security"},
      {"file:///etc/passwd", false, "Unsupported URL"},
      {"data:text/html,hi", false, "Unsupported URL"},
      {"javascript:alert(1)", false, "Unsupported URL"},
      {"example.com", false, "relative URL without a base"},
      {"", false, "relative URL without a base"},
      {"https://", false, "empty host"},
      {"https://host:99999/", false, "invalid port number"},
      {"https://exa\nmple.com/a\tb\r", true, "https://example.com/ab"},
      {"java\nscript:alert(1)", false, "Unsupported URL"},
      {"https://exa\x01mple.com/", false, "invalid domain character"},
      {"https://exa\x7Fmple.com/", false, "invalid domain character"},
      {"http://a:0080/", true, "http://a/"},
      {"https://a:08443/x", true, "https://a:8443/x"},
      {"http://[::1]:8080/x", true, "http://[::1]:8080/x"},
      {"http://[", false, "invalid IPv6 address"},
      {"http://[evil.com]/", false, "invalid IPv6 address"},
      {"http://a:b:80/", false, "invalid domain character"},
      {"https://a.com/x y\\z\x01?q=a\\b c'#f g`", true, "https://a.com/x%20y/z%01?q=a\\b%20c%27#f%20g%60"},
      {"https://a.com/\xC3\xA9{}", true, "https://a.com/%C3%A9%7B%7D"},
      {"mailto:a b@example.com?subject=x y", true, "mailto:a b@example.com?subject=x%20y"},
  };
  // In http paths a backslash becomes "/" and spaces, braces, control and non-ASCII bytes are
  // escaped; the query keeps its backslash but escapes spaces and quotes; mailto keeps spaces
  // before "?" and escapes them after.
  for (const auto& c : cases) {
    auto r = external_url_to_open(c.url);
    EXPECT_EQ(r.ok, c.ok) << c.url;
    EXPECT_EQ(r.text, c.text) << c.url;
  }
}

TEST(ShellPaths, AbsoluteAndMadeAbsolute) {
  EXPECT_TRUE(is_absolute_path("/rec/a.wav"));
  EXPECT_FALSE(is_absolute_path("notes/a.txt"));
  // Only a leading "/" counts, so a drive-letter path is not absolute here.
  EXPECT_FALSE(is_absolute_path("C:\\a.txt"));
  EXPECT_FALSE(is_absolute_path(""));
  EXPECT_EQ(make_absolute("a.wav", "/home/u"), "/home/u/a.wav");
  EXPECT_EQ(make_absolute("./x/../b//c.wav", "/home/u"), "/home/u/b/c.wav");
  // The base is ignored for absolute input, and ".." at the root stays at the root.
  EXPECT_EQ(make_absolute("/a/../../b", "/ignored"), "/b");
  EXPECT_EQ(make_absolute("/a/b/", "/"), "/a/b");
  EXPECT_TRUE(contains_nul(std::string("/a\0b", 4)));
  EXPECT_FALSE(contains_nul("/a/b"));
}

TEST(ShellUtf8, ValidityForPaths) {
  EXPECT_TRUE(is_valid_utf8("/a/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4"));
  // Stray bytes, truncated sequences, overlong forms and surrogates are all invalid.
  EXPECT_FALSE(is_valid_utf8("/a/\xFF"));
  EXPECT_FALSE(is_valid_utf8("/a/\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
}

TEST(AssetByteRange, SingleRangesClampedOrRefused) {
  using K = ByteRange::Kind;
  struct Case { const char* header; uint64_t size; K kind; uint64_t first, last; };
  // A header that is empty, uses another unit, lists several ranges, has non-digits or starts
  // after it ends is ignored, and the whole file is served. An end past the file is clamped, and a
  // suffix counts from the end: bytes=-100 on 1000 bytes gives 900 to 999. A start at or after the
  // size, bytes=-0, or an empty file is unsatisfiable.
  const Case cases[] = {
      {"", 1000, K::whole, 0, 999},
      {"bytes=0-", 1000, K::partial, 0, 999},
      {"bytes=100-199", 1000, K::partial, 100, 199},
      {"bytes=900-5000", 1000, K::partial, 900, 999},
      {"bytes=-100", 1000, K::partial, 900, 999},
      {"bytes=-5000", 1000, K::partial, 0, 999},
      {"bytes=1000-", 1000, K::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, K::unsatisfiable, 0, 0},
      {"bytes=5-1", 1000, K::whole, 0, 999},
      {"bytes=0-1,5-6", 1000, K::whole, 0, 999},
      {"items=0-1", 1000, K::whole, 0, 999},
      {"bytes=a-b", 1000, K::whole, 0, 999},
      {"bytes=0-", 0, K::unsatisfiable, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // Offsets are not compared for unsatisfiable ranges or an empty file.
    if (r.kind != K::unsatisfiable && c.size) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

TEST(AssetContentType, AudioByExtension) {
  EXPECT_EQ(asset_content_type("/a/b.WAV"), "audio/wav");
  EXPECT_EQ(asset_content_type("/a/b.opus"), "audio/ogg");
  // Extensions match in any letter case, and a dot in a folder name is not an extension.
  EXPECT_EQ(asset_content_type("/a.b/c"), "application/octet-stream");
}
