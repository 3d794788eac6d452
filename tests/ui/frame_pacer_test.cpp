#include "window/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "ui/tab_bodies.h"
#include "ui/ui_driver.h"
#include "ui/widgets.h"

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;

// Draws frames as the window shell does, until the pacer has none due; returns
// how many. A settle request of the Application reaches the pacer as the
// shell's host forwards it.
int draw_until_idle(FramePacer& pacer, UiHarness& ui, const FakeWindowHost* host = nullptr) {
  int frames = 0;
  while (pacer.due() && frames < 1000) {
    pacer.frame_started();
    const int settles = host != nullptr ? host->settle_requests : 0;
    ui.frame();
    if (host != nullptr && host->settle_requests > settles) pacer.settle();
    pacer.frame_drawn(ui.context()->InputEventsQueue.Size > 0, ImGui::IsAnyMouseDown());
    ++frames;
  }
  return frames;
}

TEST(FramePacer, FramesFollowTheirCauseUntilSettled) {
  enum class Cause { Input, Redraw };
  struct Case {
    const char* what;
    Cause cause;
    bool first_frame_settles;  // the Application asks for settle frames
    int pending_frames;        // ImGui's queue still holds input after this many frames
    int held_frames;           // a mouse button is down after this many frames
    int frames;
  };
  const Case cases[] = {
      {"input", Cause::Input, false, 0, 0, 3},
      {"redraw", Cause::Redraw, false, 0, 0, 1},
      {"redraw whose frame changed the layout", Cause::Redraw, true, 0, 0, 3},
      {"input trickled over five frames", Cause::Input, false, 5, 0, 8},
      {"redraw with queued input", Cause::Redraw, false, 4, 0, 7},
      {"button held", Cause::Redraw, false, 0, 10, 11},
  };
  const auto start = FramePacer::TimePoint{} + 1h;
  constexpr auto interval = 16ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramePacer pacer;
    pacer.frame_started();
    pacer.frame_drawn(false, false);  // the first frame, with nothing to follow it
    ASSERT_FALSE(pacer.due());
    if (c.cause == Cause::Input) {
      pacer.input();
    } else {
      pacer.redraw();
    }
    int frames = 0;
    while (pacer.due() && frames < 100) {
      pacer.frame_started();
      if (frames == 0 && c.first_frame_settles) pacer.settle();
      ++frames;
      const bool pending = frames <= c.pending_frames;
      pacer.frame_drawn(pending, frames <= c.held_frames);
      // Queued input is taken at once; settle frames wait for the frame interval.
      if (pacer.due()) {
        EXPECT_EQ(pacer.earliest(start, interval), pending ? start : start + interval) << "frame " << frames;
      }
    }
    EXPECT_EQ(frames, c.frames);
  }
}

// The pointer read-out asks for a frame at every move the watcher sees, up to
// 125 a second: such frames, and any others that no input brings, come at most
// 30 times a second, while input in the window keeps the frame rate. A clock
// stepped by hand, 1 ms at a time, for one second.
TEST(FramePacer, RedrawRequestsAloneComeAtMostThirtyTimesASecond) {
  struct Case {
    const char* what;
    bool input;            // each request is input in the window, not a redraw
    int min_frames;
    int max_frames;
  };
  const Case cases[] = {
      {"redraw requests every 8 ms", false, 25, FramePacer::kRedrawRate + 1},
      {"input every 8 ms", true, 55, 61},
  };
  constexpr auto interval = std::chrono::microseconds(16'667);  // 60 Hz
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramePacer pacer;
    const auto start = FramePacer::TimePoint{} + 1h;
    FramePacer::TimePoint last_frame{};
    int frames = 0;
    for (int ms = 0; ms < 1000; ++ms) {
      const auto now = start + std::chrono::milliseconds(ms);
      if (ms % 8 == 0) c.input ? pacer.input() : pacer.redraw();
      if (pacer.due() && now >= pacer.earliest(last_frame, interval)) {
        pacer.frame_started();
        pacer.frame_drawn(false, false);
        last_frame = now;
        ++frames;
      }
    }
    EXPECT_GE(frames, c.min_frames);
    EXPECT_LE(frames, c.max_frames);
  }

  // Input right after a frame that a redraw brought waits one frame interval,
  // not the redraw's longer one.
  FramePacer pacer;
  const auto frame = FramePacer::TimePoint{} + 1h;
  pacer.frame_started();
  pacer.frame_drawn(false, false);
  pacer.redraw();
  EXPECT_EQ(pacer.earliest(frame, interval), frame + FramePacer::kRedrawInterval);
  pacer.input();
  EXPECT_EQ(pacer.earliest(frame, interval), frame + interval);
}

// Idle, the loop sleeps until an event; a content deadline wakes it, but never
// before a frame may come; a frame that is due wakes it when it may be drawn.
TEST(FramePacer, TheLoopWakesForADueFrameOrTheDeadline) {
  constexpr auto interval = std::chrono::microseconds(16'667);
  const auto frame = FramePacer::TimePoint{} + 1h;
  FramePacer pacer;
  pacer.frame_started();
  pacer.frame_drawn(false, false);
  EXPECT_EQ(pacer.wake_at(frame, interval, std::nullopt), std::nullopt);
  EXPECT_EQ(pacer.wake_at(frame, interval, frame + 900ms), frame + 900ms);
  EXPECT_EQ(pacer.wake_at(frame, interval, frame + 1ms), frame + FramePacer::kRedrawInterval);
  pacer.input();
  EXPECT_EQ(pacer.wake_at(frame, interval, frame + 900ms), frame + interval);
}

// Typed text and a click that arrive faster than ImGui takes them (it takes a
// few events per frame) are all applied before the frames stop, and the click
// after the text still lands.
TEST(FramePacer, InputQueuedFasterThanTheFrameRateIsAllApplied) {
  UiHarness ui;
  std::string name;
  int saves = 0;
  ui.set_draw([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
    text_field_with_hint("##name", "Name", name, 200.0f);
    if (button("Save")) ++saves;
    ImGui::End();
  });
  ui.frame();
  ui.click_str_id("##name");
  const ImVec2 save = ui.find("Save")->centre();

  // As an auto-typer delivers it between two frames: each character's key goes
  // down, the character comes, the key goes up; then the click on Save.
  constexpr std::string_view typed = "abcdefghijklmnopqrstuvwxyz";
  ImGuiIO& io = ImGui::GetIO();
  for (const char c : typed) {
    const auto key = static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'));
    io.AddKeyEvent(key, true);
    io.AddInputCharacter(static_cast<unsigned>(c));
    io.AddKeyEvent(key, false);
  }
  io.AddMousePosEvent(save.x, save.y);
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);

  FramePacer pacer;
  pacer.frame_started();
  pacer.frame_drawn(false, false);
  pacer.input();  // the window saw input: the event callbacks
  draw_until_idle(pacer, ui);
  EXPECT_EQ(name, typed);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(ui.context()->InputEventsQueue.Size, 0);
}

// A step that a pick or a recording adds while no input comes is drawn in full
// by the frames that the watcher's redraw request brings.
TEST(FramePacer, StepsAddedWithoutInputAreDrawnInFull) {
  AppHarness h;
  Config& config = h.app->config;
  h.app->tab = Tab::Sequence;
  config.steps = {Step{1, 1, MouseButton::Left, ClickKind::Single, 0}};
  h.ui.frames(3);
  ASSERT_EQ(h.ui.find_all("Del").size(), 1u);

  FramePacer pacer;
  pacer.frame_started();
  pacer.frame_drawn(false, false);
  h.app->engine->picked.set(PickedPoint{2'000'001, 300, 400});
  pacer.redraw();
  draw_until_idle(pacer, h.ui, &h.host);
  ASSERT_EQ(config.steps.size(), 2u);
  EXPECT_EQ(h.ui.find_all("Del").size(), 2u) << h.ui.dump();
  EXPECT_FALSE(h.ui.find_all("Down").front()->disabled);

  h.app->engine->recording_result.set(std::vector<Step>(4, Step{5, 5, MouseButton::Left, ClickKind::Single, 0}));
  pacer.redraw();
  draw_until_idle(pacer, h.ui, &h.host);
  ASSERT_EQ(config.steps.size(), 4u);
  EXPECT_EQ(h.ui.find_all("Del").size(), 4u) << h.ui.dump();
}

}  // namespace
}  // namespace tavrin::test
