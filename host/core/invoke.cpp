#include "invoke.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace murlex::host {

namespace {
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  const bool absolute = !p.empty() && p[0] == '/';
  if (absolute) out.emplace_back("/");
  while (i < p.size()) {
    auto j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}
}  // namespace

bool channel_allowed(std::string_view label, std::string_view channel) {
  if (starts_with(channel, "host.") || channel == "meeting.audio") return false;
  if (label == "main") return true;
  if (label == "meeting-prompt") return channel == "desktop.meeting-prompt";
  if (label == "floating-caption")
    return channel == "floating-caption.move" || channel == "floating-caption.set-always-on-top" ||
           channel == "floating-caption.close";
  if (label == "recording-capsule")
    return channel == "desktop.state" || channel == "desktop.move" || channel == "desktop.show" ||
           channel == "desktop.expand" || channel == "desktop.action" ||
           channel == "meeting.note-image.save";
  return false;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool take_matching_audio_path(Control& control, const json& payload) {
  if (!payload.is_object()) return true;
  auto it = payload.find("path");
  if (it == payload.end()) return true;
  std::lock_guard lock(control.audio_mutex);
  if (it->is_string() && control.pending_audio_path &&
      same_path(it->get_ref<const std::string&>(), *control.pending_audio_path)) {
    control.pending_audio_path.reset();
    return true;
  }
  return false;
}

void set_pending_audio_path(Control& control, std::string path) {
  std::lock_guard lock(control.audio_mutex);
  control.pending_audio_path = std::move(path);
}

void desktop_invoke(Control& control, const std::string& label, const std::string& channel,
                    const json& payload, ReplyCallback done) {
  if (!channel_allowed(label, channel)) {
    done(Reply{false, json(kInvalidWindowCommand)});
    return;
  }
  if (channel == "meeting.select-audio" && !take_matching_audio_path(control, payload)) {
    done(Reply{false, json(kSelectAudioFirst)});
    return;
  }
  control.request(label, channel, payload, std::move(done));
}

void confirm_preferences(const std::string& label, const std::optional<std::string>& data_dir) {
  if (label != "main" || !data_dir) return;
  const std::string marker = *data_dir + "/webkit-preferences-imported";
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace murlex::host
