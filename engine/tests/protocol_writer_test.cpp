#include "protocol_writer.h"

#include <csignal>

#include <gtest/gtest.h>

#include "engine_test_pipe.h"

using namespace murlex::engine;

TEST(ProtocolSerializer, CompactSortedRawUtf8) {
  struct Case {
    Json value;
    std::string text;
  };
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
    EXPECT_EQ(Json::parse(serialize_protocol_value(Json(d))).get<double>(), d);
  }
}

TEST(ProtocolSerializer, ReplyAndEventShapes) {
  const Json id = Json::parse(R"({"k":[1,"x"]})");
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
  writer.write(Json("line\nbreak"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(pipe.lines(), (std::vector<std::string>{R"({"error":"x","id":1,"ok":false})",
                                                     R"("line\nbreak")"}));
}

TEST(ProtocolWriter, ClosedReaderCallsTheFailureHook) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int failures = 0;
  ProtocolWriter writer(fds[1], [&] { ++failures; });
  writer.write(Json::object());
  EXPECT_EQ(failures, 1);
  close(fds[1]);
}
