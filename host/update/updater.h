// The host's native updater: "update.check", "update.download", "update.install" and
// "update.discard", asked for by the control service as native requests.
//
// No GTK in here. The control reader hands every native request whose "method" begins with
// "update." to Updater::handle() instead of the native worker; each one becomes a task that runs on
// the updater's own thread, one at a time in arrival order (that thread is the updater's lock), and
// writes its own native reply through Callbacks::send_reply. Progress of a download goes to the
// main window through Callbacks::emit_to_main; a successful install starts the verified artifact
// and then calls Callbacks::exit_process(0).
//
// Settings. default_settings() holds the compiled-in values: the running version, the release
// verification key (the CMake cache variable MURLEX_UPDATE_PUBKEY: 152 characters of base64 that
// encode a minisign public-key file; empty means update signing is not configured), the two
// endpoint folders and the size and time limits. settings_from_environment() starts from those and
// applies the environment variable
//
//   MURLEX_UPDATER_OVERRIDE = a JSON object with any of
//     "caBundle":    path of a PEM file of trusted CAs (replaces the system's store)
//     "releaseBase": the release host's folder URL, ending in "/"
//     "mirrorBase":  the mirror's folder URL, ending in "/"
//     "pubkey":      the verification key, in the same form as MURLEX_UPDATE_PUBKEY
//     "version":     the version the running host reports
//
// A release build (CMake option MURLEX_RELEASE_BUILD=ON) honours only "caBundle", "releaseBase" and
// "mirrorBase": the key and version that decide what gets installed stay compiled in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace murlex::update {

struct Settings {
  std::string current_version;     // compared with the manifest's "version"
  std::string pubkey;              // base64 minisign public-key file; blank: not configured
  std::string release_base;        // folder URLs; the manifest name is appended to each
  std::string mirror_base;
  std::string ca_bundle;           // empty: the system's CA store
  std::string target;              // the manifest's platform entry, "linux-x86_64"
  std::string manifest_name;       // "latest-linux.json"
  std::string temp_root;           // where the private download folder is made; empty: $TMPDIR or /tmp
  std::uint64_t manifest_limit = 65536;
  std::uint64_t installer_limit = 536870912;
  std::chrono::milliseconds manifest_timeout{12000};
  std::chrono::milliseconds installer_timeout{3600000};
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds progress_interval{120};
};

// The compiled-in settings.
Settings default_settings();

// default_settings() with MURLEX_UPDATER_OVERRIDE applied (see above). A malformed override is
// reported on standard error and ignored as a whole.
Settings settings_from_environment();

struct Callbacks {
  // Writes one native reply line to the control service: {"native": id, "result": value} or
  // {"error": text, "native": id}. Called from the updater's thread.
  std::function<void(const nlohmann::json& reply)> send_reply;
  // Emits the envelope {"type": ..., "payload": ...} to the main window only; failures are the
  // callee's to swallow. Called from the updater's thread.
  std::function<void(const nlohmann::json& envelope)> emit_to_main;
  // Ends the host process with this code at once, without writing a reply (for example fflush and
  // _exit: the control service then ends with the host, and saving before an install is the control
  // service's job, which asked for it). Called after the installer has started. If it returns
  // (tests), the updater clears its state and answers true.
  std::function<void(int code)> exit_process;
  // Monotonic clock for progress timing; empty: std::chrono::steady_clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

class Updater {
 public:
  Updater(Settings settings, Callbacks callbacks);
  // Cancels a transfer in flight, drops queued requests without replies, and removes the download
  // folder (unless an installer was started from it).
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // True when the request is the updater's (an object whose "method" is a string beginning with
  // "update."); then it has been queued and its reply will come from the updater.
  bool handle(const nlohmann::json& request);

  // Blocks until every queued request has been answered (tests, orderly shutdown).
  void wait_idle();

  static bool is_update_request(const nlohmann::json& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace murlex::update
