// The cost of watching the devices on X11: the time of one poll (XQueryKeymap
// and XQueryPointer, two round trips to the server), and the CPU that an idle
// watcher thread takes over a few seconds. Needs an X server (DISPLAY):
//   . scripts/xvfb.sh && start_xvfb && build/bench/watcher_bench
// The server's own share of the work is in the X server process, not here.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/engine_shared.h"
#include "engine/key_names.h"
#include "engine/watcher.h"
#include "platform/device_poller.h"

namespace {

using namespace std::chrono;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void measure_polls(int count) {
  auto poller = tavrin::platform::make_device_poller();
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < 100; ++i) poller->poll();  // warm up
  const double cpu_start = thread_cpu_seconds();
  for (int i = 0; i < count; ++i) {
    const auto start = steady_clock::now();
    const auto state = poller->poll();
    const auto keys = tavrin::poll_keys_down(state.keys);
    const auto end = steady_clock::now();
    if (keys.size() > 256) std::puts("");  // keep the work
    us.push_back(duration<double, std::micro>(end - start).count());
  }
  const double cpu_us = (thread_cpu_seconds() - cpu_start) * 1e6 / count;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  std::printf("one poll (X11 poller + keys-down list), %d polls:\n", count);
  std::printf("  mean %.1f us, median %.1f us, p99 %.1f us, max %.1f us\n", sum / count,
              us[us.size() / 2], us[us.size() * 99 / 100], us.back());
  std::printf("  CPU of this process per poll: %.1f us (at 125 polls/s: %.2f %% of one core)\n",
              cpu_us, cpu_us * 125 / 1e4);
}

void measure_idle_watcher(int seconds) {
  tavrin::Engine engine = std::make_shared<tavrin::EngineShared>();
  std::thread(tavrin::run_watcher, engine, tavrin::platform::make_device_poller).detach();
  std::this_thread::sleep_for(milliseconds(200));
  const double cpu_start = process_cpu_seconds();
  const auto wall_start = steady_clock::now();
  std::this_thread::sleep_for(seconds * 1s);
  const double cpu = process_cpu_seconds() - cpu_start;
  const double wall = duration<double>(steady_clock::now() - wall_start).count();
  std::printf("idle watcher thread over %.1f s: %.3f s of CPU = %.3f %% of one core\n", wall, cpu,
              100.0 * cpu / wall);
}

}  // namespace

int main() {
  measure_polls(20000);
  measure_idle_watcher(10);
  return 0;
}
