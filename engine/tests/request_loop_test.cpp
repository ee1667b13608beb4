/*
 * Tests for the engine's request loop, driven through real pipes. LineReader cuts a byte stream
 * into lines with a size limit. handle_request_line turns one line into the protocol lines that a
 * ProtocolWriter emits. find_pcm_member locates a base64 "pcm" text without a full parse.
 * HandlerTable matches command names exactly and runs its shutdown hooks once. The RequestHandling
 * fixture registers handlers that echo, emit events, throw, or return invalid UTF-8. Its answer()
 * runs one line against a fresh CapturePipe and returns every line written for it.
 */
#include "request_loop.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <random>

#include "engine_error.h"
#include "engine_test_pipe.h"

using namespace murlex::engine;

namespace {

// Feeds `input` through a pipe into a LineReader with a small limit; returns (line, too_large) pairs.
std::vector<std::pair<std::string, bool>> read_lines(const std::string& input, size_t max_bytes) {
  // fds[0] is the read end and fds[1] the write end; if pipe() fails the empty result makes any
  // non-empty expectation fail.
  int fds[2];
  if (pipe(fds) != 0) return {};
  // The feeder runs on its own thread so the reader blocks and wakes on partial chunks, as it
  // would on a real pipe; it captures by reference, so it must be joined before this function
  // returns.
  std::thread feeder([&] {
    // Several small writes, so lines cross read boundaries.
    for (size_t i = 0; i < input.size(); i += 3) {
      // Writes at most 3 bytes per call, so "123456789\n" arrives as "123", "456", "789", "\n".
      if (write(fds[1], input.data() + i, std::min<size_t>(3, input.size() - i)) < 0) break;
    }
    // Closing the write end gives the reader end-of-file, which is the only way the next() loop
    // below stops.
    close(fds[1]);
  });
  // Reads from the pipe's read end, with max_bytes as its per-line limit.
  LineReader reader(fds[0], max_bytes);
  std::vector<std::pair<std::string, bool>> out;
  std::string line;
  bool too_large = false;
  while (reader.next(line, too_large)) out.emplace_back(line, too_large);
  // By now the reader has seen end-of-file, so the feeder has already closed its end and the join
  // returns at once.
  feeder.join();
  close(fds[0]);
  return out;
}

using Lines = std::vector<std::pair<std::string, bool>>;

}  // namespace

// With a limit of 8 bytes, an 8-byte line passes unflagged. A longer line keeps its first 8 bytes,
// is flagged, and loses the rest up to the line feed. A CR before the line feed stays in the line.
// A final line without a line feed is still returned, and empty input yields no lines.
TEST(LineReader, SplitsAtLineFeedAndDropsTheOversizedRest) {
  struct Case {
    std::string input;
    Lines expected;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {{"", false}}},
      {"a\r\nb\n", {{"a\r", false}, {"b", false}}},
      {"12345678\n", {{"12345678", false}}},                           // exactly the limit
      {"123456789\nnext\n", {{"12345678", true}, {"next", false}}},  // one byte more
      {"123456789abcdefghij\nok", {{"12345678", true}, {"ok", false}}},
      {"last", {{"last", false}}},               // no final line feed
      {"x\n123456789", {{"x", false}, {"12345678", true}}},  // too large and unfinished
      {"\n\n", {{"", false}, {"", false}}},
  };
  // Streams the input on failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(read_lines(c.input, 8), c.expected) << c.input;
}

// Each test gets a fresh HandlerTable; SetUp fills it with handlers whose outcomes are known, so
// replies can be compared as exact text.
class RequestHandling : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returns the payload unchanged, so the reply's "result" shows what the loop parsed.
    table_.add("test.echo", [](const Json& payload, RequestContext&) { return payload; });
    // Emits two events before returning, to check that events are written ahead of the final
    // reply.
    table_.add("test.events", [](const Json& payload, RequestContext& request) {
      request.emit_event("test.partial", {{"text", "a"}});
      request.emit_event("test.partial", {{"text", "ab"}});
      return Json{{"text", "ab"}};
    });
    table_.add("test.throws", [](const Json&, RequestContext&) -> Json {
      throw EngineError("Model file not installed: /m");
    });
    // An exception whose message is empty; the expected reply carries "" as its error.
    table_.add("test.throws_empty",
               [](const Json&, RequestContext&) -> Json { throw std::runtime_error(""); });
    // Throws an int, which is not a std::exception; the expected reply still fails with an empty
    // error.
    table_.add("test.throws_other", [](const Json&, RequestContext&) -> Json { throw 42; });
    // 0xC0 is not valid UTF-8; the expected reply carries the U+FFFD replacement bytes in its
    // place.
    table_.add("test.bad_utf8", [](const Json&, RequestContext&) { return Json("a\xC0z"); });
  }

  // A new pipe per call keeps replies from separate lines apart; the writer's failure callback
  // turns a failed write into a test failure.
  std::vector<std::string> answer(const std::string& line, bool too_large = false) {
    CapturePipe pipe;
    ProtocolWriter writer(pipe.write_fd(), [] { ADD_FAILURE() << "write failed"; });
    // Replies are read back only after this returns, so the test expects them all to be written
    // before the call ends.
    handle_request_line(line, too_large, table_, writer);
    return pipe.lines();
  }

  HandlerTable table_;
};

TEST_F(RequestHandling, EnvelopeChecksInOrder) {
  struct Case {
    std::string line;
    std::string reply;
  };
  // The expected replies show the order of checks. A line that is not an object, or lacks "id", or
  // whose "payload" is not an object, is refused with id null. Only then is "type" checked: a
  // non-string type gives "Expected a string", and an absent, empty or differently cased name is
  // unknown, with the id kept. Keys come out sorted, extra members are ignored, and surrounding
  // white space including a CR is accepted.
  const Case cases[] = {
      {R"({"id":7,"payload":{}})", R"({"error":"Unknown inference command","id":7,"ok":false})"},
      {R"({"id":7,"type":5,"payload":{}})", R"({"error":"Expected a string","id":7,"ok":false})"},
      {R"({"id":7,"type":null,"payload":{}})", R"({"error":"Expected a string","id":7,"ok":false})"},
      {R"({"id":7,"type":"vad.reset","payload":[]})",
       R"({"error":"Invalid inference command","id":null,"ok":false})"},
      {R"({"type":"test.echo","payload":{}})",
       R"({"error":"Invalid inference command","id":null,"ok":false})"},
      {R"({"id":1,"type":"test.echo"})", R"({"error":"Invalid inference command","id":null,"ok":false})"},
      {R"([1,2])", R"({"error":"Invalid inference command","id":null,"ok":false})"},
      {R"({"id":null,"type":"test.echo","payload":{"b":1,"a":"é"}})",
       R"({"id":null,"ok":true,"result":{"a":"é","b":1}})"},
      {R"({"id":{"z":[1,{"y":null}]},"type":"test.echo","payload":{}})",
       R"({"id":{"z":[1,{"y":null}]},"ok":true,"result":{}})"},
      {R"({"id":"s","type":"TEST.ECHO","payload":{}})",
       R"({"error":"Unknown inference command","id":"s","ok":false})"},
      {R"({"id":1,"type":"","payload":{}})", R"({"error":"Unknown inference command","id":1,"ok":false})"},
      {R"({"id":2,"type":"test.echo","payload":{"type":"x"},"extra":true})",
       R"({"id":2,"ok":true,"result":{"type":"x"}})"},
      {" {\"id\":3,\"type\":\"test.echo\",\"payload\":{}}\r",
       R"({"id":3,"ok":true,"result":{}})"},  // surrounding white space, CR included
      {R"({"id":4,"type":"test.throws","payload":{}})",
       R"({"error":"Model file not installed: /m","id":4,"ok":false})"},
      {R"({"id":5,"type":"test.throws_empty","payload":{}})", R"({"error":"","id":5,"ok":false})"},
      {R"({"id":6,"type":"test.throws_other","payload":{}})", R"({"error":"","id":6,"ok":false})"},
      {R"({"id":8,"type":"test.bad_utf8","payload":{}})",
       "{\"id\":8,\"ok\":true,\"result\":\"a\xEF\xBF\xBDz\"}"},
  };
  // Each line must produce exactly one reply.
  for (const auto& c : cases) EXPECT_EQ(answer(c.line), std::vector<std::string>{c.reply}) << c.line;
}

// Empty input, an overflowing number, trailing text, comments, a trailing comma and invalid UTF-8
// all fail to parse. The reply has id null and an error containing the parser's own
// "[json.exception." text.
TEST_F(RequestHandling, ParseFailuresCarryTheParserText) {
  for (const std::string line : {"", "1e400", "{\"id\":1,\"payload\":{}} x", "// c\n{}", "{\"id\":1,}",
                                 "\"\xFF\""}) {
    const auto lines = answer(line);
    ASSERT_EQ(lines.size(), 1u) << line;
    const Json reply = Json::parse(lines[0]);
    EXPECT_TRUE(reply["id"].is_null());
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find("[json.exception."), std::string::npos)
        << reply["error"];
  }
  // 1e400 exceeds the double range, and the parser's message for that case is expected to name the
  // overflow.
  EXPECT_NE(answer("1e400")[0].find("number overflow"), std::string::npos);
}

// Nesting is limited to 1000 levels, counting the top-level object.
TEST_F(RequestHandling, DeepNestingIsRefusedInsteadOfOverflowingTheStack) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deep_reply = R"({"error":"Inference command nested too deeply","id":null,"ok":false})";
  // The top-level object counts as one level.
  EXPECT_EQ(answer(R"({"id":)" + nested(999) + R"(,"type":"test.echo","payload":{}})"),
            std::vector<std::string>{R"({"id":)" + nested(999) + R"(,"ok":true,"result":{}})"});
  // 1000 arrays plus the object make 1001 levels, which is refused.
  EXPECT_EQ(answer(R"({"id":)" + nested(1000) + R"(,"type":"test.echo","payload":{}})"),
            std::vector<std::string>{deep_reply});
  // 200000 levels must be refused outright rather than parsed recursively.
  EXPECT_EQ(answer(R"({"id":1,"type":"test.echo","payload":{"a":)" + nested(200000) + "}}"),
            std::vector<std::string>{deep_reply});
  // 1000 bare arrays are within the limit, so they parse but are refused for not being an object.
  EXPECT_EQ(answer(nested(1000)),
            std::vector<std::string>{R"({"error":"Invalid inference command","id":null,"ok":false})"});
  // 1001 bare arrays exceed the limit.
  EXPECT_EQ(answer(nested(1001)), std::vector<std::string>{deep_reply});
}

// A match is expected only when the top-level "payload" appears once as an object holding exactly
// one unescaped "pcm" key. That key's value must be a string with no escapes or spaces. "pcm"
// members in "id", in nested objects or at the top level are ignored.
TEST(PcmMember, FoundOnlyWhenThePayloadHoldsItPlainly) {
  const std::string b64 = "AAECAw==";
  struct Case {
    std::string line;
    bool found;
  };
  const Case cases[] = {
      {R"({"id":1,"type":"vad.feed","payload":{"pcm":"AAECAw==","with_state":true}})", true},
      {R"( { "payload" : { "sample_rate" : 16000 , "pcm" : "AAECAw==" } , "id" : [1] } )", true},
      {R"({"id":{"pcm":"x"},"payload":{"a":{"pcm":"y"},"pcm":"AAECAw=="},"pcm":"z"})", true},
      {R"({"id":1,"payload":{"pcm":"AAECAw==","pcm":"AAECAw=="}})", false},      // two members
      {R"({"id":1,"payload":{"pcm":"AAECAw=="},"payload":{}})", false},         // two payloads
      {R"({"id":1,"payload":{"pcm":"AAECAw==","p\u0063m":""}})", false},         // escaped key
      {R"({"id":1,"p\u0061yload":{},"payload":{"pcm":"AAECAw=="}})", false},
      {R"({"id":1,"payload":{"pcm":"AAEC\u0041w=="}})", false},                  // escape in the text
      {R"({"id":1,"payload":{"pcm":"AAEC Aw=="}})", false},
      {R"({"id":1,"payload":{"pcm":5}})", false},
      {R"({"id":1,"payload":[{"pcm":"AAECAw=="}]})", false},
      {R"({"id":"x"pcm":"AAECAw==","payload":{}})", false},
      {R"({"id":1,"payload":{"pcm":"AAECAw==)", false},                           // cut short
  };
  for (const auto& c : cases) {
    // The result is a [begin, end) byte range into the line, not a copy.
    const auto found = find_pcm_member(c.line);
    EXPECT_EQ(found.has_value(), c.found) << c.line;
    // The substring is taken only when both sides agree, so an unexpected match never slices with
    // its range.
    if (found && c.found) EXPECT_EQ(c.line.substr(found->begin, found->end - found->begin), b64) << c.line;
  }
}

// Lines with a "pcm" member are parsed without its text and get it back as one copy. Whatever the
// line, the reply must be the one a plain parse of the whole line gives.
TEST_F(RequestHandling, PcmShortcutAnswersLikeAFullParse) {
  // The well-formed line that every round mutates; its "pcm" member is the one the shortcut would
  // extract.
  const std::string base =
      R"({"id":3,"type":"test.echo","payload":{"sample_rate":16000,"pcm":"AAECAw==","with_state":true}})";
  // Pieces chosen to break JSON structure, duplicate or escape keys, alter the base64 text, or add
  // invalid UTF-8.
  const std::string pieces[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", " ", "pcm", "\"pcm\":",
                                "payload", "\"payload\":{", "=", "A", "\\u0041", "\xff", "1"};
  // A fixed seed makes every run produce the same 20000 lines.
  std::mt19937 rng(11);
  int echoed = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line = base;
    // One to three edits per round, each at a random position including the end.
    for (int edits = 1 + rng() % 3; edits > 0; --edits) {
      const size_t at = rng() % (line.size() + 1);
      // About one edit in four removes 1 to 4 bytes; the rest insert a piece.
      if (rng() % 4 == 0 && at < line.size()) line.erase(at, 1 + rng() % 4);
      else line.insert(at, pieces[rng() % std::size(pieces)]);
    }
    std::string expected;
    // The expected reply comes from a plain parse of the whole line, independent of the pcm
    // shortcut.
    try {
      const Json request = Json::parse(line);
      if (!request.is_object() || !request.contains("id") || !request.contains("payload") ||
          !request["payload"].is_object() || request.value("type", Json()) != "test.echo") {
        // Lines that parse but fail the envelope are skipped.
        continue;  // other envelope rules, covered above
      }
      // A valid echo request must come back with its id and payload exactly as a full parse sees
      // them.
      expected = serialize_protocol_value(success_reply(request["id"], request["payload"]));
      ++echoed;
    } catch (const Json::parse_error& e) {
      // A line the parser rejects must get the parser's message and id null, even if the shortcut
      // found a "pcm" text.
      expected = serialize_protocol_value(failure_reply(Json(), e.what()));
      ++refused;
    }
    EXPECT_EQ(answer(line), std::vector<std::string>{expected}) << line;
  }
  // Both counts must exceed 1000 of the 20000 rounds, so the mutations exercise both outcomes.
  EXPECT_GT(echoed, 1000);
  EXPECT_GT(refused, 1000);
}

// The too_large flag alone decides this case: even a valid line is refused with id null.
TEST_F(RequestHandling, TooLargeLineIsRefusedBeforeParsing) {
  EXPECT_EQ(answer(R"({"id":1,"type":"test.echo","payload":{}})", /*too_large=*/true),
            std::vector<std::string>{R"({"error":"Inference command too large","id":null,"ok":false})"});
}

// Each event line carries the request's id, here an array, and precedes the final reply in
// emission order.
TEST_F(RequestHandling, EventsPrecedeTheReplyAndCarryTheId) {
  EXPECT_EQ(answer(R"({"id":[9],"type":"test.events","payload":{}})"),
            (std::vector<std::string>{R"({"id":[9],"payload":{"text":"a"},"type":"test.partial"})",
                                      R"({"id":[9],"payload":{"text":"ab"},"type":"test.partial"})",
                                      R"({"id":[9],"ok":true,"result":{"text":"ab"}})"}));
}

// A duplicate name throws logic_error, and lookup matches exactly, case included. Shutdown hooks
// run in registration order. A throwing hook does not stop the ones after it. A second shutdown()
// runs nothing.
TEST(HandlerTable, LookupIsExactAndShutdownRunsOnceInOrder) {
  std::vector<int> order;
  {
    HandlerTable table;
    table.add("a.b", [](const Json&, RequestContext&) { return Json(); });
    EXPECT_THROW(table.add("a.b", [](const Json&, RequestContext&) { return Json(); }),
                 std::logic_error);
    EXPECT_NE(table.find("a.b"), nullptr);
    EXPECT_EQ(table.find("a.B"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    table.on_shutdown([&] { order.push_back(1); });
    table.on_shutdown([&] {
      order.push_back(2);
      throw std::runtime_error("ignored");
    });
    table.on_shutdown([&] { order.push_back(3); });
    table.shutdown();
    table.shutdown();
  }  // the destructor does not run them again
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
