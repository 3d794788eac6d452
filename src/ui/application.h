// The Application: owns the live settings, drives the engine and draws the
// window once per frame. Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_shared.h"
#include "ui/hotkey_capture.h"
#include "window/ui_fonts.h"
#include "window/window_content.h"
#include "window/window_host.h"
#include "settings/config.h"

namespace tavrin {

enum class Tab : std::uint8_t { Clicker, Sequence, Settings };

class Application final : public WindowContent {
 public:
  // Loads config.json, lists the profiles and starts the engine and watcher
  // threads through start_engine with the given platform factories. Throws
  // ThreadStartError when a thread cannot be started.
  Application(WindowHost& host, UiFonts fonts, SystemAccess access);

  void update() override;
  // Stops a run, waits (bounded) for held input to be released, sends the
  // releases itself when the engine thread does not in time, saves
  // config.json. Returns within about a second plus the save, whatever the
  // engine thread is stuck in.
  void on_exit() override;

  // A profile's hotkey asked for its run (EngineShared::profile_start): stops
  // a run still going, waits over frames for the engine to let go, then loads
  // the profile as its Load button does and starts it.
  void start_requested_profile();

  // Live state, edited in place by the tab bodies.
  Config config;
  Config saved_config;
  std::string profile_name;
  std::vector<std::string> profiles;
  Clock::time_point last_save;
  Engine engine;
  std::uint64_t last_pick_token = 0;
  std::uint64_t last_window_pick_token = 0;
  Tab tab = Tab::Clicker;
  HotkeyCapture capture;
  std::optional<bool> applied_on_top;
  std::optional<bool> applied_dark;

  WindowHost& host;
  UiFonts fonts;
  // The engine thread's ways to the system, kept for the releases at exit.
  SystemAccess system;

  // With TAVRIN_LOG_RENDERER=1 (see run_native_window) each status text that a
  // frame shows is also written to standard error once, as "status: <text>",
  // so that tests of the real program can read the final count of a run.
  bool log_status = false;
  std::string logged_status;

  // The monotonic clock of the frame cycle (the 800 ms save rule) and of the
  // status row. Tests replace it to step time by hand.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
};

}  // namespace tavrin
