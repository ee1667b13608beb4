/*
 * Exercises the dialog option parsers that turn loosely typed JSON into typed options, and the
 * builders that shape the results sent back. Malformed fields are dropped or replaced by defaults
 * rather than rejected. Non-string names and extensions are skipped, filters are emptied when
 * folders are picked, and button ids count up from 100, with the cancel button given
 * kCancelButtonId. Default texts follow the locale set through set_interface_locale, so the last
 * test resets it to English for any test run after it.
 */
#include "dialog_options.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <set>

using namespace murlex::services;
using nlohmann::json;

namespace {
// Supplies the folder check that file_dialog_options takes, so default paths are classed as folder
// or file without touching the disk; only paths in the set count as folders.
IsDirectoryFn dirs(std::set<std::string> existing) {
  return [existing](const std::string& p) { return existing.count(p) != 0; };
}
}  // namespace

TEST(DialogFilters, NamesPatternsAndSkippedElements) {
  auto filters = dialog_filters(json::parse(R"([
    {"name": "Audio", "extensions": ["wav", "mp3", 3]},
    {"extensions": ["pdf"]},
    {"name": "Empty", "extensions": []},
    {"name": "Numbers", "extensions": [1, 2]},
    {"name": "NoList"},
    "text",
    {"name": 7, "extensions": ["md"]}
  ])"));
  // The empty, numbers-only and missing extension lists and the bare string are dropped, a missing
  // or non-string name falls back to the default label, and the non-string extension 3 is skipped,
  // so three of the seven elements survive.
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].name, "Audio");
  // spec joins the extensions as semicolon-separated globs.
  EXPECT_EQ(filters[0].spec(), "*.wav;*.mp3");
  EXPECT_EQ(filters[1].name, "Files");
  EXPECT_EQ(filters[1].spec(), "*.pdf");
  EXPECT_EQ(filters[2].name, "Files");
  EXPECT_EQ(filters[2].spec(), "*.md");
}

TEST(FileDialogOptions, OpenPropertiesAndHiddenFiltersForFolders) {
  auto o = file_dialog_options(false, json::parse(R"({"properties": ["openDirectory", "multiSelections", 4, "x"],
      "filters": [{"name": "A", "extensions": ["wav"]}], "title": "Pick", "buttonLabel": "Use"})"), dirs({}));
  // Picking a folder clears the filters, and the numeric and unknown property entries are ignored.
  EXPECT_TRUE(o.pick_folder);
  EXPECT_TRUE(o.multiple);
  EXPECT_TRUE(o.filters.empty());
  EXPECT_EQ(o.title, "Pick");
  EXPECT_EQ(o.button_label, "Use");

  auto files = file_dialog_options(false, json::parse(R"({"filters": [{"name": "A", "extensions": ["wav"]}], "title": 5})"), dirs({}));
  EXPECT_FALSE(files.pick_folder);
  EXPECT_FALSE(files.multiple);
  EXPECT_EQ(files.filters.size(), 1u);
  // A non-string title leaves the title unset rather than being converted.
  EXPECT_FALSE(files.title);

  // In a save dialog only "openDirectory" has an effect, on the filters.
  auto save = file_dialog_options(true, json::parse(R"({"properties": ["openDirectory", "multiSelections"],
      "filters": [{"extensions": ["md"]}]})"), dirs({}));
  EXPECT_FALSE(save.pick_folder);
  EXPECT_FALSE(save.multiple);
  EXPECT_TRUE(save.filters.empty());
}

TEST(FileDialogOptions, DefaultPathGivesFolderNameAndExtension) {
  struct Case {
    bool save;
    const char* path;
    std::optional<std::string> folder, name, ext;
  };
  auto existing = dirs({"/home/a/Documents", "/home/a/.config"});
  // The folder comes only from the directory check, while name and extension come from the last
  // path element: "/missing/x.tar.gz" has no known folder and keeps only its final extension "gz",
  // and a leading dot does not start an extension, so ".env" has none and ".a.b" gives "b".
  const Case cases[] = {
      {true, "/home/a/Documents/Meeting.md", "/home/a/Documents", "Meeting.md", "md"},
      {true, "/home/a/Documents", "/home/a/Documents", std::nullopt, std::nullopt},
      {true, "notes.txt", std::nullopt, "notes.txt", "txt"},
      {true, "/missing/x.tar.gz", std::nullopt, "x.tar.gz", "gz"},
      {true, "/home/a/Documents/.env", "/home/a/Documents", ".env", std::nullopt},
      {true, "/home/a/Documents/.a.b", "/home/a/Documents", ".a.b", "b"},
      {true, "/home/a/Documents/README", "/home/a/Documents", "README", std::nullopt},
      {false, "/home/a/Documents/Meeting.md", "/home/a/Documents", std::nullopt, std::nullopt},
      {false, "/home/a/.config", "/home/a/.config", std::nullopt, std::nullopt},
  };
  // In the open-dialog cases only the folder is set, with no proposed name or extension, even when
  // the path names a file.
  for (const auto& c : cases) {
    auto o = file_dialog_options(c.save, json{{"defaultPath", c.path}}, existing);
    EXPECT_EQ(o.start_folder, c.folder) << c.path;
    EXPECT_EQ(o.proposed_name, c.name) << c.path;
    EXPECT_EQ(o.default_extension, c.ext) << c.path;
  }
}

TEST(FileDialogResult, CancelShapes) {
  // The first flag picks the save shape: a cancelled open dialog returns an empty filePaths array,
  // while a cancelled save returns filePath null.
  EXPECT_EQ(file_dialog_result(false, true, {}), json::parse(R"({"canceled": true, "filePaths": []})"));
  EXPECT_EQ(file_dialog_result(true, true, {}), json::parse(R"({"canceled": true, "filePath": null})"));
  EXPECT_EQ(file_dialog_result(false, false, {"/a", "/b"}), json::parse(R"({"canceled": false, "filePaths": ["/a", "/b"]})"));
  EXPECT_EQ(file_dialog_result(true, false, {"/a.md"}), json::parse(R"({"canceled": false, "filePath": "/a.md"})"));
}

TEST(MessageDialog, DefaultsWithoutArguments) {
  // A null argument, an empty object and an empty button list all fall back to a single OK button,
  // with the product name as both title and message.
  for (const json& args : {json(nullptr), json::object(), json{{"buttons", json::array()}}}) {
    auto o = message_dialog_options(args);
    EXPECT_EQ(o.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(o.title, "Murlex");
    EXPECT_EQ(o.message, "Murlex");
    EXPECT_EQ(o.detail, "");
    EXPECT_FALSE(o.can_dismiss());
    EXPECT_EQ(o.default_id, 100);
    // Button index 0 gets id 100, and message_dialog_result maps an id back to its index, so 100
    // reports response 0.
    EXPECT_EQ(message_dialog_result(o, 100), (json{{"response", 0}}));
  }
}

TEST(MessageDialog, ButtonIdsCancelAndDefault) {
  auto o = message_dialog_options(json::parse(R"({"buttons": ["Delete", "Cancel"], "cancelId": 1, "defaultId": 1})"));
  EXPECT_EQ(o.button_id(0), 100);
  // The button named by cancelId takes kCancelButtonId instead of 100 plus its index, and a
  // defaultId pointing at it follows.
  EXPECT_EQ(o.button_id(1), kCancelButtonId);
  EXPECT_EQ(o.default_id, kCancelButtonId);
  EXPECT_TRUE(o.can_dismiss());
  // Passing no id counts as a dismissal and reports the cancelId index, 1.
  EXPECT_EQ(message_dialog_result(o, std::nullopt), (json{{"response", 1}}));  // Escape
  EXPECT_EQ(message_dialog_result(o, kCancelButtonId), (json{{"response", 1}}));
  EXPECT_EQ(message_dialog_result(o, 100), (json{{"response", 0}}));

  auto p = message_dialog_options(json::parse(R"({"buttons": ["A", 7, "C"], "cancelId": 5, "defaultId": 2})"));
  // The non-string label becomes the default OK text, and the out-of-range cancelId leaves no
  // cancel button, so a dismissal reports response -1.
  EXPECT_EQ(p.buttons, (std::vector<std::string>{"A", "OK", "C"}));
  EXPECT_FALSE(p.can_dismiss());
  EXPECT_EQ(p.default_id, 102);
  EXPECT_EQ(message_dialog_result(p, 102), (json{{"response", 2}}));
  EXPECT_EQ(message_dialog_result(p, std::nullopt), (json{{"response", -1}}));
}

TEST(MessageDialog, OnlyNonNegativeWholeNumbersCount) {
  // Negative, string and boolean ids are ignored, and so is 1.0, which JSON parses as a
  // floating-point number; the default then falls back to the first button's id, 100.
  for (const char* bad : {R"(-1)", R"(1.0)", R"("1")", R"(true)"}) {
    auto o = message_dialog_options(json::parse(std::string(R"({"buttons": ["A", "B"], "cancelId": )") + bad +
                                                R"(, "defaultId": )" + bad + "}"));
    EXPECT_FALSE(o.can_dismiss()) << bad;
    EXPECT_EQ(o.default_id, 100) << bad;
  }
  auto o = message_dialog_options(json::parse(R"({"buttons": ["A", "B"], "cancelId": 0, "title": "T", "message": 3, "detail": "D"})"));
  EXPECT_EQ(o.default_id, kCancelButtonId);  // the first button is the cancel button
  EXPECT_EQ(o.title, "T");
  // The non-string message falls back to the product name, while the given title and detail are
  // kept.
  EXPECT_EQ(o.message, "Murlex");
  EXPECT_EQ(o.detail, "D");
}

// What the service leaves out is worded in the interface language the host was told.
TEST(DialogTexts, FollowTheInterfaceLanguage) {
  struct Case {
    const char* locale;
    const char* ok;
    const char* files;
  };
  for (const Case& c : {Case{"zh", "确定", "文件"}, Case{"en", "OK", "Files"}, Case{"de", "OK", "Dateien"},
                        Case{"ko", "확인", "파일"}}) {
    // The locale is process-wide state read when options are built, so it must be set before each
    // call.
    murlex::host::set_interface_locale(c.locale);
    EXPECT_EQ(message_dialog_options(json::object()).buttons, std::vector<std::string>{c.ok}) << c.locale;
    auto filters = dialog_filters(json::parse(R"([{"extensions": ["pdf"]}, {"name": "Audio", "extensions": ["wav"]}])"));
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, c.files) << c.locale;
    EXPECT_EQ(filters[1].name, "Audio") << c.locale;  // a given name is the service's, shown as given
  }
  // Restores English so later tests see the default texts.
  murlex::host::set_interface_locale("en");
}
