/*
 * Checks that the engine keeps its protocol channel apart from everything else the process prints,
 * and that its log callback filters by level. The stream tests fork, so redirecting descriptors
 * and closing standard output affect only the child. The child reports each failure point through
 * its own exit status, which the parent reads with waitpid.
 */
#include "engine_streams.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_log.h"
#include "protocol_writer.h"

using namespace murlex::engine;

namespace {

// Reads until end of file, so every write end of the pipe must be closed first or this blocks.
std::string drain(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  return all;
}

}  // namespace

// Whatever the process or a library prints to standard output must land on standard error; only
// the protocol descriptor reaches the real standard output.
TEST(EngineStreams, StandardOutputCarriesOnlyProtocolLines) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output and error become the two pipes before set-up, so setup_protocol_stream sees
    // fd 1 as the pipe the parent later drains as protocol output.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    const int protocol = setup_protocol_stream();
    if (protocol < 0) _exit(3);
    std::printf("printf noise\n");
    // _exit skips stdio flushing, and with standard output a pipe the printf line sits in a
    // buffer; flushing here also keeps it ahead of the cout line in the expected order.
    std::fflush(stdout);
    std::cout << "cout noise" << std::endl;
    if (write(STDOUT_FILENO, "raw noise\n", 10) != 10) _exit(4);
    ProtocolWriter writer(protocol);
    writer.write(Json{{"ok", true}});
    if (fcntl(protocol, F_GETFD) != FD_CLOEXEC) _exit(5);  // children must not inherit our pipe
    _exit(0);
  }
  // The parent drops its write ends so drain sees end of file once the child has exited.
  close(out[1]);
  close(err[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(drain(out[0]), "{\"ok\":true}\n");
  EXPECT_EQ(drain(err[0]), "printf noise\ncout noise\nraw noise\n");
  close(out[0]);
  close(err[0]);
}

TEST(EngineStreams, ClosedStandardOutputFailsTheSetUp) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(STDOUT_FILENO);
    _exit(setup_protocol_stream() < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Warnings and errors always pass; lower levels, CONT included, pass only while the debug variable
// is set, and the text is copied without an added line feed.
TEST(EngineLog, BelowWarningOnlyWithDebugSwitch) {
  struct Case {
    ggml_log_level level;
    bool debug;
    bool shown;
  };
  const Case cases[] = {
      {GGML_LOG_LEVEL_WARN, false, true},   {GGML_LOG_LEVEL_ERROR, false, true},
      {GGML_LOG_LEVEL_INFO, false, false},  {GGML_LOG_LEVEL_DEBUG, false, false},
      {GGML_LOG_LEVEL_CONT, false, false},  {GGML_LOG_LEVEL_NONE, false, false},
      {GGML_LOG_LEVEL_INFO, true, true},    {GGML_LOG_LEVEL_CONT, true, true},
      {GGML_LOG_LEVEL_WARN, true, true},
  };
  for (const auto& c : cases) {
    if (c.debug) {
      setenv("MURLEX_ENGINE_DEBUG", "", 1);  // any value, the empty one included
    } else {
      unsetenv("MURLEX_ENGINE_DEBUG");
    }
    testing::internal::CaptureStderr();
    engine_log_callback(c.level, "text without newline", nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.shown ? "text without newline" : "") << c.level << " debug=" << c.debug;
  }
  unsetenv("MURLEX_ENGINE_DEBUG");
}
