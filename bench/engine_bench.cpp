// Drives the real engine thread with the real X11 synthesizer against a window
// of its own and measures what arrives there:
//   - at an interval of 1 ms, clicks delivered per second;
//   - at an interval of 100 ms, the mean period between clicks.
// Usage: engine_bench [seconds at 1 ms (default 5)] [clicks at 100 ms (default 50)]
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/engine_shared.h"
#include "engine/run_loop.h"
#include "platform/input_synthesizer.h"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct BenchWindow {
  Display* display = nullptr;
  Window window = 0;
};

BenchWindow open_window() {
  BenchWindow w;
  w.display = XOpenDisplay(nullptr);
  if (w.display == nullptr) return w;
  const int screen = DefaultScreen(w.display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  w.window = XCreateWindow(w.display, DefaultRootWindow(w.display), 0, 0,
                           DisplayWidth(w.display, screen), DisplayHeight(w.display, screen), 0,
                           CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(w.display, w.window);
  XEvent event;
  do XNextEvent(w.display, &event);
  while (event.type != MapNotify);
  return w;
}

struct Press {
  Steady::time_point received;  // by this client
  Time server_ms;               // stamped by the X server as it processed the click
};

// ButtonPress events until `until` or `limit` presses.
std::vector<Press> collect_presses(Display* display, Steady::time_point until, std::size_t limit) {
  std::vector<Press> presses;
  presses.reserve(std::min<std::size_t>(limit, 100000));
  while (Steady::now() < until && presses.size() < limit) {
    while (XPending(display) > 0 && presses.size() < limit) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ButtonPress) presses.push_back({Steady::now(), event.xbutton.time});
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 10);
  }
  return presses;
}

void drain(Display* display) {
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double fast_secs = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::size_t slow_clicks = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 50;

  BenchWindow w = open_window();
  if (w.display == nullptr) {
    std::fprintf(stderr, "engine_bench: cannot open the X display\n");
    return 2;
  }
  // Park the pointer in the middle, away from the fail-safe corner.
  auto mover = tavrin::platform::make_input_synthesizer();
  mover->move_to({DisplayWidth(w.display, 0) / 2, DisplayHeight(w.display, 0) / 2});

  auto shared = std::make_shared<tavrin::EngineShared>();
  std::thread(tavrin::run_engine, shared, tavrin::platform::InputSynthesizerFactory(
                                              tavrin::platform::make_input_synthesizer))
      .detach();

  int status = 0;

  // 1 ms interval.
  {
    tavrin::Config config;
    config.ms = 1;
    shared->config.set(config);
    drain(w.display);
    shared->toggle();
    // Skip the start-up, then count over a steady window.
    collect_presses(w.display, Steady::now() + 200ms, SIZE_MAX);
    const std::uint64_t count_at_start = shared->count.load();
    const auto start = Steady::now();
    const auto presses = collect_presses(
        w.display, start + std::chrono::duration_cast<Steady::duration>(
                               std::chrono::duration<double>(fast_secs)),
        SIZE_MAX);
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    const std::uint64_t performed = shared->count.load() - count_at_start;
    shared->stop();
    while (shared->running.load()) std::this_thread::sleep_for(1ms);
    const double rate = static_cast<double>(presses.size()) / elapsed;
    std::printf(
        "interval 1 ms: %zu clicks arrived in %.3f s = %.1f clicks/s (target >= 900); "
        "the engine performed %.1f/s\n",
        presses.size(), elapsed, rate, static_cast<double>(performed) / elapsed);
    if (rate < 900) status = 1;
  }

  // 100 ms interval.
  {
    tavrin::Config config;
    config.ms = 100;
    shared->config.set(config);
    // Let the clicks of the fast run still in flight arrive first.
    collect_presses(w.display, Steady::now() + 500ms, SIZE_MAX);
    drain(w.display);
    shared->toggle();
    const auto presses = collect_presses(
        w.display, Steady::now() + std::chrono::milliseconds(200 + 110 * (slow_clicks + 1)),
        slow_clicks + 1);
    shared->stop();
    if (presses.size() < 2) {
      std::printf("interval 100 ms: too few clicks arrived (%zu)\n", presses.size());
      return 1;
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < presses.size(); ++i) {
      periods.push_back(
          std::chrono::duration<double, std::milli>(presses[i].received - presses[i - 1].received)
              .count());
    }
    // The server's clock has whole milliseconds, but over the whole span of N
    // periods its error in the mean is at most 1/N ms, free of this client's
    // own scheduling delays.
    const double server_mean =
        static_cast<double>(presses.back().server_ms - presses.front().server_ms) /
        static_cast<double>(presses.size() - 1);
    double mean = 0;
    for (double p : periods) mean += p;
    mean /= static_cast<double>(periods.size());
    double var = 0;
    for (double p : periods) var += (p - mean) * (p - mean);
    const double sd = std::sqrt(var / static_cast<double>(periods.size()));
    std::sort(periods.begin(), periods.end());
    std::printf(
        "interval 100 ms: %zu periods, mean %.3f ms as received (off by %+.3f), %.3f ms by the "
        "server's clock (off by %+.3f; target within 0.15); received sd %.3f, min %.3f, "
        "median %.3f, max %.3f\n",
        periods.size(), mean, mean - 100.0, server_mean, server_mean - 100.0, sd, periods.front(),
        periods[periods.size() / 2], periods.back());
    if (std::fabs(server_mean - 100.0) > 0.15) status = 1;
  }

  XCloseDisplay(w.display);
  return status;
}
