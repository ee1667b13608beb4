// Naming a meeting application from its executable, its folder, its window title or the
// caller's map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audio_context.h"
#include "base64.h"
#include "meeting_rules.h"

using namespace murlex::audio;
namespace fs = std::filesystem;

// The cases show that a title must carry a code of three, four and three letters, in any case and
// with outer spaces ignored. The parts may be split by a hyphen, an en dash or an em dash. The
// title also needs the word Meet or the meet.google.com host. A browser name may come last, but
// any other trailing words reject the title.
TEST(AudioMeetTitle, WholeTitleMustShowAMeetingCode) {
    struct Case {
        const char* title;
        bool meet;
    } cases[] = {
        {"abc-defg-hij - Meet - Google Chrome", true},
        {"MEET - ABC-DEFG-HIJ - GOOGLE CHROME", true},
        {"  Meet \xE2\x80\x94 abc-defg-hij \xE2\x80\x94 mozilla firefox  ", true},
        {"abc-defg-hij - Google Chrome", false},  // a browser name is no stand-in for the word Meet
        {"Meet \xE2\x80\x93 abc-defg-hij", true},
        {"Google Meet - abc-defg-hij - Microsoft Edge", true},
        {"abc-defg-hij - Meet", true},
        {"meet.google.com/abc-defg-hij", true},
        {"https://meet.google.com/abc-defg-hij - Brave", true},
        {"abc-defg-hij", false},                          // a code alone is not a meeting title
        {"abc-defg-hij - Google Chrome - extra", false},  // other words after the code
        {"Meet - abc-defg-hij and more", false},
        {"meetXgoogle.com/abc-defg-hij", false},          // the host's dots are literal
        {"Meet - ab-defg-hij", false},
        {"", false},
    };
    // Each failing case streams its own title, so the report names the title that broke.
    for (const Case& c : cases) EXPECT_EQ(matches_meet_title(c.title), c.meet) << c.title;
}

// Both the lower-cased file name and the whole path go in. Backslash and slash paths reach the
// same table entry. The "zoomer" case shows that only the whole name matches, not a prefix.
TEST(AudioExecutableTable, WindowsAndLinuxNamesByLowerCaseFileName) {
    struct Case {
        const char* path;
        const char* name;  // nullptr: no name
    } cases[] = {
        {"C:\\Program Files\\Zoom\\bin\\Zoom.exe", "Zoom"},
        {"/opt/zoom/zoom", "Zoom"},
        {"/opt/wemeet/bin/wemeetapp", "Tencent Meeting"},
        {"/usr/share/discord/Discord", "Discord"},
        {"/usr/bin/teams-for-linux", "Microsoft Teams"},
        {"/opt/bytedance/feishu/feishu", "飞书"},
        {"C:\\x\\i讯飞.exe", "i讯飞"},
        {"/usr/lib/slack/slack", "Slack"},
        {"/usr/bin/zoomer", nullptr},
        {"/usr/bin/chrome", nullptr},  // browsers go by window title, not by the table
    };
    for (const Case& c : cases) {
        // The path is passed beside the name because some rules look in the executable's folder,
        // as the sibling test below shows.
        auto name = meeting_app_for_exe(exe_name_lower(c.path), c.path);
        if (c.name)
            EXPECT_EQ(name.value_or("<none>"), c.name) << c.path;
        else
            EXPECT_FALSE(name) << c.path;
    }
    // is_browser_exe compares the name exactly, so lower-casing is the caller's precondition:
    // "chrome" matches and "Chrome" does not.
    EXPECT_TRUE(is_browser_exe("chrome"));
    EXPECT_TRUE(is_browser_exe("firefox-esr"));
    EXPECT_TRUE(is_browser_exe("msedge.exe"));
    EXPECT_FALSE(is_browser_exe("Chrome"));  // callers lower-case first
}

// The shared module is named only by a sibling file next to it. One known sibling gives that
// sibling's name; two siblings, or none, give no name.
TEST(AudioSharedMeetingModule, NamedByExactlyOneKindOfSibling) {
    // The process id in the folder name keeps parallel runs of the test from sharing files.
    fs::path root = fs::temp_directory_path() / ("murlex-sibling-" + std::to_string(getpid()));
    struct Case {
        std::vector<std::string> siblings;
        const char* name;
    } cases[] = {
        {{"lark"}, "Lark"},
        {{"feishu"}, "飞书"},
        {{"i讯飞"}, "i讯飞"},
        {{"feishu", "lark"}, nullptr},
        {{}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a fresh numbered folder, so siblings from earlier cases cannot reach
        // later ones.
        fs::path dir = root / std::to_string(n++);
        fs::create_directories(dir);
        // Writing one byte only makes each sibling exist as a regular file. The module's own image
        // file is never created, and the test still passes.
        for (const auto& s : c.siblings) std::ofstream(dir / s) << "x";
        std::string image = (dir / "video_conference_sdk").string();
        auto name = meeting_app_for_exe("video_conference_sdk", image);
        if (c.name)
            EXPECT_EQ(name.value_or("<none>"), c.name);
        else
            EXPECT_FALSE(name);
    }
    // A folder named like a sibling is not a file.
    fs::create_directories(root / "dir" / "lark");
    // A directory named lark sits beside the image, and it does not count as a sibling.
    EXPECT_FALSE(meeting_app_for_exe("video_conference_sdk", (root / "dir" / "video_conference_sdk").string()));
    // A bare file name has no folder to search, so it yields no name.
    EXPECT_FALSE(meeting_app_for_exe("video_conference_sdk", "video_conference_sdk"));  // no folder part
    // EXPECT failures do not abort the test, so this cleanup still runs after them.
    fs::remove_all(root);
}

// The map's keys are absolute paths and match ignoring case, so "/opt/Meet/MeetApp" finds
// "/opt/meet/meetapp". A bare-name key or lookup never matches, and a map that is an array gives
// nothing.
TEST(AudioCallerMap, AbsolutePathsMatchIgnoringCaseAndValuesMustBeText) {
    nlohmann::json apps = {{"/opt/Meet/MeetApp", "Acme Meet"}, {"meetapp", "Bare"}, {"/opt/other", 7}};
    EXPECT_EQ(app_from_caller_map(apps, "/opt/meet/meetapp").value_or(""), "Acme Meet");
    EXPECT_FALSE(app_from_caller_map(apps, "meetapp"));  // a bare file name never matches
    EXPECT_FALSE(app_from_caller_map(apps, ""));
    EXPECT_FALSE(app_from_caller_map(nlohmann::json::array({"/opt/meet/meetapp"}), "/opt/meet/meetapp"));
    // A value that is not text is not skipped. It throws the json library's get_ref type error, so
    // the test checks that message.
    try {
        app_from_caller_map(apps, "/opt/other");
        FAIL();
    } catch (const nlohmann::json::exception& e) {
        EXPECT_NE(std::string(e.what()).find("incompatible ReferenceType for get_ref, actual type is number"),
                  std::string::npos);
    }
}

// The lengths 0 to 4 cover each padding form: one byte gives two '=', two bytes give one, three
// give none. The expected strings also use '+' and '/'.
TEST(AudioOutputText, Base64AndNamesCutByTheAudioLibrary) {
    const unsigned char bytes[] = {0xFB, 0xFF, 0x00, 'a'};
    EXPECT_EQ(base64_encode(bytes, 0), "");
    EXPECT_EQ(base64_encode(bytes, 1), "+w==");
    EXPECT_EQ(base64_encode(bytes, 2), "+/8=");
    EXPECT_EQ(base64_encode(bytes, 3), "+/8A");
    EXPECT_EQ(base64_encode(bytes, 4), "+/8AYQ==");
    // A whole three-byte sequence at the end stays. The same sequence cut after two bytes or after
    // one is dropped. ASCII text is unchanged.
    EXPECT_EQ(trim_incomplete_utf8("Mic \xE9\xBA\xA6"), "Mic \xE9\xBA\xA6");
    EXPECT_EQ(trim_incomplete_utf8("Mic \xE9\xBA"), "Mic ");
    EXPECT_EQ(trim_incomplete_utf8("Mic \xE9"), "Mic ");
    EXPECT_EQ(trim_incomplete_utf8("Mic"), "Mic");
}
