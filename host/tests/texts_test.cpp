// The host's own words: which language it speaks, where that is kept, and the table's lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdlib.h>

#include "test_env.h"
#include "texts.h"

using namespace murlex::host;
namespace fs = std::filesystem;

using murlex::host::test_support::env_of;
using murlex::host::test_support::TempDir;

TEST(Texts, LocaleTagsBecomeTheEightCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh", "zh"},       {"zh-CN", "zh"},     {"zh_TW.UTF-8", "zh"}, {"EN", "en"},         {"en_US.UTF-8", "en"},
      {"de_DE@euro", "de"}, {"ru_RU.KOI8-R", "ru"}, {"ja", "ja"},       {"ko-KR", "ko"},      {"fr_CA", "fr"},
      {"es-419", "es"},   {"pt_BR", ""},       {"C", ""},             {"POSIX", ""},        {"", ""},
      {"zhx", ""},        {"z h", ""},         {"e1", ""},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(normalize_locale(tag), code) << tag;
}

TEST(Texts, SystemLanguageFollowsTheFirstSetVariable) {
  EXPECT_EQ(system_locale(env_of({})), "en");
  EXPECT_EQ(system_locale(env_of({{"LANG", "zh_CN.UTF-8"}})), "zh");
  EXPECT_EQ(system_locale(env_of({{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}})), "ja");
  EXPECT_EQ(system_locale(env_of({{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}})), "de");
  // An empty variable counts as unset; a language the pages lack falls back to English.
  EXPECT_EQ(system_locale(env_of({{"LC_ALL", ""}, {"LANG", "ko_KR.UTF-8"}})), "ko");
  EXPECT_EQ(system_locale(env_of({{"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "zh_CN.UTF-8"}})), "en");
  EXPECT_EQ(system_locale(env_of({{"LANG", "C.UTF-8"}})), "en");
}

TEST(Texts, LookupsInTheSpokenLanguageWithEnglishAndTheKeyAsFallbacks) {
  set_interface_locale("zh");
  EXPECT_EQ(interface_locale(), "zh");
  EXPECT_EQ(ui_text("service_stopped"), "Murlex 的后台服务已停止。请重新打开 Murlex 以恢复你的会议。");
  EXPECT_EQ(ui_text("save"), "保存");
  EXPECT_EQ(ui_text("save", "en"), "Save");
  EXPECT_EQ(ui_text("save", "pt"), "Save");
  EXPECT_EQ(ui_text("no_such_text"), "no_such_text");
  set_interface_locale("en");
  EXPECT_EQ(ui_text("service_stopped"), "Murlex\u2019s background service stopped. Reopen Murlex to recover your meeting.");
  set_interface_locale("xx");  // not one of the eight: English
  EXPECT_EQ(interface_locale(), "en");
}

TEST(Texts, TheStoredLanguageWinsOverTheSystemsAndBadFilesAreIgnored) {
  TempDir dir;
  const GetEnv chinese_system = env_of({{"LANG", "zh_CN.UTF-8"}});
  EXPECT_EQ(load_interface_locale(dir.path.string(), chinese_system), "zh");  // nothing kept yet
  // A first start keeps the system's language, which the service may never tell it again (it is
  // the page's language too), for the command-line program and agents to read.
  EXPECT_EQ(read_stored_locale(dir.path.string()), "zh");
  EXPECT_EQ(load_interface_locale(std::nullopt, chinese_system), "zh");        // no data directory

  EXPECT_EQ(store_locale(dir.path.string(), "en"), std::nullopt);
  EXPECT_EQ(read_stored_locale(dir.path.string()), "en");
  EXPECT_EQ(load_interface_locale(dir.path.string(), chinese_system), "en");
  EXPECT_EQ(interface_locale(), "en");
  EXPECT_FALSE(fs::exists(dir.path / "interface-locale.tmp"));

  for (const char* bad : {"", "pt\n", "en fr\n", "\xff\xfe", "english\n"}) {
    dir.write(kLocaleFile, bad);
    EXPECT_EQ(read_stored_locale(dir.path.string()), std::nullopt) << bad;
    EXPECT_EQ(load_interface_locale(dir.path.string(), chinese_system), "zh") << bad;
    EXPECT_EQ(read_stored_locale(dir.path.string()), "zh") << bad;  // replaced by one code
  }
  // A data directory that cannot be written: an error text, and nothing half-written.
  EXPECT_NE(store_locale((dir.path / "missing").string(), "ja"), std::nullopt);
  set_interface_locale("en");
}
