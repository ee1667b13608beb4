// Data directory, instance class name, the control service's program, script and arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "control_launch.h"
#include "lifecycle.h"
#include "test_env.h"

using namespace murlex::host;
namespace fs = std::filesystem;

using murlex::host::test_support::env_of;
using murlex::host::test_support::TempDir;

TEST(DataDirectory, FollowsTheVariablesInOrder) {
  // MURLEX_DATA_DIR wins and is returned as given, even when relative or empty; next comes
  // XDG_DATA_HOME plus /Murlex when it is not empty, then HOME/.local/share/Murlex, and with
  // neither the result is std::nullopt.
  EXPECT_EQ(data_directory(env_of({{"MURLEX_DATA_DIR", "rel/dir"}, {"HOME", "/h"}})), "rel/dir");
  EXPECT_EQ(data_directory(env_of({{"MURLEX_DATA_DIR", ""}})), "");
  EXPECT_EQ(data_directory(env_of({{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}})), "/x/Murlex");
  EXPECT_EQ(data_directory(env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/h"}})), "/h/.local/share/Murlex");
  EXPECT_EQ(data_directory(env_of({})), std::nullopt);
}

TEST(InstanceClassName, HashesThePathTextAsGiven) {
  EXPECT_EQ(instance_class_name(std::nullopt),
            "MurlexNative-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // No path and an empty path give the same class name.
  EXPECT_EQ(instance_class_name(std::string()), instance_class_name(std::nullopt));
  EXPECT_EQ(instance_class_name(std::string("abc")),
            "MurlexNative-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The text is hashed as given, so a trailing slash yields a different name.
  EXPECT_NE(instance_class_name(std::string("/d")), instance_class_name(std::string("/d/")));
}

TEST(LegacyWindow, MatchesTheClassAndTheProgramNameInAnyCase) {
  // The class must match exactly, while the program's last path component must be Murlex in any
  // letter case; a folder of that name or a longer file name does not count.
  EXPECT_TRUE(legacy_window_matches("Chrome_WidgetWin_1", "/opt/x/Murlex"));
  EXPECT_TRUE(legacy_window_matches("Chrome_WidgetWin_1", "/opt/x/mURLEX"));
  EXPECT_FALSE(legacy_window_matches("Chrome_WidgetWin_1", "/usr/bin/chromium"));
  EXPECT_FALSE(legacy_window_matches("Chrome_WidgetWin_1", "/opt/Murlex/murlex2"));
  EXPECT_FALSE(legacy_window_matches("Murlex", "/opt/x/Murlex"));
}

TEST(ControlPath, PackagedLayoutWinsOverTheVariables) {
  TempDir d;
  d.write("resources/control/control.cjs");
  // A trailing slash on the program folder is not doubled in resources_dir, and finding
  // resources/control/control.cjs marks the layout packaged.
  ResourceLayout layout = resolve_resources(d.path.string() + "/");
  EXPECT_EQ(layout.resources_dir, d.path.string() + "/resources");
  EXPECT_TRUE(layout.packaged);
  auto env = env_of({{"MURLEX_CONTROL_NODE", "/usr/bin/node"}});
  // In a packaged layout the bundled program path is used even when MURLEX_CONTROL_NODE is set.
  auto program = resolve_control_path(layout, "MURLEX_CONTROL_NODE", kPackagedNode, env);
  ASSERT_FALSE(is_error(program));
  EXPECT_EQ(std::get<0>(program), d.path.string() + "/resources/control/node");
}

TEST(ControlPath, VariablesUnchangedOrMissingByName) {
  TempDir d;
  ResourceLayout layout = resolve_resources(d.path.string());
  EXPECT_EQ(layout.resources_dir, d.path.string());
  EXPECT_FALSE(layout.packaged);
  auto env = env_of({{"MURLEX_CONTROL_ENTRY", "./x/../control.cjs"}});
  auto script = resolve_control_path(layout, "MURLEX_CONTROL_ENTRY", kPackagedScript, env);
  ASSERT_FALSE(is_error(script));
  // Outside a packaged layout the variable's value is passed on without normalising, and the error
  // for a missing variable names it.
  EXPECT_EQ(std::get<0>(script), "./x/../control.cjs");
  auto program = resolve_control_path(layout, "MURLEX_CONTROL_NODE", kPackagedNode, env);
  ASSERT_TRUE(is_error(program));
  EXPECT_EQ(std::get<1>(program), "Missing MURLEX_CONTROL_NODE");

  // control/control.cjs directly in the program folder is packaged too.
  d.write("control/control.cjs");
  EXPECT_TRUE(resolve_resources(d.path.string()).packaged);
}

TEST(ControlArguments, OnlyTheTwoKnownFlagsPassInOrder) {
  // Only --reset-onboarding and --background follow the program and script, in their given order;
  // other flags are dropped.
  EXPECT_EQ(control_command_line("node", "c.cjs", {"--reset-onboarding", "--background", "--verbose"}),
            (std::vector<std::string>{"node", "c.cjs", "--reset-onboarding", "--background"}));
  // Forwarding matches exactly: another letter case or a =value form is dropped, while repeats are
  // kept.
  EXPECT_EQ(forwarded_arguments({"--background", "--Background", "--background=1", "--background"}),
            (std::vector<std::string>{"--background", "--background"}));
}
