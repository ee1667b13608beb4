// Control round trip through the host's request operation: request_control -> the fake control
// service (echo mode, a real node process) -> the control reader -> the reply slot. Prints median
// and 99th-percentile latency and requests per second with 1 and 16 requests in flight.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "control.h"
#include "control_reader.h"
#include "platform/platform.h"

using namespace murlex;
using Clock = std::chrono::steady_clock;

// Starts the fake service, warms up, then times batches of synchronous requests at 1 and 16 in
// flight, sharing one Control and one reader thread between all requesting threads.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: control_roundtrip_bench <node> <fake_control.js>\n");
    return 2;
  }
  // The child gets MURLEX_FAKE_ECHO=1, so the fake service runs in echo mode. The variant holds
  // the process at index 0 and an error text at index 1.
  auto child = platform::spawn_in_job({argv[1], argv[2]}, {"MURLEX_FAKE_ECHO=1"});
  if (child.index() != 0) {
    std::fprintf(stderr, "cannot start the fake service: %s\n", std::get<1>(child).c_str());
    return 1;
  }
  auto proc = std::get<0>(child);
  host::Control control(proc.stdin_fd);
  // The reader thread takes the service's output and hands each reply to `control`, while the
  // request threads wait in request_sync.
  std::thread reader([&] { host::run_control_reader(proc.stdout_fd, control, host::ReaderHooks{}); });
  host::json payload = {{"meetingId", "m-0001"}, {"text", std::string(200, 'x')}};

  // These 500 untimed requests happen before either measured batch.
  for (int i = 0; i < 500; ++i) control.request_sync("main", "bench.echo", payload);  // warm-up

  for (int inflight : {1, 16}) {
    // One thread sends 5000 requests; with 16 threads, each sends 1000, for 16000 in total.
    const int per_thread = inflight == 1 ? 5000 : 1000;
    // Each thread writes only its own vector, so no lock is needed.
    std::vector<std::vector<double>> lat(inflight);
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < inflight; ++t)
      threads.emplace_back([&, t] {
        lat[t].reserve(per_thread);
        for (int i = 0; i < per_thread; ++i) {
          auto s = Clock::now();
          control.request_sync("main", "bench.echo", payload);
          lat[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
        }
      });
    for (auto& th : threads) th.join();
    // The time runs from before the threads start to after the last join, so requests/s is the
    // total divided by the wall time of the whole batch.
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // Percentiles are indexes into the sorted list: for 16000 samples, the median is index 8000
    // and p99 is index 15840.
    std::printf("control round trip, %2d in flight: median %.1f us, p99 %.1f us, %.0f requests/s (%zu requests)\n",
                inflight, all[all.size() / 2], all[all.size() * 99 / 100], all.size() / secs, all.size());
  }
  control.close_input();
  reader.join();
  std::printf("(fake service: node in echo mode; payload %zu bytes)\n", payload.dump().size());
  return 0;
}
