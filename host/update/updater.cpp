/*
 * Runs native update requests one at a time on a worker thread. handle queues each request whose
 * method starts with "update.", and the worker answers it through send_reply with the request's
 * "native" id. A check reads the manifest from the release base, then from the mirror, and keeps
 * any newer release as the one pending update. Download saves and verifies that release's
 * installer in a private folder, and install verifies it again, starts it and calls the exit
 * callback. Without a configured key, only a check succeeds, and it reports "unsupported".
 */
#include "updater.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "download_progress.h"
#include "http_fetch.h"
#include "installer_launch.h"
#include "manifest.h"
#include "minisign.h"

namespace murlex::update {
namespace {

using nlohmann::json;

// A success carries a JSON result; a failure sets the result to null and carries a non-empty
// reason.
struct Outcome {
  json result;
  std::string error;  // non-empty: failure
  static Outcome ok(json v) { return {std::move(v), {}}; }
  static Outcome fail(std::string e) { return {nullptr, std::move(e)}; }
};

// A key of only white space counts as missing, just like an empty one.
bool is_blank(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isspace(c)) return false;
  return true;
}

// The release date is null when the manifest had no pub_date.
json available(const Release& r) {
  return {{"status", "available"}, {"version", r.version}, {"releaseDate", r.release_date}};
}

// A pending update and, once downloaded and verified, the private folder that holds its installer.
struct Pending {
  Release release;
  std::string dir;
  std::string file;
  // file is set only after verification succeeds in download, so downloaded() also means verified.
  bool downloaded() const { return !file.empty(); }
};

// The file is removed before the folder because rmdir removes only an empty folder; clearing both
// makes a second call do nothing.
void remove_download(Pending& p) {
  if (!p.file.empty()) ::unlink(p.file.c_str());
  if (!p.dir.empty()) ::rmdir(p.dir.c_str());
  p.file.clear();
  p.dir.clear();
}

// Must be called right after the failing call, before anything else can change errno.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Loops over partial writes and retries on EINTR; a zero-byte write counts as failure, so the loop
// cannot spin.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

struct Updater::Impl {
  Settings settings;
  Callbacks callbacks;

  // mu guards queue, busy and stopping; wake signals new work or shutdown, and idle signals that
  // the worker finished a request.
  std::mutex mu;
  std::condition_variable wake, idle;
  std::deque<json> queue;
  bool busy = false;
  bool stopping = false;
  // Atomic because the fetch reads it through FetchOptions while the destructor sets it from
  // another thread.
  std::atomic<bool> cancel{false};

  // Owned by the worker thread: it is the updater's lock, so operations run one at a time.
  std::optional<Pending> pending;
  std::thread worker;

  Impl(Settings s, Callbacks c) : settings(std::move(s)), callbacks(std::move(c)) {
    // Started in the constructor body, after every member is constructed, so run never sees a
    // half-built Impl.
    worker = std::thread([this] { run(); });
  }

  // Clearing the queue and setting cancel lets a running fetch end early. join waits for the
  // current request, and any download left on disk is then removed.
  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
      queue.clear();
    }
    cancel = true;
    wake.notify_all();
    worker.join();
    if (pending) remove_download(*pending);
  }

  // A now callback lets the host or a test supply the clock used for progress timing.
  Clock::time_point now() const { return callbacks.now ? callbacks.now() : Clock::now(); }

  void run() {
    for (;;) {
      json request;
      {
        std::unique_lock<std::mutex> lock(mu);
        // stopping is tested first, so requests still queued at shutdown are dropped rather than
        // run.
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        request = std::move(queue.front());
        queue.pop_front();
        // busy is set under the same lock that pops the request, so wait_idle never sees an empty
        // queue and an idle worker while a request is in flight.
        busy = true;
      }
      answer(request);
      {
        std::lock_guard<std::mutex> lock(mu);
        busy = false;
      }
      idle.notify_all();
    }
  }

  void answer(const json& request) {
    // The reply echoes the request's "native" id, or null when it has none.
    json id = request.contains("native") ? request["native"] : json(nullptr);
    // The method is known to be a string, because handle queues only requests that pass
    // is_update_request.
    std::string method = request["method"].get<std::string>();
    Outcome out = run_native_update(method);
    json reply = out.error.empty() ? json{{"native", id}, {"result", out.result}}
                                   : json{{"error", out.error}, {"native", id}};
    if (callbacks.send_reply) callbacks.send_reply(reply);
  }

  Outcome run_native_update(const std::string& method) {
    // Tested before the method, so even an unknown method reports that signing is not configured.
    if (is_blank(settings.pubkey)) {
      if (method == "update.check") return Outcome::ok({{"status", "unsupported"}});
      return Outcome::fail("Native update signing is not configured");
    }
    if (method == "update.check") return check();
    if (method == "update.discard") return discard();
    if (method == "update.install") return install();
    if (method == "update.download") return download();
    return Outcome::fail("Unknown native update operation");
  }

  Outcome check() {
    // Once a download has finished, check returns that release without going to the network, so a
    // verified file is not replaced by a newer manifest.
    if (pending && pending->downloaded()) return Outcome::ok(available(pending->release));

    // The release base comes first, then the mirror; an empty base is skipped, and with no
    // endpoints left the error stays "Missing update endpoint".
    std::vector<std::string> endpoints;
    for (const auto& base : {settings.release_base, settings.mirror_base})
      if (!base.empty()) endpoints.push_back(base + settings.manifest_name);
    // The key is parsed here only to refuse a malformed one before any network request.
    if (auto key = parse_public_key_base64(settings.pubkey); !key.value) return Outcome::fail(key.error);

    std::string last_error = "Missing update endpoint";
    std::optional<Evaluation> found;
    for (const auto& endpoint : endpoints) {
      std::string body;
      FetchOptions opts{endpoint, settings.ca_bundle, settings.manifest_timeout,
                        settings.connect_timeout, settings.manifest_limit, &cancel};
      // The manifest is gathered in memory; its size limit and timeout go to https_get through
      // opts.
      std::string err = https_get(opts, nullptr, [&](std::string_view chunk, std::uint64_t) {
        body.append(chunk);
        return std::string();
      });
      if (!err.empty()) {
        last_error = err;
        continue;
      }
      json manifest;
      try {
        // The throwing parse is used here, so the exception text becomes the reported error.
        manifest = json::parse(body);
      } catch (const json::exception& e) {
        last_error = e.what();
        continue;
      }
      Evaluation eval = evaluate_manifest(manifest, settings.current_version, settings.target);
      if (!eval.error.empty()) {
        last_error = eval.error;
        continue;
      }
      // A manifest fetched from under mirror_base counts as mirrored. Its installer URL is
      // rewritten to the same file name in the mirror folder, and an unusable name fails this
      // endpoint like any other error.
      bool mirror = !settings.mirror_base.empty() && endpoint.rfind(settings.mirror_base, 0) == 0;
      if (mirror && eval.release) {
        Resolved r = mirror_installer_url(eval.release->url, endpoint);
        if (!r.error.empty()) {
          last_error = r.error;
          continue;
        }
        eval.release->url = r.url;
      }
      // The first usable manifest wins, even one that offers no update, so the mirror is tried
      // only after the release base fails.
      found = std::move(eval);
      break;
    }
    if (!found) return Outcome::fail(last_error);

    // The previous pending release is replaced only after a manifest succeeded, so a failed check
    // leaves it as it was.
    if (pending) remove_download(*pending);
    pending.reset();
    if (!found->release) return Outcome::ok({{"status", "current"}});
    pending = Pending{std::move(*found->release), {}, {}};
    return Outcome::ok(available(pending->release));
  }

  // The key, the signature and the signed-version rule, over the installer file.
  std::string verify(const Release& r, const std::string& file) {
    // The manifest's signature text is base64 of a whole .minisig file. verify_file checks the
    // data and the trusted comment, and then the trusted comment must name exactly r.version.
    auto key = parse_public_key_base64(settings.pubkey);
    if (!key.value) return key.error;
    auto sig = parse_signature_base64(r.signature);
    if (!sig.value) return sig.error;
    if (std::string e = verify_file(*key.value, *sig.value, file); !e.empty()) return e;
    return check_signed_version(*sig.value, r.version);
  }

  Outcome download() {
    if (!pending) return Outcome::fail("Check for a native update first");
    // The URL is checked before any folder or file is created.
    if (!is_https_url(pending->release.url)) return Outcome::fail("Invalid update URL");
    // A repeated download after success returns at once without fetching.
    if (pending->downloaded()) return Outcome::ok(true);

    const char* tmp = std::getenv("TMPDIR");
    // The temporary root is settings.temp_root first, then a non-empty TMPDIR, then /tmp.
    std::string root = !settings.temp_root.empty() ? settings.temp_root : (tmp && *tmp ? tmp : "/tmp");
    // A private folder (0700) per download: nobody else can swap the file between check and start.
    std::string templ = root + "/murlex-update-XXXXXX";
    if (!::mkdtemp(templ.data())) return Outcome::fail(errno_text("Could not create the download folder"));
    // The download goes into a separate Pending, so a failure removes only its own folder and
    // leaves pending untouched.
    Pending staged{pending->release, templ, templ + "/murlex-installer"};
    // O_EXCL with mode 0600 means the file must be newly created here; open fails on any existing
    // file or link.
    int fd = ::open(staged.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::string e = errno_text("Could not write the update");
      // open failed, so there is no file to unlink and only the folder is removed.
      staged.file.clear();
      remove_download(staged);
      return Outcome::fail(e);
    }

    const Clock::time_point start = now();
    ProgressThrottle throttle(start, settings.progress_interval);
    // Stays empty when the server announces no size, so the throttle never forces a final event.
    std::optional<std::uint64_t> total;
    FetchOptions opts{pending->release.url, settings.ca_bundle, settings.installer_timeout,
                      settings.connect_timeout, settings.installer_limit, &cancel};
    std::string err = https_get(
        opts, [&](std::optional<std::uint64_t> announced) { total = announced; },
        [&](std::string_view chunk, std::uint64_t so_far) {
          // A write failure returns its reason to https_get in place of the empty success text.
          if (!write_all(fd, chunk)) return errno_text("Could not write the update");
          if (auto payload = throttle.after_chunk(now(), so_far, total); payload && callbacks.emit_to_main)
            callbacks.emit_to_main({{"type", "update.download-progress"}, {"payload", *payload}});
          return std::string();
        });
    // close is checked too, since a write error can surface only there; an earlier fetch error is
    // kept over it.
    if (::close(fd) != 0 && err.empty()) err = errno_text("Could not write the update");
    // Verification runs only when fetching and writing both succeeded.
    if (err.empty()) err = verify(staged.release, staged.file);
    if (!err.empty()) {
      remove_download(staged);
      return Outcome::fail(err);
    }
    // Only now does pending record the folder and file, keeping downloaded() true only after
    // verification.
    pending->dir = staged.dir;
    pending->file = staged.file;
    return Outcome::ok(true);
  }

  Outcome install() {
    if (!pending) return Outcome::fail("No pending update");
    if (!pending->downloaded()) return Outcome::fail("Update has not finished downloading");
    // Checked again right before it runs: the file sat on disk since the download.
    if (std::string e = verify(pending->release, pending->file); !e.empty()) return Outcome::fail(e);
    // If the installer fails to start, the pending download is kept, so install can be tried
    // again.
    if (std::string e = start_installer(pending->file); !e.empty()) return Outcome::fail(e);
    // Exit code 0 is passed to the host's exit callback.
    if (callbacks.exit_process) callbacks.exit_process(0);
    // Still here (the callback returned): the installer runs from its folder, so leave it on disk.
    pending.reset();
    return Outcome::ok(true);
  }

  Outcome discard() {
    // Only a finished download is removed; the pending release stays, so a later download can
    // fetch it again without a new check.
    if (pending && pending->downloaded()) remove_download(*pending);
    return Outcome::ok(true);
  }
};

Updater::Updater(Settings settings, Callbacks callbacks)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(callbacks))) {}

Updater::~Updater() = default;

// An update request must be an object with a string "method" starting with "update."; anything
// else is left to the host.
bool Updater::is_update_request(const nlohmann::json& request) {
  if (!request.is_object()) return false;
  auto m = request.find("method");
  return m != request.end() && m->is_string() && m->get<std::string>().rfind("update.", 0) == 0;
}

// Returns true for every update request, even one dropped during shutdown, so the host never
// handles it itself; the request is queued under the lock and the worker is notified after the
// lock is released.
bool Updater::handle(const nlohmann::json& request) {
  if (!is_update_request(request)) return false;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->stopping) return true;
    impl_->queue.push_back(request);
  }
  impl_->wake.notify_one();
  return true;
}

// Returns once the queue is empty and no request is running; requests handled after that are not
// waited for.
void Updater::wait_idle() {
  std::unique_lock<std::mutex> lock(impl_->mu);
  impl_->idle.wait(lock, [this] { return impl_->queue.empty() && !impl_->busy; });
}

}  // namespace murlex::update
