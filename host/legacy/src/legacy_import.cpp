/*
 * Imports an earlier build's preferences without touching its LevelDB folder. legacy_import_script
 * stops when the marker entry exists. Otherwise read_legacy_preferences copies each selected file
 * into an in-memory LevelDB environment under one shared byte budget, opens only that copy and
 * reads the fixed key list. legacy_script_text then wraps the decoded values in a page script.
 * Copy failures are thrown as Abandon and caught once, becoming the failure text.
 */
#include "legacy_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/helpers/memenv.h>

#include "core/json_line.h"

namespace murlex::legacy {
namespace {

constexpr const char* kDatabaseName = "murlex-preferences";
constexpr const char* kKeys[] = {"murlex-theme",          "murlex-language",      "murlex-preferred-refined-model",
                                 "murlex-onboarding-complete", "murlex-update-policy", "murlex-whatsnew-seen",
                                 "murlex-china-model-source",  "murlex-active-workspace"};

// Encodes by code-point range. decode_legacy_value passes at most 0x10FFFF and never a lone
// surrogate; a Latin-1 0xE9 gives 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool valid_unicode_name(const std::string& s) {
  // File names are bytes here; the import only takes names that are valid UTF-8.
  return murlex::host::is_valid_utf8(s);
}

// Only the files LevelDB needs to open are copied, so LOCK, LOG and everything else are never
// opened; rfind(prefix, 0) == 0 tests for a prefix.
bool selected(const std::string& name) {
  auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return name == "CURRENT" || name.rfind("MANIFEST-", 0) == 0 || ends_with(".log") || ends_with(".ldb") ||
         ends_with(".sst");
}

struct Abandon {
  std::string reason;
};

// Copies one file into the in-memory environment, charging it to the budget.
void copy_into(leveldb::Env* mem, const std::filesystem::path& source, const std::string& name, uint64_t& budget) {
  // O_NONBLOCK: a FIFO under a database name must not hang window creation; it is refused below.
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw Abandon{"Invalid database file"};
  // Closes the descriptor on every exit, including each throw below.
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  // fstat on the open descriptor checks the very file that will be read, so a FIFO, device or
  // socket is refused before any read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Abandon{"Invalid database file"};

  leveldb::WritableFile* raw = nullptr;
  if (!mem->NewWritableFile(std::string(kDatabaseName) + "/" + name, &raw).ok()) throw Abandon{"Snapshot write failed"};
  std::unique_ptr<leveldb::WritableFile> out(raw);
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) throw Abandon{"Read failed"};
    if (n == 0) break;
    // The budget is checked before it is charged, so files totalling exactly kSnapshotLimit pass.
    // With 10 bytes left, a 10-byte read leaves 0, and one further byte abandons.
    if (static_cast<uint64_t>(n) > budget) throw Abandon{"Legacy profile exceeds snapshot limit"};
    budget -= static_cast<uint64_t>(n);
    if (!out->Append(leveldb::Slice(buffer, static_cast<size_t>(n))).ok()) throw Abandon{"Snapshot write failed"};
  }
  if (!out->Close().ok()) throw Abandon{"Snapshot write failed"};
}

}  // namespace

std::optional<std::string> decode_legacy_value(std::string_view stored) {
  // The limit includes the kind byte, so the longest accepted text body is kValueLimit - 1 bytes.
  if (stored.empty() || stored.size() > kValueLimit) return std::nullopt;
  const unsigned char kind = static_cast<unsigned char>(stored[0]);
  std::string_view body = stored.substr(1);
  std::string out;
  if (kind == 1) {
    for (unsigned char c : body) append_utf8(out, c);
    return out;
  }
  if (kind != 0 || body.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < body.size(); i += 2) {
    // Units are little-endian: bytes 0x2D 0x4E make the unit 0x4E2D.
    uint32_t unit = static_cast<unsigned char>(body[i]) | (static_cast<unsigned char>(body[i + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs a whole low unit, two more bytes, after it.
      if (i + 3 >= body.size()) return std::nullopt;
      uint32_t low = static_cast<unsigned char>(body[i + 2]) | (static_cast<unsigned char>(body[i + 3]) << 8);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Units 0xD83C and 0xDFA4 give 0x10000 + (0x3C << 10) + 0x3A4 = 0x1F3A4; the extra i += 2
      // plus the loop step skip both units.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// The key is built by appending, since a literal with the NUL inside would end at the NUL when
// turned into a std::string.
std::string legacy_key(std::string_view name) {
  std::string key = "_file://";
  key += '\0';
  key += '\x01';
  key += name;
  return key;
}

std::optional<nlohmann::json> read_legacy_preferences(const std::filesystem::path& data_dir, std::string* failure) {
  namespace fs = std::filesystem;
  auto fail = [&](std::string reason) -> std::optional<nlohmann::json> {
    if (failure) *failure = std::move(reason);
    return std::nullopt;
  };
  const fs::path folder = data_dir / "Local Storage" / "leveldb";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail("No legacy database");

  // The memory environment must outlive the database opened in it, which is why db is released
  // first.
  std::unique_ptr<leveldb::Env> mem(leveldb::NewMemEnv(leveldb::Env::Default()));
  try {
    uint64_t budget = kSnapshotLimit;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return fail("Listing failed");
    // increment(ec) never throws. ec is checked again after the loop so that a failed step that
    // ends the iteration is still reported.
    for (; it != end; it.increment(ec)) {
      if (ec) return fail("Listing failed");
      const std::string name = it->path().filename().string();
      // This runs before selection, so one badly named entry abandons the whole import even if it
      // would never be copied.
      if (!valid_unicode_name(name)) return fail("Invalid database file name");
      if (!selected(name)) continue;
      // symlink_status does not follow links, so a link or a directory under a database file name
      // is refused.
      fs::file_status st = it->symlink_status(ec);
      if (ec || fs::is_directory(st) || fs::is_symlink(st)) return fail("Invalid database file");
      copy_into(mem.get(), it->path(), name, budget);
    }
    if (ec) return fail("Listing failed");
  } catch (const Abandon& a) {
    return fail(a.reason);
  }

  leveldb::Options options;
  options.env = mem.get();
  options.create_if_missing = false;
  leveldb::DB* raw = nullptr;
  // create_if_missing is off, so a copy without a usable CURRENT and manifest fails with LevelDB's
  // status text.
  leveldb::Status status = leveldb::DB::Open(options, kDatabaseName, &raw);
  if (!status.ok()) return fail(status.ToString());
  std::unique_ptr<leveldb::DB> db(raw);

  nlohmann::json imported = nlohmann::json::object();  // nlohmann keeps keys in ascending byte order
  for (const char* key : kKeys) {
    std::string value;
    if (!db->Get(leveldb::ReadOptions(), legacy_key(key), &value).ok()) continue;
    if (auto text = decode_legacy_value(value)) imported[key] = *text;
  }
  db.reset();  // before the environment it lives in
  return imported;
}

// The script copies only keys whose stored value is null and sets the flag to "1". It does this
// only while the flag reads falsy, whether absent or empty. It calls confirm_preferences on every
// run, imported before or not, unless storage throws first.
std::string legacy_script_text(const nlohmann::json& imported) {
  // ensure_ascii: the object literal stays plain ASCII whatever the stored texts hold.
  const std::string object = imported.dump(-1, ' ', true);
  return std::string(
             "(function () {\n"
             "  try {\n"
             "    var imported = ") +
         object +
         ";\n"
         "    var storage = window.localStorage;\n"
         "    var flag = \"" + kImportedFlag + "\";\n"
         "    if (!storage.getItem(flag)) {\n"
         "      Object.keys(imported).forEach(function (key) {\n"
         "        if (storage.getItem(key) === null) storage.setItem(key, imported[key]);\n"
         "      });\n"
         "      storage.setItem(flag, \"1\");\n"
         "    }\n"
         "    var pending = window.__MURLEX_SHELL__.invoke(\"confirm_preferences\", {});\n"
         "    if (pending && typeof pending.catch === \"function\") pending.catch(function () {});\n"
         "  } catch (error) {}\n"
         "})();\n";
}

std::optional<std::string> legacy_import_script(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::nullopt;
  struct stat st {};
  // Any entry that stat can reach under the marker name, a directory included, stops the import.
  if (::stat((*data_dir / kMarkerFile).c_str(), &st) == 0) return std::nullopt;
  auto imported = read_legacy_preferences(*data_dir);
  if (!imported) return std::nullopt;
  return legacy_script_text(*imported);
}

}  // namespace murlex::legacy
