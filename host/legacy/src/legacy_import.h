#pragma once
// One-time import of an earlier build's preferences from its local-storage LevelDB.
//
// The old database is never opened in place: its files are copied into an in-memory LevelDB
// environment (at most 64 MiB) and only that copy is opened and read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace murlex::legacy {

inline constexpr const char* kMarkerFile = "webkit-preferences-imported";
inline constexpr const char* kImportedFlag = "murlex-webkit-settings-imported";
inline constexpr uint64_t kSnapshotLimit = 67108864;  // bytes, all copied files together
inline constexpr size_t kValueLimit = 32768;           // bytes of one stored value, first byte included

// A stored local-storage value: first byte 1 = Latin-1, 0 = UTF-16LE. Returns UTF-8 text, or
// nullopt for another first byte, an empty or oversized value, an odd UTF-16 length or an
// unpaired surrogate.
std::optional<std::string> decode_legacy_value(std::string_view stored);

// The full LevelDB key of a local-storage item of the "file://" origin.
std::string legacy_key(std::string_view name);

// Reads the known keys from "<data_dir>/Local Storage/leveldb" through an in-memory copy. nullopt
// (with the reason in *failure when given) abandons the import; keys missing or undecodable are
// just left out.
std::optional<nlohmann::json> read_legacy_preferences(const std::filesystem::path& data_dir,
                                                      std::string* failure = nullptr);

// The main window's initialization script that copies the imported object into local storage and
// confirms the import through the shell interface (window.__MURLEX_SHELL__.invoke), ignoring a
// failure of that call.
std::string legacy_script_text(const nlohmann::json& imported);

// nullopt when there is nothing to import: no data directory, marker present, no old database,
// or any failure reading it.
std::optional<std::string> legacy_import_script(const std::optional<std::filesystem::path>& data_dir);

}  // namespace murlex::legacy
