// desktop_invoke: allow-list, reserved channels, the audio-path guard, confirm_preferences.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "invoke.h"
#include "line_reader.h"

using namespace murlex::host;

// Each case pairs a window label with a channel. The table shows labels matched exactly ("Main",
// "" and a "print-" label are refused). For "main", "host" and "hostx.y" pass while "host." and
// "host.note-image" do not, so only the dotted prefix is held back. "meeting.audio" is refused for
// every label listed, and each other window is held to its own short list.
TEST(AllowList, PerWindowTable) {
  struct Case {
    const char* label;
    const char* channel;
    bool allowed;
  } cases[] = {
      {"main", "meeting.start", true},
      {"main", "host", true},
      {"main", "hostx.y", true},
      {"main", "host.note-image", false},
      {"main", "host.", false},
      {"main", "meeting.audio", false},
      {"Main", "meeting.start", false},
      {"print-1700000000000000000", "meeting.start", false},
      {"", "meeting.start", false},
      {"meeting-prompt", "desktop.meeting-prompt", true},
      {"meeting-prompt", "desktop.state", false},
      {"floating-caption", "floating-caption.move", true},
      {"floating-caption", "floating-caption.set-always-on-top", true},
      {"floating-caption", "floating-caption.close", true},
      {"floating-caption", "floating-caption.update", false},
      {"recording-capsule", "desktop.action", true},
      {"recording-capsule", "meeting.note-image.save", true},
      {"recording-capsule", "desktop.publish", false},
      {"recording-capsule", "desktop.complete", false},
      {"recording-capsule", "meeting.audio", false},
  };
  // The streamed label and channel name the failing case, since one loop checks them all.
  for (const auto& c : cases) EXPECT_EQ(channel_allowed(c.label, c.channel), c.allowed) << c.label << " " << c.channel;
}

// same_path compares "/"-separated components. Repeated and trailing slashes fall away, but "." is
// kept, a relative path never equals an absolute one, a backslash is an ordinary character and
// case matters.
TEST(AudioPathGuard, SamePathComparesComponents) {
  EXPECT_TRUE(same_path("/a/b.wav", "/a//b.wav"));
  EXPECT_TRUE(same_path("/a/b.wav", "/a/b.wav/"));
  EXPECT_FALSE(same_path("/a/b.wav", "a/b.wav"));
  EXPECT_FALSE(same_path("/a/b.wav", "/a/./b.wav"));
  EXPECT_FALSE(same_path("/a\\b.wav", "/a/b.wav"));  // only "/" separates here
  EXPECT_FALSE(same_path("/a/B.wav", "/a/b.wav"));
}

// A payload with no "path" member, or a null payload, passes unchecked. A "path" with nothing
// pending, a non-string path or a different path is refused. A path equal under same_path
// ("//m/a.wav" against "/m/a.wav") is taken once and clears the pending value.
TEST(AudioPathGuard, TakesAMatchingPathOnceAndKeepsItOnRefusal) {
  Control control(-1);
  EXPECT_TRUE(take_matching_audio_path(control, json::object()));  // no "path": unchecked
  EXPECT_TRUE(take_matching_audio_path(control, nullptr));
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/a.wav"}}));  // nothing pending
  set_pending_audio_path(control, "/m/a.wav");
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", 5}}));
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/b.wav"}}));
  // A refusal leaves the pending path in place, so the right path can still be taken afterwards.
  EXPECT_EQ(control.pending_audio_path, "/m/a.wav");
  EXPECT_TRUE(take_matching_audio_path(control, {{"path", "//m/a.wav"}}));
  EXPECT_EQ(control.pending_audio_path, std::nullopt);
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/a.wav"}}));
  set_pending_audio_path(control, "/m/a.wav");
  set_pending_audio_path(control, "/m/c.wav");  // a newer drop replaces the older one
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/a.wav"}}));
}

// Refused calls are answered at once through the callback and write nothing, so they consume no
// request id. Control owns p[1] until close_input closes it, which lets the reader below reach the
// end of the stream.
TEST(DesktopInvoke, RefusalsSendNothingAndForwardedPayloadIsUnchanged) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  Control control(p[1]);
  std::vector<Reply> replies;
  auto keep = [&](Reply r) { replies.push_back(r); };
  desktop_invoke(control, "main", "host.note-image", json::object(), keep);
  desktop_invoke(control, "recording-capsule", "desktop.publish", json::object(), keep);
  // No pending path has been set, so a "path" in the payload is refused with kSelectAudioFirst.
  desktop_invoke(control, "main", "meeting.select-audio", {{"path", "/x.wav"}}, keep);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].value, kInvalidWindowCommand);
  EXPECT_EQ(replies[1].value, kInvalidWindowCommand);
  EXPECT_EQ(replies[2].value, kSelectAudioFirst);
  set_pending_audio_path(control, "/x.wav");
  // The extra "k" member is forwarded untouched, and the written line sorts it before "path".
  desktop_invoke(control, "main", "meeting.select-audio", {{"path", "/x.wav"}, {"k", 1}}, keep);
  // The previous call took the pending path, yet a null payload has no "path" to check, so this
  // call is forwarded too.
  desktop_invoke(control, "main", "meeting.select-audio", nullptr, keep);
  desktop_invoke(control, "floating-caption", "floating-caption.move", {{"x", 1}}, keep);
  // Only the three forwarded calls wait for a reply; the refusals already got theirs.
  EXPECT_EQ(control.pending_count(), 3u);
  control.close_input();
  LineReader reader(p[0]);
  std::string line;
  std::vector<std::string> lines;
  while (reader.next(line) == LineReader::Status::Line) lines.push_back(line);
  ::close(p[0]);
  std::vector<std::string> want{
      R"({"channel":"meeting.select-audio","id":1,"label":"main","payload":{"k":1,"path":"/x.wav"}})",
      R"({"channel":"meeting.select-audio","id":2,"label":"main","payload":null})",
      R"({"channel":"floating-caption.move","id":3,"label":"floating-caption","payload":{"x":1}})"};
  // Ids 1 to 3 run without gaps across the refusals, which confirms that refused calls took no id.
  EXPECT_EQ(lines, want);
}

// The shell's reading of a page's call must match the parser's, and the payload it forwards must be
// exactly what the control framing would write for it, however the page wrote it.
TEST(PageCall, ReadsAsTheParserWouldAndFramesThePayload) {
  // cmd is "" when nothing is read or "cmd" is not a string. channel is empty when it is missing
  // or not a string. payload is the framed text expected, and "null" when there is none.
  struct Case {
    const char* text;
    const char* cmd;
    std::optional<std::string> channel;
    const char* payload;
  } cases[] = {
      {R"({"cmd":"desktop_invoke","args":{"channel":"meeting.get","payload":{"meetingId":"m1","n":1}}})",
       "desktop_invoke", "meeting.get", R"({"meetingId":"m1","n":1})"},
      // JSON.stringify keeps the page's member order; floats and whitespace are written anew.
      {R"({"cmd":"desktop_invoke","args":{"payload":{"z":[1.50, {"b":1,"a":"é\/"}],"a":-0},"channel":"x"}})",
       "desktop_invoke", "x", "{\"a\":0,\"z\":[1.5,{\"a\":\"\xc3\xa9/\",\"b\":1}]}"},
      // Escapes are decoded before the allow-list sees the channel.
      {R"({"cmd":"desktop_\u0069nvoke","args":{"channel":"host\u002enote-image","payload":{}}})", "desktop_invoke",
       "host.note-image", "{}"},
      {R"({"\u0063md":"desktop_invoke","args":{"\u0063hannel":"a","payload":1}})", "desktop_invoke", "a", "1"},
      {R"({"cmd":"desktop_invoke","args":{"channel":"a","channel":"b"}})", "desktop_invoke", "b", "null"},
      {R"({"cmd":"desktop_invoke","args":{"channel":5,"payload":{}}})", "desktop_invoke", std::nullopt, "{}"},
      {R"({"cmd":"desktop_invoke","args":[1]})", "desktop_invoke", std::nullopt, "null"},
      {R"({"cmd":"desktop_invoke"})", "desktop_invoke", std::nullopt, "null"},
      {R"({"cmd":7,"args":{"channel":"a"}})", "", "a", "null"},
      {R"({"cmd":"start_dragging","args":{}})", "start_dragging", std::nullopt, "null"},
      // Not JSON, not an object, or refused by the parser (a lone surrogate): nothing is read.
      {R"({"cmd":"desktop_invoke","args":{"channel":"a","payload":"\ud800"}})", "", std::nullopt, "null"},
      {R"("desktop_invoke")", "", std::nullopt, "null"},
      {R"({"cmd":"desktop_invoke",)", "", std::nullopt, "null"},
  };
  // All three readings are checked for each case, so a call read partly (a cmd without a channel)
  // is caught too.
  for (const auto& c : cases) {
    PageCall call = read_page_call(c.text);
    EXPECT_EQ(call.cmd, c.cmd) << c.text;
    EXPECT_EQ(call.channel, c.channel) << c.text;
    EXPECT_EQ(call.payload, c.payload) << c.text;
  }
  // A large payload (a note image's base64) passes as it was written.
  const std::string big(1u << 20, 'Q');
  // The 1 MiB run of 'Q' stands for a long base64 string inside the payload.
  PageCall call = read_page_call(R"({"cmd":"desktop_invoke","args":{"channel":"c","payload":{"bytes":")" + big + "\"}}}");
  EXPECT_EQ(call.payload, "{\"bytes\":\"" + big + "\"}");
}

// The text variant applies the same allow-list and audio-path checks as desktop_invoke, but it
// splices the page's payload text into the line as written.
TEST(DesktopInvoke, PageTextTakesTheSameChecksAndIsSplicedIntoTheLine) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  Control control(p[1]);
  std::vector<Reply> replies;
  auto keep = [&](Reply r) { replies.push_back(r); };
  desktop_invoke_text(control, "main", "host.note-image", "{}", keep);
  desktop_invoke_text(control, "floating-caption", "floating-caption.update", "{}", keep);
  desktop_invoke_text(control, "main", "meeting.select-audio", R"({"path":"/x.wav"})", keep);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].get(), kInvalidWindowCommand);
  EXPECT_EQ(replies[1].get(), kInvalidWindowCommand);
  EXPECT_EQ(replies[2].get(), kSelectAudioFirst);
  set_pending_audio_path(control, "/x.wav");
  // "//x.wav" matches the pending "/x.wav" under same_path, so this call takes the path and is
  // sent with id 1.
  desktop_invoke_text(control, "main", "meeting.select-audio", R"({"k":[true],"path":"//x.wav"})", keep);
  desktop_invoke_text(control, "main", "meeting.select-audio", R"({"k":1,"path":"/x.wav"})", keep);  // taken before
  // The odd channel is forwarded for "main". In the line its quote comes out escaped and the 0xFF
  // byte becomes U+FFFD (EF BF BD).
  desktop_invoke_text(control, "main", "a\"b\xff", "null", keep);
  // The fourth reply is the refusal of the second select-audio call, made after the path had been
  // taken.
  EXPECT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[3].get(), kSelectAudioFirst);
  control.close_input();
  LineReader reader(p[0]);
  std::string line;
  std::vector<std::string> lines;
  while (reader.next(line) == LineReader::Status::Line) lines.push_back(line);
  ::close(p[0]);
  std::vector<std::string> want{
      R"({"channel":"meeting.select-audio","id":1,"label":"main","payload":{"k":[true],"path":"//x.wav"}})",
      "{\"channel\":\"a\\\"b\xef\xbf\xbd\",\"id\":2,\"label\":\"main\",\"payload\":null}"};
  EXPECT_EQ(lines, want);
}

// mkdtemp gives each run its own directory. Only the "main" label writes the marker. A missing
// directory does nothing, and a repeated call leaves the file at zero bytes.
TEST(ConfirmPreferences, OnlyMainCreatesTheEmptyMarker) {
  char tmpl[] = "/tmp/murlex-confirm-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string marker = dir + "/webkit-preferences-imported";
  confirm_preferences("recording-capsule", dir);
  EXPECT_FALSE(std::filesystem::exists(marker));
  confirm_preferences("main", std::nullopt);
  confirm_preferences("main", dir);
  confirm_preferences("main", dir);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(std::filesystem::file_size(marker), 0u);
  // A parent directory that cannot be created is ignored and does not raise an error.
  confirm_preferences("main", dir + "/missing/dir");  // not creatable: ignored
  std::filesystem::remove_all(dir);
}

TEST(ReplyText, NonAsciiBecomesEscapesThatReadBackTheSame) {
  struct Case { std::string in, out; };
  const std::vector<Case> cases = {
      {R"({"ok":true,"value":[{"id":"m1","title":"plain"}]})", R"({"ok":true,"value":[{"id":"m1","title":"plain"}]})"},
      {"{\"t\":\"caf\xC3\xA9 \xE6\x89\x8B\xE6\x9C\xBA\"}", R"({"t":"caf\u00e9 \u624b\u673a"})"},
      {"[\"\xF0\x9F\x8E\x99\"]", R"(["\ud83c\udf99"])"},  // above U+FFFF: a surrogate pair
      {"[\"a\xFF" "b\xC3\"]", R"(["a\ufffdb\ufffd"])"},   // a stray byte, a cut sequence
      {"[\"\xED\xA0\x80\xC0\xAF\"]", R"(["\ufffd\ufffd\ufffd\ufffd\ufffd"])"},  // a surrogate, an overlong form
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_json_text(c.in), c.out) << c.in;
    // The round trip is compared only for non-empty, well-formed inputs. Inputs carrying 0xFF or
    // 0xED hold invalid bytes that were replaced, and empty text is not JSON.
    if (!c.in.empty() && c.in.find('\xFF') == std::string::npos && c.in.find('\xED') == std::string::npos)
      EXPECT_EQ(json::parse(ascii_json_text(c.in)), json::parse(c.in)) << c.in;
  }
}
