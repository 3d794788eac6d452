#include "ui/application.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "engine/actions.h"
#include "ui/chrome.h"
#include "ui/tab_bodies.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "platform/command_line.h"
#include "settings/store.h"

namespace tavrin {

namespace {

using std::chrono::milliseconds;

// Settings are written at most once per this interval however fast edits come.
constexpr milliseconds kSaveSpacing{800};
// While a change waits for the save rule, a frame after this long writes it
// even if the user does nothing more.
constexpr milliseconds kUnsavedFrameDelay{900};
// While a run or a recording is active the counters must move without input.
constexpr milliseconds kBusyFrameDelay{100};
// How long the window's close waits for the engine to release a held key or
// button, and then for releases of its own. The engine sees a stop within
// about 5 ms, so this is ample; it only bounds the wait if the system's input
// call itself stalls.
constexpr milliseconds kReleaseWait{500};
// How often a profile's hotkey looks again whether the run it stops has ended.
constexpr milliseconds kProfileSwitchPoll{5};

}  // namespace

Application::Application(WindowHost& host, UiFonts fonts, SystemAccess access)
    : config(load_config()), host(host), fonts(fonts), system(std::move(access)) {
  configure_imgui_io(ImGui::GetIO());
  const char* log = std::getenv("TAVRIN_LOG_RENDERER");
  log_status = log != nullptr && std::string_view(log) == "1";
  saved_config = config;
  last_save = clock();
  profiles = list_profiles();
  keep_listed_hotkeys(config.profile_hotkeys, profiles);
  // Last: once the threads run, nothing here may throw, or they would outlive
  // an Application that never was.
  engine = start_engine(config, host.redraw_handle(), system);
}

void Application::update() {
  EngineShared& shared = *engine;

  // A finished recording replaces the sequence and makes it the target.
  auto recorded = shared.recording_result.with([](std::optional<std::vector<Step>>& slot) {
    return std::exchange(slot, std::nullopt);
  });
  if (recorded) {
    config.steps = std::move(*recorded);
    config.target = Target::Sequence;
    config.action = Action::Mouse;
    // The grid fits its area to last frame's rows: without these frames the
    // new rows would wait for the next mouse move to be drawn.
    host.request_settle_frames();
  }

  // The picked slot is never cleared; the token makes each pick count once,
  // also a second pick at the same spot.
  if (const auto pick = shared.picked.get(); pick && pick->token != last_pick_token) {
    last_pick_token = pick->token;
    if (is_pick_for(pick->token, kPickSequenceStep)) {
      config.steps.push_back(Step{pick->x, pick->y, config.button, config.kind, 0});
    } else {
      config.fixed_x = pick->x;
      config.fixed_y = pick->y;
    }
    host.request_settle_frames();
  }

  if (auto pick = shared.picked_window.get(); pick && pick->token != last_window_pick_token) {
    last_window_pick_token = pick->token;
    config.window = std::move(pick->window);
  }

  capture.apply(shared, config);
  start_requested_profile();

  // Both are unset before the first frame, so the first frame applies both.
  if (applied_on_top != config.always_on_top) {
    applied_on_top = config.always_on_top;
    host.set_always_on_top(config.always_on_top);
  }
  if (applied_dark != config.dark) {
    applied_dark = config.dark;
    apply_theme(config.dark);
  }

  // The engine and the watcher compare screen pixels with this rectangle.
  const float scale = host.display_scale();
  std::optional<platform::WindowRect> rect;
  if (const auto outer = host.outer_rect()) {
    rect = platform::WindowRect{outer->min_x * scale, outer->min_y * scale, outer->max_x * scale,
                                outer->max_y * scale};
  }
  shared.window_rect.set(rect);

  const bool busy = shared.running.load() || shared.recording.load();

  set_point_scale(fonts.scale);
  draw_chrome(*this, busy);
  if (log_status) {
    if (std::string status = shared.status.get(); status != logged_status) {
      platform::write_standard_error("status: " + status + "\n");
      logged_status = std::move(status);
    }
  }

  // Read again: a recording started by this frame's drawing already keeps the
  // shared copy (the hotkeys the watcher is using) as it is.
  if (!shared.recording.load()) {
    // While the first status still stands, it names the toggle hotkey in force.
    const auto [handed, handed_mode] =
        shared.config.with([](const Config& c) { return std::pair{c.hotkey_toggle, c.hotkey_mode}; });
    if (handed != config.hotkey_toggle || handed_mode != config.hotkey_mode) {
      shared.replace_status(ready_text(handed, handed_mode), ready_text(config.hotkey_toggle, config.hotkey_mode));
    }
    shared.config.set(config);
  }

  const Clock::time_point now = clock();
  if (config != saved_config && now - last_save > kSaveSpacing) {
    // A failed write is not detected: the copy and the time move on all the same.
    static_cast<void>(save_config(config));
    saved_config = config;
    last_save = now;
  }

  if (busy) {
    host.request_frame_after(kBusyFrameDelay);
  } else if (config != saved_config) {
    host.request_frame_after(kUnsavedFrameDelay);
  }
}

void Application::start_requested_profile() {
  EngineShared& shared = *engine;
  if (!shared.profile_start.get()) return;
  if (shared.running.load()) shared.stop();
  if (shared.in_run.load()) {
    // The engine thread ends the run within a few milliseconds.
    host.request_frame_after(kProfileSwitchPoll);
    return;
  }
  // Taken only now: the watcher drops a held profile's request when its
  // hotkey goes up before the run could start.
  const std::optional<ProfileStart> request =
      shared.profile_start.with([](std::optional<ProfileStart>& slot) { return std::exchange(slot, std::nullopt); });
  if (!request) return;
  const std::optional<Hotkey> hotkey = [&]() -> std::optional<Hotkey> {
    const auto bound = config.profile_hotkeys.find(request->profile);
    if (bound == config.profile_hotkeys.end()) return std::nullopt;
    return bound->second;
  }();
  if (!load_listed_profile(config, profile_name, request->profile, shared)) {
    config.profile_hotkeys.erase(request->profile);
    shared.set_status("Profile \"" + request->profile + "\" is gone — its hotkey is removed");
    return;
  }
  if (request->held && hotkey && presses_hotkey_key(config, *hotkey)) {
    shared.set_status(hold_refusal_text(*hotkey));
    return;
  }
  // The engine thread copies its settings from the shared copy as the run starts.
  shared.config.set(config);
  shared.start_run(request->modifiers, request->held, request->profile);
}

void Application::on_exit() {
  engine->stop();
  // The process ends soon after this returns and takes the engine thread with
  // it. If that thread is inside a held press, the release would never be sent
  // and the key or button would stay down in the system; so wait (bounded) for
  // the engine to let go. If it does not in time, it may be stuck inside a call
  // to the system: release from here what it holds, and close regardless.
  if (!engine->wait_for_release(kReleaseWait)) {
    static_cast<void>(release_held_input(engine, system, kReleaseWait));
  }
  static_cast<void>(save_config(config));  // nothing to report to at exit
}

}  // namespace tavrin
