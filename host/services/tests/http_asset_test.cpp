/*
 * Checks the asset server's loopback URLs and request heads: asset_http_url turns a port, a token
 * and a file path into a URL, asset_path_from_target gives the path back only for targets carrying
 * that same token, and parse_http_request_head reads the method, target and Range value from a raw
 * head.
 */
#include "http_asset.h"

#include <gtest/gtest.h>

#include <vector>

using namespace murlex::services;

TEST(HttpAsset, UrlAndTargetRoundTrip) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string url = asset_http_url(40123, token, "/x/a-b_c 1.wav");
  // All bytes but ASCII letters and digits become uppercase %XX, so each "/" turns into %2F and
  // the whole path is one segment after the token.
  EXPECT_EQ(url, "http://127.0.0.1:40123/" + token + "/%2Fx%2Fa%2Db%5Fc%201%2Ewav");
  auto path = asset_path_from_target("/" + token + "/%2Fx%2Fa%2Db%5Fc%201%2Ewav", token);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/x/a-b_c 1.wav");
  EXPECT_EQ(asset_path_from_target("/" + token + "/%2Fa.wav?t=3", token), "/a.wav");
  // Every byte but ASCII letters and digits is escaped, UTF-8 included.
  EXPECT_EQ(asset_http_url(1, token, "/r/\xC3\xA9.ogg"), "http://127.0.0.1:1/" + token + "/%2Fr%2F%C3%A9%2Eogg");
  EXPECT_EQ(asset_path_from_target("/" + token + "/%2Fr%2F%C3%A9%2Eogg", token), "/r/\xC3\xA9.ogg");
}

TEST(HttpAsset, TargetsWithoutTheTokenAreRefused) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (const std::string& target : std::vector<std::string>{"/", "/%2Fa.wav", "/0123456789abcdef0123456789abcdeX/%2Fa.wav", "/" + token,
                             "/" + token + "x/%2Fa.wav", "/" + token + "/relative.wav", "/" + token + "/%2Fa%00b",
                             token + "/%2Fa.wav"}) {
    // Refused here: a missing or near-miss token, nothing or extra text after it, a decoded path
    // not starting with "/", a decoded NUL, and a target without its leading "/".
    EXPECT_FALSE(asset_path_from_target(target, token)) << target;
  }
  EXPECT_FALSE(asset_path_from_target("//%2Fa.wav", ""));
}

TEST(HttpAsset, RequestHead) {
  // Header names match in any letter case, and spaces before a value are trimmed.
  auto r = parse_http_request_head("GET /t/%2Fa.wav HTTP/1.1\r\nHost: 127.0.0.1\r\nrange:  bytes=10-\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->target, "/t/%2Fa.wav");
  EXPECT_EQ(r->range, "bytes=10-");
  auto none = parse_http_request_head("HEAD /x HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->range, "");
  // A request line without a version, a header line without a colon and a head without CRLF all
  // fail.
  EXPECT_FALSE(parse_http_request_head("GET /x\r\n\r\n"));
  EXPECT_FALSE(parse_http_request_head("GET /x HTTP/1.1\r\nbroken header\r\n\r\n"));
  EXPECT_FALSE(parse_http_request_head("no line end"));
}
