/*
 * Turns the JSON arguments of file and message dialog requests into option structs, and turns the
 * dialog's answer back into a JSON reply. file_dialog_options reads "properties", "title",
 * "buttonLabel", "filters" and "defaultPath", and asks the supplied is_directory callback whether
 * the default path is a folder. file_dialog_result then builds the reply from what the dialog
 * returned. message_dialog_options fixes the button list, cancel index and default identifier, and
 * message_dialog_result must be given those same options so that identifiers made by button_id map
 * back to indices. Fields that are missing or have the wrong type count as absent, never as
 * errors.
 */
#include "dialog_options.h"

#include <filesystem>

#include "texts.h"

namespace murlex::services {
namespace {

// True only when "properties" is an array that holds this exact string; elements that are not
// strings are skipped.
bool has_property(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return false;
  auto p = args.find("properties");
  if (p == args.end() || !p->is_array()) return false;
  for (const auto& v : *p)
    if (v.is_string() && v.get_ref<const std::string&>() == name) return true;
  return false;
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// JSON non-negative whole numbers only: 1.0, -1 and "1" count as absent.
std::optional<uint64_t> index_arg(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  // Integers stored as signed land here, and only the non-negative ones are kept.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

}  // namespace

// Example: patterns {"*.wav", "*.mp3"} give "*.wav;*.mp3"; with no patterns the result is an empty
// string.
std::string FileFilter::spec() const {
  std::string s;
  for (const auto& p : patterns) {
    if (!s.empty()) s += ';';
    s += p;
  }
  return s;
}

std::vector<FileFilter> dialog_filters(const nlohmann::json& filters) {
  std::vector<FileFilter> out;
  if (!filters.is_array()) return out;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    auto ext = f.find("extensions");
    if (ext == f.end() || !ext->is_array()) continue;
    FileFilter filter;
    auto name = f.find("name");
    filter.name = name != f.end() && name->is_string() ? name->get<std::string>() : host::ui_text("files");
    for (const auto& e : *ext)
      if (e.is_string()) filter.patterns.push_back("*." + e.get<std::string>());
    if (!filter.patterns.empty()) out.push_back(std::move(filter));
  }
  return out;
}

FileDialogOptions file_dialog_options(bool save, const nlohmann::json& args, const IsDirectoryFn& is_directory) {
  FileDialogOptions o;
  o.save = save;
  // openDirectory is read for both kinds of dialog: it turns on folder picking only for open, but
  // it drops the filters for save as well.
  const bool open_directory = has_property(args, "openDirectory");
  if (!save) {
    o.pick_folder = open_directory;
    o.multiple = has_property(args, "multiSelections");
  }
  o.title = string_arg(args, "title");
  o.button_label = string_arg(args, "buttonLabel");
  if (!open_directory && args.is_object() && args.contains("filters")) o.filters = dialog_filters(args["filters"]);

  if (auto p = string_arg(args, "defaultPath")) {
    namespace fs = std::filesystem;
    // is_directory is called once for the path and, only when that answers false, once more for
    // its parent.
    const bool p_is_dir = is_directory(*p);
    if (p_is_dir) {
      o.start_folder = *p;
    } else {
      // Example: "/home/a/take.wav", not a folder, starts in "/home/a" if that is a folder; a bare
      // "take.wav" has an empty parent, so no start folder is set.
      std::string parent = fs::path(*p).parent_path().string();
      if (!parent.empty() && is_directory(parent)) o.start_folder = parent;
    }
    if (save && !p_is_dir) {
      std::string name = fs::path(*p).filename().string();
      if (!name.empty()) {
        o.proposed_name = name;
        // Example: "take.wav" gives "wav" and "a.tar.gz" gives "gz"; ".profile" (dot first) and
        // "take." (dot last) give no default extension.
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0 && dot + 1 < name.size())
          o.default_extension = name.substr(dot + 1);
      }
    }
  }
  return o;
}

nlohmann::json file_dialog_result(bool save, bool canceled, const std::vector<std::string>& paths) {
  if (save) {
    nlohmann::json path = nullptr;
    // A save reply without a path counts as canceled even when the dialog reported success, and
    // "filePath" is then null.
    if (!canceled && !paths.empty()) path = paths.front();
    return {{"canceled", canceled || paths.empty()}, {"filePath", path}};
  }
  nlohmann::json list = nlohmann::json::array();
  // A canceled open reply always carries an empty "filePaths" array, whatever paths were passed.
  if (!canceled)
    for (const auto& p : paths) list.push_back(p);
  return {{"canceled", canceled}, {"filePaths", list}};
}

int MessageDialogOptions::button_id(size_t index) const {
  // The cancel button takes kCancelButtonId instead of its offset identifier, so with cancel_index
  // 1 three buttons map to 100, 2 and 102.
  if (cancel_index && *cancel_index == index) return kCancelButtonId;
  return kFirstButtonId + static_cast<int>(index);
}

MessageDialogOptions message_dialog_options(const nlohmann::json& args) {
  MessageDialogOptions o;
  if (args.is_object() && args.contains("buttons") && args["buttons"].is_array()) {
    // A non-string entry still takes a slot and is labelled "OK", so the indices stay aligned with
    // the caller's array.
    for (const auto& b : args["buttons"]) o.buttons.push_back(b.is_string() ? b.get<std::string>() : host::ui_text("ok"));
  }
  // An empty list would leave the dialog without a way to answer: show the one default button.
  if (o.buttons.empty()) o.buttons.push_back(host::ui_text("ok"));
  // An out-of-range cancelId is ignored. defaultId goes through button_id, so a default that names
  // the cancel button becomes 2.
  if (auto c = index_arg(args, "cancelId"); c && *c < o.buttons.size()) o.cancel_index = static_cast<size_t>(*c);
  if (auto d = index_arg(args, "defaultId"); d && *d < o.buttons.size())
    o.default_id = o.button_id(static_cast<size_t>(*d));
  else
    o.default_id = o.button_id(0);  // the first button, as the system dialog does
  if (auto t = string_arg(args, "title")) o.title = *t;
  if (auto m = string_arg(args, "message")) o.message = *m;
  if (auto d = string_arg(args, "detail")) o.detail = *d;
  return o;
}

nlohmann::json message_dialog_result(const MessageDialogOptions& options, std::optional<int> chosen_id) {
  int response;
  // Dismissal and the cancel button both report cancel_index, or -1 when there is none; any other
  // identifier becomes its index, so 102 gives 2.
  if (!chosen_id || *chosen_id == kCancelButtonId) {
    response = options.cancel_index ? static_cast<int>(*options.cancel_index) : -1;
  } else {
    response = *chosen_id - kFirstButtonId;
  }
  return {{"response", response}};
}

}  // namespace murlex::services
