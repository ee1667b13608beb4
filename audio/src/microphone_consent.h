#pragma once
// The desktop's privacy switch for the microphone.
namespace murlex::audio {

// False only when the desktop's privacy settings are installed and switch microphones off
// (org.gnome.desktop.privacy, key "disable-microphone"); without that schema or key, allowed.
bool is_microphone_allowed();

}  // namespace murlex::audio
