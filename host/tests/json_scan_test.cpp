// scan_json_object: it must judge every text as the host's JSON parser does, find each member's
// value as written, and call a value canonical only when it is byte for byte what to_json_line
// would write for it, since such values are passed on without being parsed again.
#include <gtest/gtest.h>

#include <random>

#include "json_line.h"
#include "json_scan.h"

using namespace murlex::host;

namespace {

// What the parser says about `text`: valid (a root object within the depth limit) or not.
bool parser_accepts(const std::string& text, int max_depth) {
  bool too_deep = false;
  json v = json::parse(
      text,
      [&](int depth, json::parse_event_t e, json&) {
        if ((e == json::parse_event_t::object_start || e == json::parse_event_t::array_start) && max_depth > 0 &&
            depth >= max_depth)
          too_deep = true;
        return !too_deep;
      },
      false);
  return !too_deep && !v.is_discarded() && v.is_object();
}

// Checks the scan of `text` against the parser; returns the members (views into `text`).
std::optional<std::vector<JsonMember>> checked_scan(const std::string& text, int max_depth = 0) {
  auto members = scan_json_object(text, max_depth);
  EXPECT_EQ(members.has_value(), parser_accepts(text, max_depth)) << text;
  if (!members) return members;
  json whole = json::parse(text);
  for (const auto& m : *members) {
    json value = json::parse(m.value, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text << " member " << m.name;
    if (m.canonical) {
      EXPECT_EQ(std::string(m.value), value.dump(-1, ' ', false, json::error_handler_t::replace)) << text;
    }
    if (m.plain_name && find_member(*members, m.name) == &m) {
      EXPECT_EQ(whole[std::string(m.name)], value) << text;
    }
  }
  return members;
}

}  // namespace

TEST(JsonScan, AgreesWithTheParserAndFindsEachValueAsWritten) {
  const char* texts[] = {
      R"({})", R"( { } )", R"({"a":1})", R"({"cmd":"desktop_invoke","args":{"channel":"x","payload":{"b":1,"a":[1,2]}}})",
      R"({"a":{"b":{"c":[true,false,null,"",0,-1,123456789012345678]}}})", R"({"a" : [ 1 , 2 ] , "b" : "x"})",
      R"({"a":1,"a":2})", R"({"a":"\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00"})", R"({"\u0061":1,"a":2})",
      R"({"n":[0,-0,1.5,-2e10,1E+2,1e-7,1234567890123456789,12345678901234567890123]})",
      "{\"u\":\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}", R"({"a":{}} )", R"({"a":[[]]})",
      // Not accepted: the parser refuses each of these.
      R"([1])", R"("x")", R"(1)", R"()", R"({)", R"({"a"})", R"({"a":})", R"({"a":1,})", R"({,"a":1})",
      R"({"a":[1,]})", R"({"a":01})", R"({"a":1.})", R"({"a":.5})", R"({"a":-})", R"({"a":1e})", R"({"a":tru})",
      R"({"a":nul})", R"({"a":truex})", R"({"a":"\x"})", R"({"a":"\u12"})", R"({"a":"\ud800"})",
      R"({"a":"\udc00"})", R"({"a":"\ud800\u0041"})", R"({"a":1}x)", R"({"a":1}{})", R"({'a':1})",
      "{\"a\":\"\x01\"}", "{\"a\":\"\xff\"}", "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xed\xa0\x80\"}", "{\"a\":\"\xe2\x82\"}",
      R"({"a":[1}})", R"({"a":{"b":1]})",
  };
  for (const char* t : texts) checked_scan(t);
}

TEST(JsonScan, CanonicalOnlyWhereTheFramingWouldWriteTheSameBytes) {
  struct Case {
    const char* text;
    bool canonical;  // of member "v"
  } cases[] = {
      {R"({"v":{"a":1,"b":[true,null,"x"]}})", true},
      {R"({"v":{"b":1,"a":2}})", false},             // members out of order
      {R"({"v":{"a":1,"a":2}})", false},             // duplicate
      {R"({"v":{"B":1,"a":2}})", true},              // byte order: "B" < "a"
      {R"({"v":{"a":1,"é":2}})", true},
      {R"({"v":{"\u0061":1}})", false},              // escaped name
      {R"({"v":[1, 2]})", false},                    // whitespace inside
      {R"({"v": [1,2] })", true},                    // around the value is not part of it
      {R"({"v":"a\"b\\c\nd"})", true},
      {R"({"v":"a\/b"})", false},
      {R"({"v":"\u0041"})", false},
      {R"({"v":1.5})", false},
      {R"({"v":1e3})", false},
      {R"({"v":-0})", false},
      {R"({"v":-123456789012345678})", true},
      {R"({"v":1234567890123456789})", false},       // 19 digits: may not come back as an integer
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    auto members = checked_scan(text);
    ASSERT_TRUE(members) << c.text;
    const JsonMember* v = find_member(*members, "v");
    ASSERT_NE(v, nullptr) << c.text;
    EXPECT_EQ(v->canonical, c.canonical) << c.text;
  }
}

TEST(JsonScan, DepthLimitCountsTheRootAndNeverRecurses) {
  const std::string at_limit = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  const std::string over = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_TRUE(checked_scan(at_limit, 128));
  EXPECT_FALSE(checked_scan(over, 128));
  // Far deeper than any stack would take if the scan recursed.
  const std::string deep = "{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  auto members = scan_json_object(deep);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->at(0).value.size(), 2000000u);
  EXPECT_FALSE(scan_json_object(deep, 128));
}

// Random edits of valid texts: whatever comes out, the scan and the parser agree.
TEST(JsonScan, AgreesWithTheParserOnMutatedTexts) {
  const std::string seeds[] = {
      R"({"channel":"meeting.get","id":12,"label":"main","payload":{"meetingId":"m1","n":[1,2.5,{"x":null}]}})",
      R"({"id":7,"result":{"items":[{"id":"a","title":"caf\u00e9 \"q\"","t":1.25e3}],"more":false}})",
      "{\"event\":{\"type\":\"x\",\"payload\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"},\"target\":\"main\"}",
  };
  const char alphabet[] = "{}[]\":,\\ 0123456789.-+eEtrufalsn\x01\x7f\xc3\xa9\xff";
  std::mt19937 rng(20261213);
  for (const auto& seed : seeds) {
    for (int round = 0; round < 4000; ++round) {
      std::string t = seed;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !t.empty(); ++e) {
        const std::size_t at = rng() % t.size();
        const char c = alphabet[rng() % (sizeof alphabet - 1)];
        switch (rng() % 3) {
          case 0: t[at] = c; break;
          case 1: t.insert(t.begin() + static_cast<long>(at), c); break;
          default: t.erase(at, 1); break;
        }
      }
      checked_scan(t, 16);
    }
  }
}

TEST(JsonScan, HelpersForIdsAndPlainStrings) {
  EXPECT_EQ(unsigned_integer("0"), 0u);
  EXPECT_EQ(unsigned_integer("18446744073709551615"), UINT64_MAX);
  for (const char* no : {"18446744073709551616", "-1", "1.0", "1e2", "01", "", "\"3\""})
    EXPECT_FALSE(unsigned_integer(no)) << no;
  EXPECT_EQ(plain_string(R"("meeting.get")"), "meeting.get");
  EXPECT_FALSE(plain_string(R"("a\"b")"));
  EXPECT_FALSE(plain_string("5"));
  for (std::string s : {std::string("meeting.get"), std::string("a\"b\\c\n\x01"), std::string("h\xc3\xa9"),
                        std::string("bad \xff byte")}) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(out, json(s).dump(-1, ' ', false, json::error_handler_t::replace)) << s;
  }
}
