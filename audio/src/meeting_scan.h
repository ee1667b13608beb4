#pragma once
// Which known meeting applications have audio playing, and which of them is audible.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace murlex::audio {

// The full executable path of a process, or empty text when it cannot be read.
std::string process_image_path(pid_t pid);

// `binaryName` is the file name the sound server reports for the session's program; it is used
// when the process cannot be looked at from here (another user, another pid namespace).
std::optional<std::string> classify_meeting_process(pid_t pid, const std::string& binaryName,
                                                    const nlohmann::json& apps);

// {"active": [...], "audible": name?}
nlohmann::json run_meeting_audio_scan(const std::vector<std::string>& excluded, const nlohmann::json& apps);

}  // namespace murlex::audio
