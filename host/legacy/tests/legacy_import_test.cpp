/*
 * Tests the legacy import end to end. Value decoding is checked on hand-built byte strings. Reads
 * come from a real LevelDB that the fixture writes under a fresh temporary data directory,
 * covering known and unknown keys, the marker, an empty database, refused entries, the snapshot
 * budget and a folder that holds no database. The last test runs the generated script under node.
 */
#include "legacy_import.h"

#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace murlex::legacy;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Kind byte 1 followed by the raw text, the Latin-1 form.
std::string latin1(std::string_view s) { return std::string(1, 1).append(s); }
// Kind byte 0 followed by each UTF-16 unit, low byte first.
std::string utf16(std::u16string_view s) {
  std::string out(1, '\0');
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Each test gets its own mkdtemp directory, removed in TearDown.
class LegacyImport : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/murlex-legacy-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    data_ = tmpl;
  }
  void TearDown() override { fs::remove_all(data_); }

  fs::path db_dir() const { return data_ / "Local Storage" / "leveldb"; }

  // Writes the items the way the earlier build's local storage kept them.
  void write_db(const std::vector<std::pair<std::string, std::string>>& items) {
    fs::create_directories(db_dir());
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* raw = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, db_dir().string(), &raw).ok());
    std::unique_ptr<leveldb::DB> db(raw);
    ASSERT_TRUE(db->Put({}, "VERSION", "1").ok());
    for (const auto& [k, v] : items) ASSERT_TRUE(db->Put({}, legacy_key(k), v).ok());
    // Another origin's item of the same name is not ours.
    std::string other = "_https://x.example";
    other += '\0';
    other += "\x01murlex-whatsnew-seen";
    ASSERT_TRUE(db->Put({}, other, latin1("other origin")).ok());
  }

  // Sums the copied files by the same name rules as selected() in the import; the budget test
  // depends on the two matching.
  uint64_t selected_size() const {
    uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(db_dir())) {
      std::string n = e.path().filename().string();
      if (n == "CURRENT" || n.rfind("MANIFEST-", 0) == 0 || n.ends_with(".log") || n.ends_with(".ldb") ||
          n.ends_with(".sst"))
        total += fs::file_size(e.path());
    }
    return total;
  }

  fs::path data_;
};

}  // namespace

TEST(LegacyValue, Decoding) {
  EXPECT_EQ(decode_legacy_value(latin1("dark")), "dark");
  EXPECT_EQ(decode_legacy_value(latin1("caf\xE9")), "caf\xC3\xA9");
  EXPECT_EQ(decode_legacy_value(latin1("")), "");
  EXPECT_EQ(decode_legacy_value(utf16(u"zh")), "zh");
  // Two BMP characters plus a surrogate pair, 0xD83C 0xDFA4, which combine to 0x1F3A4.
  EXPECT_EQ(decode_legacy_value(utf16(u"\u4E2D\u6587 \U0001F3A4")), "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xA4");
  EXPECT_EQ(decode_legacy_value(std::string(1, '\0')), "");
  EXPECT_FALSE(decode_legacy_value(""));
  EXPECT_FALSE(decode_legacy_value(std::string("\0a", 2)));                 // odd length
  EXPECT_FALSE(decode_legacy_value(utf16(u"a") + std::string("\x00\xD8", 2)));  // lone high surrogate
  EXPECT_FALSE(decode_legacy_value(std::string("\0\x00\xDC", 3)));          // lone low surrogate
  EXPECT_FALSE(decode_legacy_value("\x02text"));
  // latin1 adds one byte, so kValueLimit - 1 letters make exactly kValueLimit bytes and pass,
  // while kValueLimit letters make one byte too many.
  EXPECT_TRUE(decode_legacy_value(latin1(std::string(kValueLimit - 1, 'a'))));
  EXPECT_FALSE(decode_legacy_value(latin1(std::string(kValueLimit, 'a'))));
}

TEST_F(LegacyImport, ReadsKnownKeysFromACopy) {
  // Only three keys survive. The 40000-byte value is over kValueLimit, the odd-length UTF-16 value
  // fails decoding, "murlex-unknown" is not in the key list, and the other origin's item has a
  // different key.
  write_db({{"murlex-theme", latin1("dark")},
            {"murlex-language", utf16(u"en")},
            {"murlex-update-policy", latin1(std::string(40000, 'x'))},
            {"murlex-whatsnew-seen", std::string("\0a", 2)},
            {"murlex-active-workspace", latin1("")},
            {"murlex-unknown", latin1("ignored")}});
  std::string failure;
  auto imported = read_legacy_preferences(data_, &failure);
  ASSERT_TRUE(imported) << failure;
  EXPECT_EQ(*imported, (json{{"murlex-active-workspace", ""}, {"murlex-language", "en"}, {"murlex-theme", "dark"}}));
  // Only read: the original folder gains no file and keeps no lock.
  EXPECT_FALSE(fs::exists(data_ / kMarkerFile));
  auto script = legacy_import_script(data_);
  ASSERT_TRUE(script);
  // The object is dumped compactly with keys in ascending order, just as the script embeds it.
  EXPECT_NE(script->find(R"({"murlex-active-workspace":"","murlex-language":"en","murlex-theme":"dark"})"),
            std::string::npos);
}

TEST_F(LegacyImport, NothingToImport) {
  EXPECT_FALSE(legacy_import_script(std::nullopt));
  EXPECT_FALSE(legacy_import_script(data_));  // no "Local Storage/leveldb"

  write_db({{"murlex-theme", latin1("dark")}});
  std::ofstream(data_ / kMarkerFile).put('\n');
  EXPECT_FALSE(legacy_import_script(data_));  // marker present
  fs::remove(data_ / kMarkerFile);
  fs::create_directory(data_ / kMarkerFile);  // any kind of entry counts
  EXPECT_FALSE(legacy_import_script(data_));
  fs::remove(data_ / kMarkerFile);
  EXPECT_TRUE(legacy_import_script(data_));
}

TEST_F(LegacyImport, EmptyDatabaseStillGivesAScript) {
  write_db({});
  auto script = legacy_import_script(data_);
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("var imported = {};"), std::string::npos);
}

TEST_F(LegacyImport, DirectoryOrLinkWhereAFileIsExpected) {
  write_db({{"murlex-theme", latin1("dark")}});
  // A directory with a selected name fails at the symlink_status check, before any open.
  fs::create_directory(db_dir() / "000099.ldb");
  std::string failure;
  EXPECT_FALSE(read_legacy_preferences(data_, &failure));
  EXPECT_EQ(failure, "Invalid database file");
  fs::remove(db_dir() / "000099.ldb");

  // The link is refused without being followed, so its target does not matter.
  fs::create_symlink("/etc/hostname", db_dir() / "000098.sst");
  EXPECT_FALSE(read_legacy_preferences(data_, &failure));
  EXPECT_EQ(failure, "Invalid database file");
  fs::remove(db_dir() / "000098.sst");

  // The non-blocking open succeeds without a writer, and then fstat sees a non-regular file; only
  // the refusal is checked, not its text.
  ASSERT_EQ(mkfifo((db_dir() / "000097.log").c_str(), 0600), 0);  // must not hang
  EXPECT_FALSE(read_legacy_preferences(data_, &failure));
  fs::remove(db_dir() / "000097.log");

  // Unselected names (LOCK, LOG, other folders) are not looked at.
  fs::create_directory(db_dir() / "sub");
  EXPECT_TRUE(read_legacy_preferences(data_, &failure)) << failure;
}

TEST_F(LegacyImport, NonUnicodeNameAbandons) {
  write_db({{"murlex-theme", latin1("dark")}});
  // The 0xFF byte makes the name invalid UTF-8, and the import is abandoned even though the name
  // is not a selected one.
  std::ofstream(db_dir() / "bad\xFFname").put('x');
  std::string failure;
  EXPECT_FALSE(read_legacy_preferences(data_, &failure));
  EXPECT_EQ(failure, "Invalid database file name");
}

TEST_F(LegacyImport, SnapshotLimitIsSixtyFourMiB) {
  write_db({{"murlex-theme", latin1("dark")}});
  const uint64_t used = selected_size();
  ASSERT_LT(used, kSnapshotLimit);
  {
    // A log file that the database does not list still counts against the snapshot.
    std::ofstream pad(db_dir() / "padding.log", std::ios::binary);
    // Writing one byte at offset limit - used - 1 makes padding.log exactly limit - used bytes, so
    // the selected files total exactly kSnapshotLimit.
    pad.seekp(static_cast<std::streamoff>(kSnapshotLimit - used - 1));
    pad.put('\0');
  }
  std::string failure;
  EXPECT_TRUE(read_legacy_preferences(data_, &failure)) << failure;  // exactly 64 MiB
  { std::ofstream(db_dir() / "padding.log", std::ios::binary | std::ios::app).put('\0'); }
  EXPECT_FALSE(read_legacy_preferences(data_, &failure));
  EXPECT_EQ(failure, "Legacy profile exceeds snapshot limit");
}

TEST_F(LegacyImport, NotADatabase) {
  fs::create_directories(db_dir());
  // CURRENT names a manifest that does not exist, so opening the copy fails.
  std::ofstream(db_dir() / "CURRENT") << "MANIFEST-000042\n";
  std::string failure;
  EXPECT_FALSE(read_legacy_preferences(data_, &failure));
  EXPECT_FALSE(legacy_import_script(data_));
}

// The script's behaviour in a page, run with node against a stand-in local storage.
TEST(LegacyScript, CopiesOnlyMissingKeysOnceAndConfirms) {
  const std::string script = legacy_script_text(json{{"murlex-language", "en"}, {"murlex-theme", "dark"}});
  char tmpl[] = "/tmp/murlex-legacy-js-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "import.js") << script;
  // run() passes the script its own window object through new Function, and invoke returns a
  // rejected promise so that the script's catch is exercised.
  std::ofstream(dir / "run.js") << R"JS(
const fs = require("fs");
const src = fs.readFileSync(__dirname + "/import.js", "utf8");
function run(items, throwing) {
  const store = new Map(Object.entries(items));
  let confirms = 0;
  const window = {
    localStorage: {
      getItem(k) { if (throwing) throw new Error("denied"); return store.has(k) ? store.get(k) : null; },
      setItem(k, v) { store.set(k, String(v)); },
    },
    __MURLEX_SHELL__: { invoke(command) { if (command === "confirm_preferences") confirms++; return Promise.reject("x"); } },
  };
  new Function("window", src)(window);
  return { items: Object.fromEntries(store), confirms };
}
const out = [
  run({ "murlex-theme": "light" }),
  run({ "murlex-webkit-settings-imported": "1" }),
  run({ "murlex-webkit-settings-imported": "", "murlex-language": "" }),
  run({}, true),
];
process.stdout.write(JSON.stringify(out));
)JS";
  const std::string cmd = std::string(MURLEX_NODE_PROGRAM) + " " + (dir / "run.js").string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  // A failing node run fails the test here and shows its output.
  ASSERT_EQ(pclose(p), 0) << output;
  fs::remove_all(dir);
  auto runs = json::parse(output);
  // Run 0 keeps the existing "light" theme, copies the missing language, sets the flag and
  // confirms once despite the rejection.
  EXPECT_EQ(runs[0]["items"], (json{{"murlex-theme", "light"}, {"murlex-language", "en"},
                                    {"murlex-webkit-settings-imported", "1"}}));
  EXPECT_EQ(runs[0]["confirms"], 1);
  // Run 1 already has the flag set, so nothing is copied, but the confirm still runs.
  EXPECT_EQ(runs[1]["items"], (json{{"murlex-webkit-settings-imported", "1"}}));
  EXPECT_EQ(runs[1]["confirms"], 1);
  // Run 2 has an empty flag, which reads falsy, so the import runs. The empty language is not null
  // and is kept, and the theme is copied.
  EXPECT_EQ(runs[2]["items"], (json{{"murlex-webkit-settings-imported", "1"}, {"murlex-language", ""},
                                    {"murlex-theme", "dark"}}));
  EXPECT_EQ(runs[3]["confirms"], 0);  // a throwing storage is swallowed
}
