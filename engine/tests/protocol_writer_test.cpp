/*
 * Pins down the text the engine writes on its protocol channel and how ProtocolWriter delivers it.
 * serialize_protocol_value and append_protocol_value must give compact JSON with keys in byte
 * order, raw UTF-8 with invalid bytes replaced, and shortest round-trip numbers, matching the JSON
 * library's replacing dump exactly. The writer must emit one line per value, reuse its buffer
 * without leftovers and call its failure hook when a write fails.
 */
#include "protocol_writer.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "engine_test_pipe.h"

using namespace murlex::engine;

TEST(ProtocolSerializer, CompactSortedRawUtf8) {
  struct Case {
    Json value;
    std::string text;
  };
  // Keys sort by byte value, so "Z" comes before "_", "a" and the two-byte "é". Each invalid byte
  // becomes U+FFFD, while a cut-off multi-byte character becomes a single one.
  const Case cases[] = {
      {Json::parse(R"({"result":{"b":1,"a":2},"ok":true,"id":7})"),
       R"({"id":7,"ok":true,"result":{"a":2,"b":1}})"},
      {Json::parse(R"({"Z":0,"a":0,"_":0,"é":0})"), "{\"Z\":0,\"_\":0,\"a\":0,\"\xC3\xA9\":0}"},
      {Json("会议 ✓"), "\"会议 ✓\""},
      {Json("bad \xFF\xFE end"), "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\""},
      {Json("cut \xE4\xBC"), "\"cut \xEF\xBF\xBD\""},
      {Json("quote \" and \n control \x01"), R"("quote \" and \n control \u0001")"},
      {Json(0.1), "0.1"},
      {Json(1.0), "1.0"},
      {Json(-2.5e-7), "-2.5e-07"},
      {Json(1.0 / 3.0), "0.3333333333333333"},
      {Json(123456789012345678), "123456789012345678"},
      {Json(18446744073709551615ull), "18446744073709551615"},
      {Json::array({1, 2.0, nullptr, false}), "[1,2.0,null,false]"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_protocol_value(c.value), c.text);
  // Shortest text that reads back to the same double.
  for (double d : {0.1 + 0.2, 1e300, 5e-324, 16000.5, 3.141592653589793}) {
    // Parsing the text back must give the identical double, including the smallest subnormal and
    // 0.1 + 0.2.
    EXPECT_EQ(Json::parse(serialize_protocol_value(Json(d))).get<double>(), d);
  }
}

// Plain strings, objects and arrays are written by our own code; its text must be the library's, byte
// for byte, for every kind of value, and for strings with each kind of byte that needs care.
TEST(ProtocolSerializer, SameTextAsTheJsonLibrary) {
  auto library = [](const Json& value) {
    // This gives compact output, no escaping of non-ASCII text, and invalid UTF-8 replaced rather
    // than throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  const std::string strings[] = {
      "",         "plain text 123", "AAA=+/",      "quote \"", "back\\slash",
      "tab\tnl\n", "\x1F unit",      "del \x7F",    "~ }{ ][",  std::string("nul \0 in", 8),
      "bad \xFF",  "cut \xE4\xBC",    "\xC3\xA9t\xC3\xA9",
  };
  std::vector<Json> values = {nullptr, true, false, 0, -7, 18446744073709551615ull, 0.5, 1.0,
                              -2.5e-7, Json::object(), Json::array(), Json::binary({1, 2, 3})};
  Json object = Json::object(), array = Json::array();
  for (const auto& text : strings) {
    values.emplace_back(text);
    object[text] = text;
    array.push_back(Json{{text, Json::array({text, 1})}});
  }
  values.push_back(object);
  values.push_back(array);
  values.push_back(Json::parse(R"({"id":{"k":[1,"x",{}]},"ok":true,"result":{"current_segment_start":-1,
      "segments":[{"end_ms":1000.5,"pcm":"AAA=","start_ms":0.0}],"speech_detected":false}})"));
  Json deep = 1;
  // A thousand levels alternating between objects and arrays check deep nesting.
  for (int i = 0; i < 1000; ++i) deep = i % 2 ? Json::array({deep}) : Json{{"k", deep}};
  values.push_back(deep);

  // Random documents over an alphabet rich in the bytes that matter.
  std::mt19937 rng(22);
  // The explicit length keeps the embedded NUL as the alphabet's last single-byte character.
  const std::string alphabet = std::string("aZ09+/=\"\\\x01\x1F\x7F ~\0", 15) + "\xC3\xA9\xFF\xE4";
  auto random_string = [&] {
    std::string text(rng() % 12, ' ');
    for (auto& c : text) c = alphabet[rng() % alphabet.size()];
    return text;
  };
  std::function<Json(int)> random_value = [&](int depth) -> Json {
    // Past depth 3 only strings, integers, doubles and booleans are drawn, so the recursion always
    // ends.
    switch (depth > 3 ? rng() % 4 : rng() % 6) {
      case 0: return random_string();
      case 1: return static_cast<int64_t>(rng()) - (1ll << 31);
      case 2: return static_cast<double>(rng()) / 7.0;
      case 3: return rng() % 2 == 0;
      case 4: {
        Json members = Json::object();
        for (unsigned i = rng() % 4; i > 0; --i) members[random_string()] = random_value(depth + 1);
        return members;
      }
      default: {
        Json elements = Json::array();
        for (unsigned i = rng() % 4; i > 0; --i) elements.push_back(random_value(depth + 1));
        return elements;
      }
    }
  };
  for (int i = 0; i < 2000; ++i) values.push_back(random_value(0));

  for (const auto& value : values) {
    const std::string expected = library(value);
    EXPECT_EQ(serialize_protocol_value(value), expected);
    std::string appended = "x";
    // Appending must leave the existing prefix in place and add exactly the serialized text.
    append_protocol_value(appended, value);
    EXPECT_EQ(appended, "x" + expected);
  }
}

TEST(ProtocolSerializer, ReplyAndEventShapes) {
  const Json id = Json::parse(R"({"k":[1,"x"]})");
  // Members come out sorted: id, ok, result; then error, id, ok; then id, payload, type.
  EXPECT_EQ(serialize_protocol_value(success_reply(id, Json::object())),
            R"({"id":{"k":[1,"x"]},"ok":true,"result":{}})");
  EXPECT_EQ(serialize_protocol_value(failure_reply(nullptr, "Invalid inference command")),
            R"({"error":"Invalid inference command","id":null,"ok":false})");
  EXPECT_EQ(serialize_protocol_value(event_message(3, "llama.partial", {{"text", "Hi"}})),
            R"({"id":3,"payload":{"text":"Hi"},"type":"llama.partial"})");
}

TEST(ProtocolWriter, WritesOneLinePerValue) {
  CapturePipe pipe;
  bool failed = false;
  ProtocolWriter writer(pipe.write_fd(), [&] { failed = true; });
  writer.write(failure_reply(1, "x"));
  // The embedded line feed is escaped, so the value still takes one line.
  writer.write(Json("line\nbreak"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(pipe.lines(), (std::vector<std::string>{R"({"error":"x","id":1,"ok":false})",
                                                     R"("line\nbreak")"}));
}

// The writer keeps its line buffer between writes: a large line must not leave anything behind in a
// smaller one that follows.
TEST(ProtocolWriter, LargeLineThenSmallOnes) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  bool failed = false;
  ProtocolWriter writer(fileno(file), [&] { failed = true; });
  // Three MiB of text forces the buffer to grow far beyond what the later lines need.
  const std::string big(3 << 20, 'A');
  writer.write(Json{{"pcm", big}});
  writer.write(Json::object());
  writer.write(Json{{"pcm", "AAA="}});
  EXPECT_FALSE(failed);
  // The writer wrote through the file's descriptor, so rewinding the FILE and reading it back sees
  // the whole output.
  std::rewind(file);
  std::string all;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) all.append(chunk, n);
  std::fclose(file);
  EXPECT_EQ(all, "{\"pcm\":\"" + big + "\"}\n{}\n{\"pcm\":\"AAA=\"}\n");
}

TEST(ProtocolWriter, ClosedReaderCallsTheFailureHook) {
  // Ignoring SIGPIPE turns the write to a pipe with no reader into a failed call instead of
  // killing the test process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int failures = 0;
  ProtocolWriter writer(fds[1], [&] { ++failures; });
  writer.write(Json::object());
  // One failed write calls the hook exactly once.
  EXPECT_EQ(failures, 1);
  close(fds[1]);
}
