#include "ui/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ui/ui_driver.h"
#include "platform/fake_input_synthesizer.h"
#include "platform/fake_window_finder.h"
#include "settings/store.h"
#include "test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::Direction;
using platform::FakeInput;
using platform::InputEvent;
using test::AppHarness;
using test::AppOptions;

ImVec4 accent() { return ImVec4(234 / 255.0f, 108 / 255.0f, 32 / 255.0f, 1.0f); }

bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

ImGuiStyle stock(bool dark) {
  ImGuiStyle style;
  if (dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  return style;
}

std::optional<Config> written(const AppHarness& h) { return read_config_file(h.home.config_json()); }

TEST(ApplicationFrame, FirstFrameAppliesWindowLevelAndThemeThenOnlyChanges) {
  AppHarness h;
  h.frame();
  EXPECT_EQ(h.host.on_top_calls, std::vector<bool>{false});
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], stock(true).Colors[ImGuiCol_WindowBg]));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_TextSelectedBg], accent()));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_Header], accent()));

  h.frame();
  EXPECT_EQ(h.host.on_top_calls, std::vector<bool>{false});

  // As after loading a profile: both apply on the next frame.
  h.app->config.always_on_top = true;
  h.app->config.dark = false;
  h.frame();
  EXPECT_EQ(h.host.on_top_calls, (std::vector<bool>{false, true}));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], stock(false).Colors[ImGuiCol_WindowBg]));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], stock(false).Colors[ImGuiCol_Text]));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_TextSelectedBg], accent()));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_Header], accent()));
}

TEST(ApplicationFrame, OnTopFromTheSettingsFileIsSentOnTheFirstFrame) {
  AppHarness h(AppOptions{.config_json = R"({"always_on_top": true, "dark": false})"});
  ASSERT_TRUE(h.app->config.always_on_top);
  h.frame();
  EXPECT_EQ(h.host.on_top_calls, std::vector<bool>{true});
  EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], stock(false).Colors[ImGuiCol_WindowBg]));
}

TEST(ApplicationFrame, WindowRectangleIsReportedInPixelsEveryFrame) {
  AppHarness h;
  h.host.scale = 2.0f;
  h.host.rect = platform::WindowRect{10, 20, 110, 220.5f};
  h.frame();
  auto rect = h.app->engine->window_rect.get();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->min_x, 20);
  EXPECT_EQ(rect->min_y, 40);
  EXPECT_EQ(rect->max_x, 220);
  EXPECT_EQ(rect->max_y, 441);
  EXPECT_TRUE(h.app->engine->point_in_window(220, 441));
  EXPECT_FALSE(h.app->engine->point_in_window(19, 40));

  h.host.rect = std::nullopt;  // minimized
  h.frame();
  EXPECT_FALSE(h.app->engine->window_rect.get());
  EXPECT_FALSE(h.app->engine->point_in_window(50, 50));

  h.host.scale = 1.0f;
  h.host.rect = platform::WindowRect{300, 300, 400, 400};  // moved
  h.frame();
  rect = h.app->engine->window_rect.get();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->min_x, 300);
  EXPECT_EQ(rect->max_y, 400);
}

TEST(ApplicationFrame, FinishedRecordingReplacesTheStepsAndSelectsTheSequence) {
  AppHarness h;
  h.app->config.action = Action::Key;
  h.app->config.target = Target::Fixed;
  h.app->config.steps = {Step{1, 1, MouseButton::Left, ClickKind::Single, 0},
                         Step{2, 2, MouseButton::Left, ClickKind::Single, 0}};
  h.frame();
  const std::vector<Step> recorded = {Step{10, 20, MouseButton::Right, ClickKind::Double, 0},
                                      Step{30, 40, MouseButton::Middle, ClickKind::Single, 250}};
  h.app->engine->recording_result.set(recorded);
  h.frame();
  EXPECT_EQ(h.app->config.steps, recorded);
  EXPECT_EQ(h.app->config.target, Target::Sequence);
  EXPECT_EQ(h.app->config.action, Action::Mouse);
  EXPECT_FALSE(h.app->engine->recording_result.get());

  // Taken once: later frames leave edits alone.
  h.app->config.steps.pop_back();
  h.frame();
  EXPECT_EQ(h.app->config.steps.size(), 1u);
}

TEST(ApplicationFrame, EachPickCountsOnceByItsToken) {
  AppHarness h;
  Config& config = h.app->config;
  config.button = MouseButton::Right;
  config.kind = ClickKind::Triple;
  config.target = Target::Cursor;
  h.frame();

  // A fixed-point pick: the point changes, the steps and the target do not.
  h.app->engine->picked.set(PickedPoint{1'000'001, 640, 480});
  h.frame();
  h.frame();
  EXPECT_EQ(config.fixed_x, 640);
  EXPECT_EQ(config.fixed_y, 480);
  EXPECT_TRUE(config.steps.empty());
  EXPECT_EQ(config.target, Target::Cursor);

  // A step pick appends one step however many frames see it.
  h.app->engine->picked.set(PickedPoint{2'000'002, 5, 6});
  h.frame();
  h.frame();
  h.frame();
  ASSERT_EQ(config.steps.size(), 1u);
  EXPECT_EQ(config.steps[0], (Step{5, 6, MouseButton::Right, ClickKind::Triple, 0}));
  EXPECT_EQ(config.fixed_x, 640);

  // The same spot picked again is a new pick.
  h.app->engine->picked.set(PickedPoint{2'000'003, 5, 6});
  h.frame();
  EXPECT_EQ(config.steps.size(), 2u);
  EXPECT_EQ(h.app->last_pick_token, 2'000'003u);

  // The last token of the step range is still a step; the next is not.
  h.app->engine->picked.set(PickedPoint{2'999'999, 7, 8});
  h.frame();
  EXPECT_EQ(config.steps.size(), 3u);
  h.app->engine->picked.set(PickedPoint{3'000'000, 9, 9});
  h.frame();
  EXPECT_EQ(config.steps.size(), 3u);
  EXPECT_EQ(config.fixed_x, 9);
}

TEST(ApplicationFrame, APickedWindowBecomesTheWindowToSendToOnceAndLeavesTheLocationAlone) {
  AppHarness h;
  Config& config = h.app->config;
  h.app->engine->picked.set(PickedPoint{1'000'001, 640, 480});
  h.frame();
  ASSERT_EQ(config.fixed_x, 640);

  const ChosenWindow notes{"Untitled - Notepad", "Notepad", "notepad.exe"};
  h.app->engine->picked_window.set(PickedWindow{3'000'002, notes});
  h.frame();
  EXPECT_EQ(config.window, notes);
  EXPECT_EQ(config.fixed_x, 640);
  EXPECT_EQ(h.app->engine->config.get().window, notes) << "the next run sends to it";

  // Dropped by the user, it does not come back from the same pick.
  config.window.reset();
  h.frame();
  h.frame();
  EXPECT_FALSE(config.window.has_value());
}

TEST(ApplicationFrame, SettingsReachTheEngineEveryFrameExceptWhileRecording) {
  AppHarness h;
  h.app->config.ms = 250;
  h.frame();
  EXPECT_EQ(h.app->engine->config.get().ms, 250u);

  h.app->engine->begin_recording();
  h.app->config.ms = 999;
  h.app->config.hotkey_record = Hotkey{true, false, false, "F9"};
  h.frame();
  EXPECT_EQ(h.app->engine->config.get().ms, 250u);
  EXPECT_EQ(h.app->engine->config.get().hotkey_record.key, "F8");

  h.app->engine->recorded_steps.set({Step{3, 4, MouseButton::Left, ClickKind::Single, 0}});
  h.app->engine->end_recording();
  h.frame();
  const Config shared = h.app->engine->config.get();
  EXPECT_EQ(shared, h.app->config);
  EXPECT_EQ(shared.ms, 999u);
  EXPECT_EQ(shared.steps.size(), 1u);
}

TEST(ApplicationFrame, NothingIsWrittenWithoutAChangeUntilExit) {
  AppHarness h;
  for (int i = 0; i < 5; ++i) h.frame(1s);
  EXPECT_FALSE(std::filesystem::exists(h.home.config_json()));
  EXPECT_TRUE(h.host.frame_requests.empty());
  h.app->on_exit();
  EXPECT_EQ(written(h), Config{});
}

TEST(ApplicationFrame, EditsAreWrittenAtMostEvery800MsAndTheLastOneByA900MsFrame) {
  AppHarness h;
  h.frame();
  h.app->config.ms = 111;
  h.frame(1000ms);  // 1 s after the last write: written at once
  EXPECT_EQ(written(h)->ms, 111u);
  EXPECT_TRUE(h.host.frame_requests.empty());

  h.app->config.ms = 222;
  h.frame(300ms);  // within 800 ms of that write: held back
  EXPECT_EQ(written(h)->ms, 111u);
  EXPECT_EQ(h.host.frame_requests, std::vector<std::chrono::milliseconds>{900ms});

  h.frame(500ms);  // exactly 800 ms: still held back, the rule is strict
  EXPECT_EQ(written(h)->ms, 111u);

  h.host.frame_requests.clear();
  h.frame(400ms);  // the frame the 900 ms request brings
  EXPECT_EQ(written(h), h.app->config);
  EXPECT_EQ(h.app->saved_config, h.app->config);
  EXPECT_TRUE(h.host.frame_requests.empty());
}

TEST(ApplicationFrame, FramesComeEvery100MsWhileBusyAndStopWhenAllIsSaved) {
  AppHarness h;
  h.frame();
  EXPECT_TRUE(h.host.frame_requests.empty());

  h.app->engine->begin_recording();
  h.frame(10ms);
  h.frame(10ms);
  EXPECT_EQ(h.host.frame_requests, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));

  h.app->engine->end_recording();
  h.host.frame_requests.clear();
  h.frame(10ms);
  h.frame(10ms);
  EXPECT_TRUE(h.host.frame_requests.empty());
}

TEST(ApplicationExit, ClosingDuringARunStopsItAndSavesEvenWithoutChanges) {
  AppHarness h(AppOptions{.config_json = R"({"ms": 40})"});
  h.frame();
  h.app->engine->toggle();
  ASSERT_TRUE(h.app->engine->running.load());
  h.app->on_exit();
  EXPECT_FALSE(h.app->engine->running.load());
  const auto saved = written(h);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ms, 40u);
  EXPECT_EQ(*saved, h.app->config);
}

// Forwards to a FakeInput, but a key release takes `release_delay` to come
// back from the system, as a stalled input call might.
class SlowRelease : public platform::InputSynthesizer {
 public:
  SlowRelease(std::unique_ptr<platform::InputSynthesizer> inner, std::chrono::milliseconds delay)
      : inner_(std::move(inner)), delay_(delay) {}
  std::optional<platform::ScreenPoint> pointer_position() override { return inner_->pointer_position(); }
  bool move_to(platform::ScreenPoint p) override { return inner_->move_to(p); }
  bool mouse_button(platform::PointerButton b, Direction d) override { return inner_->mouse_button(b, d); }
  bool key(platform::KeyStroke stroke, Direction d) override {
    if (d == Direction::Release) std::this_thread::sleep_for(delay_);
    return inner_->key(stroke, d);
  }
  bool wheel(std::int32_t notches) override { return inner_->wheel(notches); }

 private:
  std::unique_ptr<platform::InputSynthesizer> inner_;
  std::chrono::milliseconds delay_;
};

bool has(const std::vector<InputEvent>& events, Direction direction) {
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::Kind::Key && e.direction == direction) return true;
  }
  return false;
}

struct HeldKey {
  explicit HeldKey(std::chrono::milliseconds release_delay)
      : h(AppOptions{.config_json = R"({"action": "Key", "key": "Space", "hold_ms": 600000})",
                     .make_synthesizer = [fake = fake, release_delay] {
                       return std::make_unique<SlowRelease>(fake->make(), release_delay);
                     }}) {}

  // Starts a run and waits until the ten-minute press has begun.
  bool press() {
    h.frame();
    h.ui.click("Start (F6)");
    return fake->wait_until([](const auto& events) { return has(events, Direction::Press); }, 3s);
  }

  std::shared_ptr<FakeInput> fake = FakeInput::create();  // before h, which uses it
  AppHarness h;
};

TEST(ApplicationExit, ClosingDuringAHeldPressWaitsForTheRelease) {
  HeldKey k(150ms);
  ASSERT_TRUE(k.press());
  EXPECT_FALSE(has(k.fake->events(), Direction::Release));
  k.h.app->on_exit();
  // on_exit has returned, and the process could end now: the key is up.
  EXPECT_TRUE(has(k.fake->events(), Direction::Release));
  EXPECT_TRUE(written(k.h));
}

TEST(ApplicationExit, TheWaitForTheReleaseIsBounded) {
  HeldKey k(3s);
  ASSERT_TRUE(k.press());
  const auto start = Clock::now();
  k.h.app->on_exit();
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 2s);  // nominally 500 ms
  EXPECT_GE(took, 400ms);
  EXPECT_TRUE(written(k.h));
}

// The engine thread stuck for ever inside a call to the system: Stop ends the
// run at once, and the close still releases what may be down, through a
// synthesizer of its own, and saves, within its bound.
TEST(ApplicationExit, AnEngineStuckInsideTheSystemHoldsNeitherTheRunNorTheClose) {
  struct Case {
    const char* stuck_in;
    const char* settings;
    bool in_press;  // else in the pointer query before the first click
    const char* stopped;
    std::optional<InputEvent::Kind> released;
  };
  const Case cases[] = {
      {"a held key's press", R"({"action": "Key", "key": "Space", "hold_ms": 600000})", true,
       "Stopped — 0 presses", InputEvent::Kind::Key},
      // Off the program's window, which is never clicked.
      {"a held button's press", R"({"target": "Fixed", "fixed_x": 3000, "hold_ms": 600000})", true,
       "Stopped — 0 clicks", InputEvent::Kind::Button},
      {"a click", R"({"target": "Fixed", "fixed_x": 3000})", true, "Stopped — 0 clicks",
       InputEvent::Kind::Button},
      {"the fail-safe's pointer query", "{}", false, "Stopped — 0 clicks", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stuck_in);
    const auto fake = FakeInput::create();
    if (c.in_press) {
      fake->block_next_press();
    } else {
      fake->block_next_pointer_query();
    }
    AppHarness h(AppOptions{.config_json = c.settings, .make_synthesizer = fake->factory()});
    h.frame();
    ASSERT_TRUE(h.ui.click("Start (F6)"));
    const auto stuck = [&c](const std::vector<InputEvent>& events) {
      return std::any_of(events.begin(), events.end(), [&c](const InputEvent& e) {
        return c.in_press ? e.kind != InputEvent::Kind::PointerQuery : e.kind == InputEvent::Kind::PointerQuery;
      });
    };
    ASSERT_TRUE(fake->wait_until(stuck, 3s));

    ASSERT_TRUE(h.ui.click("Stop (F6)"));
    EXPECT_FALSE(h.app->engine->running.load());
    // From the watcher, 200 ms after the stop that the engine did not take up.
    EXPECT_EQ(read_until([&] { return h.app->engine->status.get(); },
                         [&](const std::string& status) { return status == c.stopped; }, 2s, 10ms),
              c.stopped);

    const auto start = Clock::now();
    h.app->on_exit();
    EXPECT_LT(Clock::now() - start, 1500ms);  // nominally 500 ms, or 1 s with releases
    const std::vector<InputEvent> events = fake->events();
    if (c.released) {
      EXPECT_EQ(events.back().kind, *c.released);
      EXPECT_EQ(events.back().direction, Direction::Release);
    } else {
      EXPECT_EQ(events.size(), 1U) << "a call after the stuck pointer query";
    }
    EXPECT_TRUE(written(h));
  }
}

// The same for a run into a window in the background: the release goes to
// that window, not to the screen.
TEST(ApplicationExit, AnEngineStuckSendingToAWindowHasTheReleaseSentThere) {
  const auto screen = FakeInput::create();
  const auto windows = platform::FakeWindows::create(screen);
  const auto notes = windows->add({"Notes", "NotesMain", "notes.exe"}, {{300, 200}, 400, 300});
  windows->block_next_press(notes);
  AppHarness h(AppOptions{
      .config_json =
          R"({"target": "Fixed", "hold_ms": 600000, "window": {"title": "Notes", "class": "NotesMain", "program": "notes.exe"}})",
      .make_synthesizer = screen->factory(),
      .make_window_finder = windows->factory()});
  h.frame();
  ASSERT_TRUE(h.ui.click("Start (F6)"));
  ASSERT_TRUE(windows->wait_until(notes, [](const auto& e) { return !platform::buttons_only(e).empty(); }, 3s));
  ASSERT_TRUE(h.ui.click("Stop (F6)"));

  h.app->on_exit();
  const auto received = platform::buttons_only(windows->received(notes));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].direction, Direction::Press);
  EXPECT_EQ(received[1].direction, Direction::Release);
  EXPECT_TRUE(platform::buttons_only(screen->events()).empty());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A profile's hotkey, as the watcher hands it to the window: the profile is
// loaded as its Load button does and its run starts; another profile's stops
// that run and starts its own once the engine has let go; a profile whose
// file is gone takes its hotkey with it.
TEST(ApplicationProfiles, AProfilesHotkeyLoadsItAndStartsItsRun) {
  AppHarness h;
  Config one;
  one.target = Target::Fixed;
  one.fixed_x = 111;
  Config two = one;
  two.fixed_x = 222;
  ASSERT_EQ(save_profile("one", one), SaveProfileResult::Saved);
  ASSERT_EQ(save_profile("two", two), SaveProfileResult::Saved);
  h.app->profiles = list_profiles();
  h.app->config.profile_hotkeys = {{"one", Hotkey{false, false, false, "F9"}},
                                   {"two", Hotkey{false, false, false, "F10"}}};
  EngineShared& shared = *h.app->engine;

  shared.profile_start.set(ProfileStart{"one", kModifierCtrl, false});
  h.frame();
  EXPECT_EQ(h.app->config.fixed_x, 111);
  EXPECT_EQ(h.app->profile_name, "one");
  EXPECT_EQ(h.app->config.profile_hotkeys.size(), 2u) << "loading keeps the profiles' hotkeys";
  ASSERT_TRUE(shared.running.load());
  EXPECT_EQ(shared.run_profile.get(), "one");
  EXPECT_EQ(shared.start_modifiers.load(), kModifierCtrl);
  EXPECT_EQ(shared.config.get().fixed_x, 111) << "the run starts with the profile's settings";

  shared.profile_start.set(ProfileStart{"two", 0, false});
  ASSERT_TRUE(poll_until([&] {
    h.frame();
    return shared.run_profile.get() == "two" && shared.running.load();
  }));
  EXPECT_EQ(h.app->config.fixed_x, 222);
  shared.stop();
  ASSERT_TRUE(poll_until([&] { return !shared.in_run.load(); }));

  std::filesystem::remove(*profiles_dir() / "two.json");
  shared.profile_start.set(ProfileStart{"two", 0, false});
  h.frame();
  EXPECT_FALSE(shared.running.load());
  EXPECT_EQ(shared.status.get(), "Profile \"two\" is gone — its hotkey is removed");
  EXPECT_EQ(h.app->config.profile_hotkeys.count("two"), 0u);
  EXPECT_EQ(h.app->config.fixed_x, 222) << "nothing else changed";
}

TEST(ApplicationProfiles, AHeldProfileThatPressesItsOwnHotkeyDoesNotStart) {
  AppHarness h;
  Config presses_f9;
  presses_f9.action = Action::Key;
  presses_f9.key = "F9";
  ASSERT_EQ(save_profile("typist", presses_f9), SaveProfileResult::Saved);
  h.app->profiles = list_profiles();
  h.app->config.profile_hotkeys = {{"typist", Hotkey{false, false, false, "F9"}}};
  h.app->engine->profile_start.set(ProfileStart{"typist", 0, true});
  h.frame();
  EXPECT_FALSE(h.app->engine->running.load());
  EXPECT_EQ(h.app->engine->status.get(), "Hold to click cannot press F9, its own hotkey — choose another key or hotkey");
}

// The hotkeys are set by pressing them: the watcher hands the press over, and
// the window puts it into the field that asked, or refuses a clash.
TEST(ApplicationCapture, APressReachesTheArmedFieldAndAClashIsRefused) {
  AppHarness h;
  h.app->profiles = {"one", "two"};
  h.app->config.profile_hotkeys = {{"one", Hotkey{false, false, false, "F9"}}};
  h.app->tab = Tab::Settings;
  ASSERT_TRUE(poll_until([&] { return h.app->engine->watcher_ready.load(); }));
  h.frame();
  h.frame();
  EngineShared& shared = *h.app->engine;

  const auto fields = h.ui.find_all_str_id("###capture");
  ASSERT_EQ(fields.size(), 4u) << "start/stop, record, and the two profiles' rows";
  h.ui.click_id(fields[0]->id);
  const std::uint64_t token = shared.capture_target.load();
  ASSERT_NE(token, kCaptureNone);
  EXPECT_NE(h.ui.find_text("Press a key or a mouse button…"), nullptr);

  // F9 is profile one's: refused, and the field waits on.
  shared.capture_target.store(kCaptureNone);
  shared.captured.set(CaptureResult{token, Hotkey{false, false, false, "F9"}});
  h.frame();
  EXPECT_EQ(h.app->config.hotkey_toggle.key, "F6");
  EXPECT_EQ(shared.status.get(), "F9 is already the hotkey of profile \"one\"");
  const std::uint64_t again = shared.capture_target.load();
  ASSERT_NE(again, kCaptureNone);

  shared.capture_target.store(kCaptureNone);
  shared.captured.set(CaptureResult{again, Hotkey{false, true, false, "Mouse4"}});
  h.frame();
  EXPECT_EQ(h.app->config.hotkey_toggle, (Hotkey{false, true, false, "Mouse4"}));
  EXPECT_EQ(h.ui.find_text("Press a key or a mouse button…"), nullptr);

  // Profile two's field: the start/stop hotkey is taken.
  h.frame();
  h.ui.click_id(h.ui.find_all_str_id("###capture")[3]->id);
  const std::uint64_t profile_token = shared.capture_target.load();
  shared.capture_target.store(kCaptureNone);
  shared.captured.set(CaptureResult{profile_token, Hotkey{false, true, false, "Mouse4"}});
  h.frame();
  EXPECT_EQ(shared.status.get(), "Shift+Mouse 4 is already the start/stop hotkey");
  EXPECT_EQ(h.app->config.profile_hotkeys.count("two"), 0u);

  // Escape: nothing changes, the field lets go.
  const std::uint64_t escaped = shared.capture_target.load();
  shared.capture_target.store(kCaptureNone);
  shared.captured.set(CaptureResult{escaped, std::nullopt});
  h.frame();
  EXPECT_EQ(h.app->config.profile_hotkeys.count("two"), 0u);
  EXPECT_EQ(shared.capture_target.load(), kCaptureNone);

  // A click elsewhere in the window lets go too.
  h.ui.click_id(h.ui.find_all_str_id("###capture")[1]->id);
  ASSERT_NE(shared.capture_target.load(), kCaptureNone);
  h.ui.click("Dark theme");
  EXPECT_EQ(shared.capture_target.load(), kCaptureNone);
}

}  // namespace
}  // namespace tavrin
