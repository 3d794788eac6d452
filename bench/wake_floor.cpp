// The floor under the idle figure: a process that does nothing but wake at the
// periods of an idle Tavrin, with the same sleeps, in threads of the same
// names: "engine" every 10 ms (its test for a start) and "watcher" every 8 ms
// (its poll). What it costs is what those wake-ups cost on this machine; the
// rest of Tavrin's idle figure is Tavrin's own work. Runs until it is killed.
#include <chrono>
#include <thread>

#include "platform/thread_name.h"
#include "platform/timing.h"

namespace {

[[noreturn]] void wake_every(const char* name, std::chrono::milliseconds period) {
  tavrin::platform::name_this_thread(name);
  tavrin::platform::prepare_precise_sleep();
  for (;;) tavrin::platform::precise_sleep(period);
}

}  // namespace

int main() {
  std::thread engine(wake_every, "engine", std::chrono::milliseconds(10));
  std::thread watcher(wake_every, "watcher", std::chrono::milliseconds(8));
  engine.join();  // never: the main thread sleeps without waking, as the idle window does
}
