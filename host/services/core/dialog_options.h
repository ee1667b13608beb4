#pragma once
// What the file and message dialogs are asked to show, and how their answers map back.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace murlex::services {

struct FileFilter {
  std::string name;                   // "Files", in the interface language, when the filter has no string "name"
  std::vector<std::string> patterns;  // "*.wav", "*.mp3", ...
  std::string spec() const;           // patterns joined with ";"
};

// Each element that is an object with an "extensions" array holding at least one string.
std::vector<FileFilter> dialog_filters(const nlohmann::json& filters);

struct FileDialogOptions {
  bool save = false;
  bool pick_folder = false;  // open only
  bool multiple = false;     // open only
  std::optional<std::string> title;
  std::optional<std::string> button_label;
  std::vector<FileFilter> filters;  // empty when "properties" holds "openDirectory"
  std::optional<std::string> start_folder;
  std::optional<std::string> proposed_name;      // save only
  std::optional<std::string> default_extension;  // save only, without the dot
};

using IsDirectoryFn = std::function<bool(const std::string& path)>;

FileDialogOptions file_dialog_options(bool save, const nlohmann::json& args, const IsDirectoryFn& is_directory);

// {"canceled", "filePaths"} for open, {"canceled", "filePath"} for save.
nlohmann::json file_dialog_result(bool save, bool canceled, const std::vector<std::string>& paths);

// Button identifiers: button i is 100 + i, the valid cancel button is 2.
inline constexpr int kFirstButtonId = 100;
inline constexpr int kCancelButtonId = 2;

struct MessageDialogOptions {
  std::vector<std::string> buttons;  // never empty; a missing text is "OK" in the interface language
  std::optional<size_t> cancel_index;  // only when it names a button
  int default_id = kFirstButtonId;
  std::string title = "Murlex";
  std::string message = "Murlex";
  std::string detail;
  int button_id(size_t index) const;
  bool can_dismiss() const { return cancel_index.has_value(); }
};

MessageDialogOptions message_dialog_options(const nlohmann::json& args);

// chosen_id: the identifier of the button pressed, or nullopt when the dialog was dismissed
// (Escape, close button), which only a valid cancel button allows.
nlohmann::json message_dialog_result(const MessageDialogOptions& options, std::optional<int> chosen_id);

}  // namespace murlex::services
