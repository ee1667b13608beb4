// desktop_invoke: allow-list, reserved channels, the audio-path guard, confirm_preferences.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "invoke.h"
#include "line_reader.h"

using namespace murlex::host;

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
  for (const auto& c : cases) EXPECT_EQ(channel_allowed(c.label, c.channel), c.allowed) << c.label << " " << c.channel;
}

TEST(AudioPathGuard, SamePathComparesComponents) {
  EXPECT_TRUE(same_path("/a/b.wav", "/a//b.wav"));
  EXPECT_TRUE(same_path("/a/b.wav", "/a/b.wav/"));
  EXPECT_FALSE(same_path("/a/b.wav", "a/b.wav"));
  EXPECT_FALSE(same_path("/a/b.wav", "/a/./b.wav"));
  EXPECT_FALSE(same_path("/a\\b.wav", "/a/b.wav"));  // only "/" separates here
  EXPECT_FALSE(same_path("/a/B.wav", "/a/b.wav"));
}

TEST(AudioPathGuard, TakesAMatchingPathOnceAndKeepsItOnRefusal) {
  Control control(-1);
  EXPECT_TRUE(take_matching_audio_path(control, json::object()));  // no "path": unchecked
  EXPECT_TRUE(take_matching_audio_path(control, nullptr));
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/a.wav"}}));  // nothing pending
  set_pending_audio_path(control, "/m/a.wav");
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", 5}}));
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/b.wav"}}));
  EXPECT_EQ(control.pending_audio_path, "/m/a.wav");
  EXPECT_TRUE(take_matching_audio_path(control, {{"path", "//m/a.wav"}}));
  EXPECT_EQ(control.pending_audio_path, std::nullopt);
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/a.wav"}}));
  set_pending_audio_path(control, "/m/a.wav");
  set_pending_audio_path(control, "/m/c.wav");  // a newer drop replaces the older one
  EXPECT_FALSE(take_matching_audio_path(control, {{"path", "/m/a.wav"}}));
}

TEST(DesktopInvoke, RefusalsSendNothingAndForwardedPayloadIsUnchanged) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  Control control(p[1]);
  std::vector<Reply> replies;
  auto keep = [&](Reply r) { replies.push_back(r); };
  desktop_invoke(control, "main", "host.note-image", json::object(), keep);
  desktop_invoke(control, "recording-capsule", "desktop.publish", json::object(), keep);
  desktop_invoke(control, "main", "meeting.select-audio", {{"path", "/x.wav"}}, keep);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].value, kInvalidWindowCommand);
  EXPECT_EQ(replies[1].value, kInvalidWindowCommand);
  EXPECT_EQ(replies[2].value, kSelectAudioFirst);
  set_pending_audio_path(control, "/x.wav");
  desktop_invoke(control, "main", "meeting.select-audio", {{"path", "/x.wav"}, {"k", 1}}, keep);
  desktop_invoke(control, "main", "meeting.select-audio", nullptr, keep);
  desktop_invoke(control, "floating-caption", "floating-caption.move", {{"x", 1}}, keep);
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
  EXPECT_EQ(lines, want);
}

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
  confirm_preferences("main", dir + "/missing/dir");  // not creatable: ignored
  std::filesystem::remove_all(dir);
}
