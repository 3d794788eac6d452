// The real program's threads on the real X server: start_engine with the X11
// synthesizer and poller, driven by keys and buttons that xdotool holds down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_shared.h"
#include "platform/device_poller.h"
#include "platform/input_synthesizer.h"
#include "test_support.h"
#include "platform/x11_held_input.h"  // last: brings Xlib's macros

namespace tavrin {
namespace {

using std::chrono::milliseconds;
using x11_test::HeldInput;
using x11_test::xdotool;

void hold_for(milliseconds duration) { std::this_thread::sleep_for(duration); }

class X11Hotkey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server (DISPLAY is unset)";
    if (!xdotool("version")) GTEST_SKIP() << "xdotool is missing";
    // Away from the fail-safe corner; the clicks land on the bare root window.
    ASSERT_TRUE(xdotool("mousemove 640 512"));
    Config config;
    config.ms = 20;
    engine = start_engine(config, {}, {platform::make_input_synthesizer, platform::make_device_poller, {}});
    ASSERT_TRUE(poll_until([&] { return engine->watcher_ready.load(); }));
  }

  // The threads outlive the test: blank the hotkeys so that later tests in the
  // same process cannot fire this engine, and stop what it does.
  void TearDown() override {
    held.release_all();
    if (!engine) return;
    engine->config.with([](Config& c) {
      c.hotkey_toggle.key.clear();
      c.hotkey_record.key.clear();
    });
    engine->stop();
    if (engine->recording.load()) engine->end_recording();
    poll_until([&] { return !engine->action_in_progress.load(); });
  }

  // Presses the combination, holds it for `duration`, releases it.
  void press(std::initializer_list<const char*> keysyms, milliseconds duration = milliseconds(60)) {
    for (const char* k : keysyms) ASSERT_TRUE(held.key_down(k));
    hold_for(duration);
    held.release_all();
  }

  Engine engine;
  HeldInput held;
};

TEST_F(X11Hotkey, F6StartsAndStopsARunOfTheEngine) {
  ASSERT_TRUE(held.key_down("F6"));
  ASSERT_TRUE(poll_until([&] { return engine->running.load(); }));
  hold_for(milliseconds(400));  // held: still one run, never toggled back
  EXPECT_TRUE(engine->running.load());
  held.release_all();

  ASSERT_TRUE(poll_until([&] { return engine->count.load() >= 3; }))
      << "the engine performed " << engine->count.load() << " clicks";
  EXPECT_TRUE(engine->running.load());
  EXPECT_EQ(engine->status.get(), "Running");

  press({"F6"});
  ASSERT_TRUE(poll_until([&] { return engine->status.get().starts_with("Stopped — "); }))
      << engine->status.get();
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(engine->status.get(),
            "Stopped — " + std::to_string(engine->count.load()) + " clicks");
}

TEST_F(X11Hotkey, CtrlF6DoesNotStartARun) {
  press({"Control_R", "F6"}, milliseconds(200));
  press({"Shift_L", "F6"}, milliseconds(200));
  hold_for(milliseconds(50));
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(engine->count.load(), 0u);
}

TEST_F(X11Hotkey, F8RecordsClicksIntoSteps) {
  press({"F8"});
  ASSERT_TRUE(poll_until([&] { return engine->recording.load(); }));

  ASSERT_TRUE(xdotool("mousemove 300 200"));
  ASSERT_TRUE(held.button_down(1));
  hold_for(milliseconds(60));  // longer than a poll, so the watcher sees it
  held.release_all();
  ASSERT_TRUE(poll_until([&] { return engine->recorded_steps.get().size() == 1; }));
  hold_for(milliseconds(350));  // past the multi-click gap

  ASSERT_TRUE(xdotool("mousemove 700 600"));
  ASSERT_TRUE(held.button_down(3));
  hold_for(milliseconds(60));
  held.release_all();
  ASSERT_TRUE(poll_until([&] { return engine->recorded_steps.get().size() == 2; }));

  press({"F8"});
  ASSERT_TRUE(poll_until([&] { return !engine->recording.load(); }));
  EXPECT_EQ(engine->status.get(), "Recorded 2 steps");
  const auto result = engine->recording_result.get();
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].x, 300);
  EXPECT_EQ((*result)[0].y, 200);
  EXPECT_EQ((*result)[0].button, MouseButton::Left);
  EXPECT_EQ((*result)[0].kind, ClickKind::Single);
  EXPECT_GE((*result)[0].delay_ms, 350u);
  EXPECT_LT((*result)[0].delay_ms, 5000u);
  EXPECT_EQ((*result)[1], (Step{700, 600, MouseButton::Right, ClickKind::Single, 0}));
  ASSERT_TRUE(xdotool("mousemove 640 512"));
}

}  // namespace
}  // namespace tavrin
