#pragma once
// Which meeting application a process is: the executable table, the shared meeting-module rule,
// the browsers' window-title rule and the caller's map of executable paths.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace murlex::audio {

// The lower-case file name of an image path (the part after the last "/" or "\").
std::string exe_name_lower(const std::string& imagePath);

// Whether `fileName` exists as a regular file in the folder of `imagePath`.
bool sibling_file_exists(const std::string& imagePath, const std::string& fileName);

// The executable table (Windows and Linux names) and the sibling rule of the shared module.
std::optional<std::string> meeting_app_for_exe(const std::string& lowerName, const std::string& imagePath);

bool is_browser_exe(const std::string& lowerName);

// The whole-title pattern of a browser window showing a web meeting.
std::wstring build_meet_title_pattern();
bool matches_meet_title(const std::string& utf8Title);

// The caller's map {"<absolute executable path>": "<name>"}; case is ignored as the product
// compares paths. A matching member whose value is not a string throws the JSON library's error.
std::optional<std::string> app_from_caller_map(const nlohmann::json& apps, const std::string& imagePath);

}  // namespace murlex::audio
