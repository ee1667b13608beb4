// A stand-in for the host around the updater, for process tests: native requests as JSON lines on
// standard input; native replies, and {"event": envelope} for what would go to the main window, as
// JSON lines on standard output. Ends with the updater's exit code when an install starts it.
//
// UPDATE_DRIVER_INSTALLER_LIMIT (test only) lowers the installer size limit so the byte-exact limit
// can be tried without moving half a gigabyte.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

#include "updater.h"

int main() {
  using murlex::update::Updater;
  std::mutex out_mu;
  auto write_line = [&](const nlohmann::json& v) {
    std::lock_guard<std::mutex> lock(out_mu);
    std::string line = v.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };

  murlex::update::Settings settings = murlex::update::settings_from_environment();
  if (const char* limit = std::getenv("UPDATE_DRIVER_INSTALLER_LIMIT"))
    settings.installer_limit = std::strtoull(limit, nullptr, 10);

  murlex::update::Callbacks callbacks;
  callbacks.send_reply = write_line;
  callbacks.emit_to_main = [&](const nlohmann::json& e) { write_line({{"event", e}}); };
  callbacks.exit_process = [&](int code) {
    std::lock_guard<std::mutex> lock(out_mu);
    std::fflush(stdout);
    _exit(code);
  };
  Updater updater(settings, callbacks);

  for (std::string line; std::getline(std::cin, line);) {
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!updater.handle(request)) write_line({{"unhandled", line}});
  }
  updater.wait_idle();
  return 0;
}
