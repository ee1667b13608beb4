// The main window's remembered size: read back as written, a file that is no size reported and
// left out (the window opens at its default), a size fitted to the screen it opens on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>

#include "test_env.h"
#include "window_memory.h"

using namespace murlex::host;
using murlex::host::test_support::TempDir;

TEST(WindowMemory, WrittenWholeAndReadBackUsersOwn) {
  TempDir dir;
  std::string problem;
  EXPECT_FALSE(read_window_memory(dir.path.string(), &problem));
  EXPECT_EQ(problem, "") << "no file yet is no problem";
  ASSERT_TRUE(write_window_memory(dir.path.string(), {900, 640, true}, &problem)) << problem;
  auto back = read_window_memory(dir.path.string(), &problem);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 900);
  EXPECT_EQ(back->height, 640);
  EXPECT_TRUE(back->maximized);
  struct stat st{};
  ASSERT_EQ(::stat((dir.path / kWindowMemoryFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path / (std::string(kWindowMemoryFile) + ".new")));
}

TEST(WindowMemory, AFileThatIsNoSizeIsReportedAndLeftOut) {
  for (const char* text : {"", "garbage", "[900,640]", R"({"width":900})", R"({"width":0,"height":640})",
                           R"({"width":900.5,"height":640})", R"({"width":"900","height":640})",
                           R"({"width":40000,"height":640})", R"({"width":-3,"height":640})"}) {
    TempDir dir;
    std::ofstream(dir.path / kWindowMemoryFile) << text;
    std::string problem;
    EXPECT_FALSE(read_window_memory(dir.path.string(), &problem)) << text;
    EXPECT_NE(problem.find("is not a window size"), std::string::npos) << text << ": " << problem;
  }
  // Something at the name that is no regular file (a FIFO nobody writes to, a folder) is left out
  // without waiting: the main thread reads it. Run in a child that an alarm ends, should the read
  // ever wait again.
  for (const char* kind : {"fifo", "folder"}) {
    TempDir other;
    const std::string at = (other.path / kWindowMemoryFile).string();
    ASSERT_EQ(std::string(kind) == "fifo" ? ::mkfifo(at.c_str(), 0600) : ::mkdir(at.c_str(), 0700), 0) << kind;
    EXPECT_EXIT(
        {
          ::alarm(20);
          std::string problem;
          bool left_out = !read_window_memory(other.path.string(), &problem);
          std::_Exit(left_out && problem.find("is not a window size (not a regular file)") != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << kind;
  }
  // A state that is no boolean only loses the state.
  TempDir dir;
  std::ofstream(dir.path / kWindowMemoryFile) << R"({"width":900,"height":640,"maximized":"yes"})";
  auto read = read_window_memory(dir.path.string());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->maximized);
}

TEST(WindowMemory, AWriteThatFailsSaysWhyAndKeepsThePreviousFile) {
  TempDir dir;
  ASSERT_TRUE(write_window_memory(dir.path.string(), {900, 640, false}));
  // The new file cannot be made: a folder is in its way.
  std::filesystem::create_directory(dir.path / (std::string(kWindowMemoryFile) + ".new"));
  std::string problem;
  EXPECT_FALSE(write_window_memory(dir.path.string(), {300, 200, true}, &problem));
  EXPECT_NE(problem.find(".new"), std::string::npos) << problem;
  auto kept = read_window_memory(dir.path.string());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 900);
}

TEST(WindowMemory, FittedToTheWorkArea) {
  struct Case {
    int width, height, area_width, area_height, want_width, want_height;
  } cases[] = {
      {900, 640, 1280, 1024, 900, 640},     // fits
      {5000, 4000, 1280, 1024, 1280, 1024}, // a larger screen before
      {50, 30, 1280, 1024, 200, 200},       // too small to use
      {900, 640, 150, 100, 150, 100},       // a screen smaller than the least size
      {900, 640, 0, 0, 900, 640},           // no work area known
  };
  for (const auto& c : cases) {
    auto fitted = fit_to_area({c.width, c.height, true}, c.area_width, c.area_height);
    EXPECT_EQ(fitted.width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(fitted.height, c.want_height) << c.width << "x" << c.height;
    EXPECT_TRUE(fitted.maximized);
  }
}
