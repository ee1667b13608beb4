// The control pipe: writer framing, reader framing, routing, requests and the native worker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <map>
#include <set>
#include <thread>

#include "control.h"
#include "control_reader.h"
#include "line_reader.h"
#include "native_worker.h"

using namespace murlex::host;

namespace {

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    r = p[0], w = p[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
};

std::vector<std::string> read_lines(int fd) {
  LineReader reader(fd);
  std::vector<std::string> out;
  std::string line;
  while (reader.next(line) == LineReader::Status::Line) out.push_back(line);
  return out;
}

}  // namespace

TEST(ControlWriter, WritesCompactSortedUtf8LinesByteExact) {
  json v = {{"payload", {{"z", 1}, {"A", "é\"\\\n"}, {"f", 1536.0}, {"half", 0.5}, {"neg", -3}}},
            {"label", "main"}, {"id", 42u}, {"channel", "meeting.start"}};
  EXPECT_EQ(to_json_line(v),
            "{\"channel\":\"meeting.start\",\"id\":42,\"label\":\"main\",\"payload\":{\"A\":\"é\\\"\\\\\\n\","
            "\"f\":1536.0,\"half\":0.5,\"neg\":-3,\"z\":1}}\n");
  EXPECT_EQ(to_json_line(json::parse("[1e300, 0.1]")), "[1e+300,0.1]\n");
}

TEST(ControlReader, SplitsLfCrlfUnterminatedAndLongLines) {
  Pipe p;
  std::string long_line(20000, 'x');
  std::thread writer([&] {
    std::string data = "a\r\nb\n\n" + long_line + "\r\nc\rd\ntail\r";
    ASSERT_EQ(::write(p.w, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(p.w);
    p.w = -1;
  });
  auto lines = read_lines(p.r);
  writer.join();
  std::vector<std::string> want{"a", "b", "", long_line, "c\rd", "tail\r"};
  EXPECT_EQ(lines, want);
}

TEST(ControlReader, RoutesByTheFirstRuleThatFits) {
  struct Case {
    const char* line;
    RouteKind kind;
    bool ok = true;
    json value = nullptr;
  } cases[] = {
      {R"({"id":3,"error":null})", RouteKind::Reply, false, nullptr},
      {R"({"id":3})", RouteKind::Reply, true, nullptr},
      {R"({"id":3,"result":5,"error":"x"})", RouteKind::Reply, false, "x"},
      {R"({"id":18446744073709551615,"result":[1]})", RouteKind::Reply, true, json::array({1})},
      {R"({"id":"3","result":1})", RouteKind::Ignore},
      {R"({"id":-1})", RouteKind::Ignore},
      {R"({"id":1.5})", RouteKind::Ignore},
      {R"({"id":1e2})", RouteKind::Ignore},
      {R"({"id":18446744073709551616})", RouteKind::Ignore},
      {R"({"id":7,"native":1,"method":"window.show"})", RouteKind::Reply, true, nullptr},
      {R"({"native":null,"method":"window.show"})", RouteKind::Native},
      {R"({"id":"x","native":2})", RouteKind::Native},
      {R"({"event":{"type":"x"},"target":5})", RouteKind::Event},
      {R"([1,2])", RouteKind::Ignore},
      {R"("text")", RouteKind::Ignore},
      {R"(null)", RouteKind::Ignore},
  };
  for (const auto& c : cases) {
    Route r = route_control_value(json::parse(c.line));
    EXPECT_EQ(r.kind, c.kind) << c.line;
    if (c.kind == RouteKind::Reply) {
      EXPECT_EQ(r.reply.ok, c.ok) << c.line;
      EXPECT_EQ(r.reply.value, c.value) << c.line;
    }
  }
}

// Replies reach their request as the text the service wrote, with the outcome the parser's reading
// gives; lines the scan does not settle itself (escaped names, bad JSON, too deep) go the parser's way.
TEST(ControlReader, RepliesCarryTheServicesTextWithTheParsersOutcome) {
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string line;
    bool delivered;
    bool ok = true;
    json value = nullptr;
    std::string text = "";  // the text handed on, when the reply is delivered as text
  } cases[] = {
      {R"({"id":1,"result":{"b":[1, 2.50],"a":"\u00e9"}})", true, true, json::parse(R"({"a":"é","b":[1,2.5]})"),
       R"({"b":[1, 2.50],"a":"\u00e9"})"},
      {R"( {"result":"x" , "id":1} )", true, true, "x", R"("x")"},
      {R"({"id":1,"error":null})", true, false, nullptr, "null"},
      {R"({"id":1})", true, true, nullptr, ""},
      {R"({"id":1,"result":5,"error":{"code":"e"}})", true, false, json::parse(R"({"code":"e"})"), R"({"code":"e"})"},
      {R"({"id":1,"id":2,"result":1})", false},                     // the parser keeps the last "id"
      {R"({"\u0069d":1,"result":[true]})", true, true, json::array({true}), ""},
      // Lines the host cannot read still end their request, as a failure, when they begin the
      // way the service writes a reply.
      {R"({"id":1,"result":)" + deep + "}", true, false, "Invalid Murlex control response"},  // one level too deep
      {R"({"id":1,"result":"\ud800"})", true, false, "Invalid Murlex control response"},     // refused by the parser
      {R"({"id":1,"result":1)", true, false, "Invalid Murlex control response"},
      {"{\"id\":1,\"result\":\"\xff\"}", true, false, "Invalid Murlex control response"},   // not UTF-8
      {R"( { "id" : 1 , "result":[})", true, false, "Invalid Murlex control response"},
      {R"({"result":"\ud800","id":1})", true, false, "Invalid Murlex control response"},  // the id read after repair
      {R"({"result":"\udc00\ud800x","id":1})", true, false, "Invalid Murlex control response"},
      {R"({"result":1,"id":1)", false},                             // cut right after the id, which may go on
      {R"({"result":[1,"]"],"id":1,"x":tr)", true, false, "Invalid Murlex control response"},  // a whole id, anywhere
      {R"({"id":01,"result":1})", false},
      {R"({"id":1.0,"result":1})", false},
  };
  for (const auto& c : cases) {
    Pipe in;
    Control control(in.w);
    in.w = -1;
    std::optional<Reply> got;
    control.request("main", "c", json::object(), [&](Reply r) { got = std::move(r); });
    ReaderHooks hooks;
    EXPECT_TRUE(handle_control_line(c.line, control, hooks)) << c.line;
    EXPECT_EQ(got.has_value(), c.delivered) << c.line;
    if (!got || !c.delivered) continue;
    EXPECT_EQ(got->ok, c.ok) << c.line;
    EXPECT_EQ(got->get(), c.value) << c.line;
    EXPECT_EQ(got->text, c.text) << c.line;
    EXPECT_EQ(json::parse(got->get_text()), c.value) << c.line;
  }
}

// A native request the host cannot read (a lone surrogate from a page's text cut inside a pair,
// bytes that are not UTF-8, nesting too deep, a line cut short) is answered with an error under
// its "native" value instead of leaving the service's call waiting; nothing runs. Readable lines
// around it, a paired surrogate included, run as before.
TEST(ControlReader, UnreadableNativeRequestsAreAnsweredWithAnError) {
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  struct Case {
    std::string line;
    json answer;  // the line written back to the service, or null for none
  } cases[] = {
      {R"({"native":7,"method":"window.setTitle","args":{"label":"main","title":"Weekly \ud83c"}})",
       {{"error", "Invalid Murlex control request"}, {"native", 7}}},
      {R"({"method":"window.setTitle","native":"n-8","args":{"title":"\udf99 sync"}})",
       {{"error", "Invalid Murlex control request"}, {"native", "n-8"}}},
      {"{\"native\":9,\"method\":\"window.setTitle\",\"args\":{\"title\":\"\xff\xfe\"}}",
       {{"error", "Invalid Murlex control request"}, {"native", 9}}},
      {R"({"native":10,"method":"window.show","args":)" + deep + "}",
       {{"error", "Invalid Murlex control request"}, {"native", 10}}},
      {R"({"native":11,"method":"window.show","args":{"label":"ma)", {{"error", "Invalid Murlex control request"}, {"native", 11}}},
      // Cut short with the native value later in the line, or not a number: still answered.
      {R"({"method":"window.show","native":"n-13","args":{"label":"ma)",
       {{"error", "Invalid Murlex control request"}, {"native", "n-13"}}},
      {R"({"native":{"k":14},"method":"window.show","args":)", {{"error", "Invalid Murlex control request"}, {"native", {{"k", 14}}}}},
      // A native value cut where it may go on names no call: nothing is answered.
      {R"({"method":"window.show","native":15)", nullptr},
      // A native value that carries the bad text itself comes back repaired.
      {R"({"native":"\ud800","method":"window.show"})", {{"error", "Invalid Murlex control request"}, {"native", "\uFFFD"}}},
      // Events and other lines get no answer; an escaped backslash before "ud800" is no surrogate.
      {R"({"event":{"type":"x","payload":"\ud800"}})", nullptr},
      {R"({"native":12,"args":{"title":"\\ud800"},"method":"window.show"})", nullptr},
  };
  for (const auto& c : cases) {
    Pipe in;
    Control control(in.w);
    in.w = -1;
    std::vector<json> natives;
    ReaderHooks hooks;
    hooks.on_native = [&](json r) { natives.push_back(std::move(r)); return true; };
    EXPECT_TRUE(handle_control_line(c.line, control, hooks)) << c.line;
    control.close_input();
    auto written = read_lines(in.r);
    if (c.answer.is_null()) {
      EXPECT_TRUE(written.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(written.size(), 1u) << c.line;
    EXPECT_EQ(json::parse(written[0]), c.answer) << c.line;
    EXPECT_TRUE(natives.empty()) << c.line;
  }
  // The paired surrogate and the escaped backslash are read and run.
  Pipe in;
  Control control(in.w);
  in.w = -1;
  std::vector<json> natives;
  ReaderHooks hooks;
  hooks.on_native = [&](json r) { natives.push_back(std::move(r)); return true; };
  EXPECT_TRUE(handle_control_line(R"({"native":13,"method":"window.setTitle","args":{"title":"\ud83c\udf99"}})", control, hooks));
  ASSERT_EQ(natives.size(), 1u);
  EXPECT_EQ(natives[0]["args"]["title"], "\xF0\x9F\x8E\x99");
}

TEST(ControlReader, DispatchesNativeUpdateEventsAndSkipsBadLines) {
  Pipe out;
  Control control(-1);
  std::vector<json> natives, updates;
  std::vector<std::pair<std::optional<std::string>, json>> events;
  std::vector<std::string> logs;
  ReaderHooks hooks;
  hooks.on_native = [&](json r) { natives.push_back(r); return true; };
  hooks.on_update = [&](const json& r) { updates.push_back(r); };
  hooks.on_event = [&](const std::optional<std::string>& t, const json& e) { events.emplace_back(t, e); };
  hooks.log = [&](const std::string& l) { logs.push_back(l); };
  std::string data =
      std::string("{\"native\":1,\"method\":\"window.show\"}\n"
      "{\"native\":2,\"method\":\"update.check\"}\n"
      "{\"native\":3,\"method\":5}\n"
      "{\"event\":{\"type\":\"x\",\"payload\":1},\"target\":\"floating-caption\"}\n"
      "{\"event\":{\"type\":\"y\"},\"target\":5}\n"
      "not json\n\n\xff\xfe\n") +
      // Nested 128 deep (the object and 127 arrays) is relayed; one level more, or far more, is not.
      "{\"event\":" + std::string(127, '[') + std::string(127, ']') + "}\n" +
      "{\"event\":" + std::string(128, '[') + std::string(128, ']') + "}\n" +
      "{\"event\":" + std::string(200000, '[') + std::string(200000, ']') + "}\n" +
      "{\"native\":4,\"method\":\"window.hide\"}";
  std::thread writer([&] {
    ASSERT_EQ(::write(out.w, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(out.w);
    out.w = -1;
  });
  run_control_reader(out.r, control, hooks);
  writer.join();
  ASSERT_EQ(natives.size(), 3u);
  EXPECT_EQ(natives[0]["native"], 1);
  EXPECT_EQ(natives[1]["native"], 3);
  EXPECT_EQ(natives[2]["native"], 4);
  ASSERT_EQ(updates.size(), 1u);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, std::optional<std::string>("floating-caption"));
  EXPECT_EQ(events[0].second, json::parse(R"({"type":"x","payload":1})"));
  EXPECT_EQ(events[1].first, std::nullopt);
  EXPECT_EQ(events[2].second.dump(), std::string(127, '[') + std::string(127, ']'));
  EXPECT_EQ(logs, std::vector<std::string>(5, "Invalid Murlex control response"));
}

// Fuzz of the control pipe's reading side: mutated replies, native requests and events (bad bytes,
// cut lines, deep nesting, odd ids) from a fixed seed. The reader must reach the end of the stream,
// settle each pending request at most once and only with a reply line, and pass on natives and
// events only as JSON objects with their member present.
TEST(ControlReader, MutatedLinesAreRoutedOrSkipped) {
  Pipe in, out;
  Control control(in.w);
  std::thread drain([&] {  // the requests' own lines, unread otherwise
    char buf[4096];
    while (::read(in.r, buf, sizeof buf) > 0) {
    }
  });
  std::map<std::uint64_t, int> settled;
  for (int i = 0; i < 64; ++i) {
    control.request("main", "meeting.list", json::object(), [&settled, i](Reply) { ++settled[i + 1]; });
  }
  const std::string seeds[] = {
      R"({"id":1,"result":{"a":[1,2,{"b":null}]}})", R"({"id":2,"error":"nope"})",
      R"({"id":3,"result":null,"error":{"code":"error.x"}})", R"({"native":"n1","method":"window.show","args":{"label":"main"}})",
      R"({"native":7,"method":"update.check","args":{}})", R"({"event":{"type":"t","payload":[1]},"target":"main"})",
      R"({"event":{"type":"t"}})", R"({"host":"x"})", R"([1,2,3])", R"("text")"};
  const std::string pieces[] = {"\xff", "\xc0\x80", "\\", "\"", "{", "}", "[", "]", ",", ":", "-1", "1e400",
                                "18446744073709551616", "0.5", "\\ud800", "null", " ", "\r"};
  std::mt19937 rng(5);
  std::string data;
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[rng() % std::size(seeds)];
    for (int edits = rng() % 4; edits > 0; --edits) {
      const size_t at = rng() % (line.size() + 1);
      if (rng() % 3 == 0 && at < line.size()) line.erase(at, 1 + rng() % 5);
      else line.insert(at, pieces[rng() % std::size(pieces)]);
    }
    if (rng() % 500 == 0) line = "{\"event\":" + std::string(1000 + rng() % 100000, '[') + "}";
    data += line + (rng() % 2 ? "\n" : "\r\n");
  }
  int natives = 0, events = 0;
  ReaderHooks hooks;
  hooks.on_native = [&](json r) {
    EXPECT_TRUE(r.is_object() && r.contains("native")) << r.dump();
    ++natives;
    return true;
  };
  hooks.on_update = [&](const json& r) { EXPECT_TRUE(r.is_object() && r.contains("native")); };
  hooks.on_event = [&](const std::optional<std::string>&, const json&) { ++events; };
  hooks.log = [](const std::string&) {};
  std::thread writer([&] {
    size_t at = 0;
    while (at < data.size()) {
      const ssize_t n = ::write(out.w, data.data() + at, data.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<size_t>(n);
    }
    ::close(out.w);
    out.w = -1;
  });
  run_control_reader(out.r, control, hooks);
  writer.join();
  for (const auto& [id, count] : settled) EXPECT_EQ(count, 1) << id;
  EXPECT_GT(natives, 1000);  // mutations leave plenty of lines whole: the routes were exercised
  EXPECT_GT(events, 1000);
  control.close_input();
  in.w = -1;  // closed by close_input
  drain.join();
}

TEST(ControlReader, StopsWhenTheNativeWorkerIsGone) {
  Pipe out;
  Control control(-1);
  int seen = 0;
  ReaderHooks hooks;
  hooks.on_native = [&](json) { ++seen; return false; };
  std::string data = "{\"native\":1}\n{\"native\":2}\n";
  ASSERT_EQ(::write(out.w, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(out.w);
  out.w = -1;
  run_control_reader(out.r, control, hooks);
  EXPECT_EQ(seen, 1);
}

TEST(ControlRequests, NumbersFromOneRepliesMatchByIdAndCloseFailsEveryone) {
  Pipe in;
  Control control(in.w);
  in.w = -1;  // owned by control now
  std::vector<Reply> got(4);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    control.request("main", "c" + std::to_string(i), json::object(), [&, i](Reply r) { got[i] = r; ++done; });
  LineReader reader(in.r);
  std::string line;
  std::vector<json> sent;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(reader.next(line), LineReader::Status::Line);
    sent.push_back(json::parse(line));
  }
  EXPECT_EQ(sent[0], json::parse(R"({"channel":"c0","id":1,"label":"main","payload":{}})"));
  EXPECT_EQ(sent[2]["id"], 3);
  EXPECT_TRUE(control.deliver(2, Reply{false, nullptr}));
  EXPECT_FALSE(control.deliver(2, Reply{true, 1}));  // answered before
  EXPECT_FALSE(control.deliver(99, Reply{true, 1}));
  EXPECT_EQ(got[1].ok, false);
  EXPECT_EQ(got[1].value, nullptr);
  control.close_input();
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(got[0].value, kDisconnected);
  EXPECT_EQ(got[2].value, kDisconnected);
  Reply late = control.request_sync("main", "x", 1);
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.value, kBrokenPipe);
  EXPECT_EQ(control.pending_count(), 0u);
  EXPECT_EQ(reader.next(line), LineReader::Status::End);
}

TEST(ControlRequests, ConcurrentRequestsNeverInterleaveAndEachGetsItsReply) {
  Pipe in;
  Control control(in.w);
  in.w = -1;
  // The "service": answers each request with its own payload.
  std::thread service([&] {
    LineReader reader(in.r);
    std::string line;
    while (reader.next(line) == LineReader::Status::Line) {
      json m = json::parse(line);  // throws (and fails the test) on an interleaved line
      control.deliver(m["id"].get<std::uint64_t>(), Reply{true, m["payload"]});
    }
  });
  constexpr int kThreads = 16, kEach = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  std::string big(5000, 'q');  // lines longer than a pipe's atomic write size
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        json payload = {{"t", t}, {"i", i}, {"pad", big}};
        Reply r = control.request_sync("main", "echo", payload);
        if (!r.ok || r.value != payload) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  control.close_input();
  service.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NativeWorker, RunsOneAtATimeInOrderAndRepliesWithTheNativeValue) {
  Pipe in;
  Control control(in.w);
  in.w = -1;
  NativeChannel channel;
  std::atomic<int> running{0}, overlap{0};
  std::thread worker([&] {
    run_native_worker(channel, [&](const json& r) {
      if (running.fetch_add(1) != 0) ++overlap;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      running.fetch_sub(1);
      if (r["method"] == "fail") return NativeOutcome::failure("it failed");
      return NativeOutcome::success(r["method"]);
    }, control);
  });
  channel.push(json::parse(R"({"native":"a","method":"one"})"));
  channel.push(json::parse(R"({"method":"fail"})"));
  channel.push(json::parse(R"({"native":{"k":[1]},"method":"three"})"));
  channel.close();
  worker.join();
  control.close_input();
  auto lines = read_lines(in.r);
  EXPECT_EQ(overlap.load(), 0);
  std::vector<std::string> want{R"({"native":"a","result":"one"})", R"({"error":"it failed","native":null})",
                                R"({"native":{"k":[1]},"result":"three"})"};
  EXPECT_EQ(lines, want);
  EXPECT_FALSE(channel.push(json::object()));
}
