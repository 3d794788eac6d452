// A small driver for UI tests: runs real ImGui frames with no window, records
// every item the frame submits through ImGui's test-engine hooks, reads the
// texts back from the draw lists, and feeds mouse and keyboard input through
// ImGui's input queue.
//
// Only the hooked ImGui core (imgui_hooked, built with IMGUI_ENABLE_TEST_ENGINE)
// calls the hooks; this file's .cpp defines them, so a test executable links
// exactly one copy of it. One UiHarness at a time: it owns the ImGui context.
//
// Typical use:
//   AppHarness h;                       // temp config folder, fake host, Application
//   h.frame();
//   EXPECT_TRUE(h.ui.find("Start (F6)"));
//   h.ui.click("Start (F6)");           // moves the pointer, presses, releases
//   EXPECT_EQ(h.ui.find_text("Running")->colour, kGreen);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/application.h"
#include "window/ui_fonts.h"
#include "window/window_host.h"
#include "platform/device_poller.h"
#include "platform/input_synthesizer.h"
#include "scoped_env.h"
#include "test_support.h"

namespace tavrin::test {

// One item as the last frame submitted it.
struct UiItem {
  ImGuiID id = 0;
  // The label the widget passed to ImGui, "##" suffix included; empty for
  // widgets that report none (combos, child windows, plain ItemAdd calls).
  std::string label;
  ImRect rect;                        // in ImGui display coordinates
  ImGuiItemStatusFlags status = 0;    // from the ItemInfo hook (Checkable, Checked, …)
  bool disabled = false;              // inside BeginDisabled when submitted
  bool visible = false;               // overlaps its window's clip rectangle
  ImGuiID seed = 0;                   // top of the ID stack when submitted
  std::string window;                 // name of the window it was drawn in
  bool is_window = false;             // the window itself (ImGui registers each one)

  // The label up to its first "##": what the user reads.
  std::string_view shown_label() const;
  bool checked() const { return (status & ImGuiItemStatusFlags_Checked) != 0; }
  ImVec2 centre() const { return rect.GetCenter(); }
};

// One run of text as drawn: consecutive glyphs of one font and colour on one
// line, spaces restored from the pen advance.
struct UiText {
  std::string text;  // UTF-8
  ImU32 colour = 0;  // as drawn (disabled text carries the disabled alpha)
  ImVec2 pos;        // pen position of the first glyph
  const ImFont* font = nullptr;
};

class UiHarness {
 public:
  // Creates the ImGui context, turns the hooks on and builds the fonts.
  explicit UiHarness(ImVec2 display_size = ImVec2(540, 640));
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  const UiFonts& fonts() const { return fonts_; }

  // What each frame draws (called between NewFrame and Render).
  void set_draw(std::function<void()> draw) { draw_ = std::move(draw); }

  // One frame of 1/60 s: NewFrame, draw, Render, then the capture.
  void frame();
  void frames(int n);
  // Runs frames until ImGui's input queue is empty (at least one).
  void settle();

  // Items of the last frame. find* return nullptr when nothing matches.
  const std::vector<UiItem>& items() const { return items_; }
  // By label: the full label ("Save##profile") or its shown part ("Save").
  // The first match in drawing order.
  const UiItem* find(std::string_view label) const;
  std::vector<const UiItem*> find_all(std::string_view label) const;
  const UiItem* find_id(ImGuiID id) const;
  // By the string the code passed to ImGui to make the ID ("##kind", "Kind##k"),
  // whatever the ID stack was: matches items whose ID is that string hashed
  // with the ID-stack top they were submitted under. The way to find combos,
  // which report no label.
  const UiItem* find_str_id(std::string_view str_id) const;
  std::vector<const UiItem*> find_all_str_id(std::string_view str_id) const;

  // Texts of the last frame, in drawing order.
  const std::vector<UiText>& texts() const { return texts_; }
  // The first run that contains `part`.
  const UiText* find_text(std::string_view part) const;
  // Whether the last frame filled any shape (not text) of exactly `colour`
  // with a corner inside `rect`: how tests check a button's or a selection's fill.
  bool filled_with(const ImRect& rect, ImU32 colour) const;
  // Everything drawn, runs joined by "\n": for messages of failed asserts.
  std::string dump() const;

  // Input. Each runs frames until the input has been consumed. A click ends
  // with one more frame, so that a window it opened is drawn in full. A click
  // on an item that is not drawn fails the test (ADD_FAILURE) and returns false.
  bool click(std::string_view label);
  bool click_id(ImGuiID id);
  bool click_str_id(std::string_view str_id);
  void click_at(ImVec2 pos);
  void move_mouse(ImVec2 pos);
  void wheel_at(ImVec2 pos, float lines_down);
  // Types into the active text field (click it first).
  void type_text(std::string_view utf8);
  // Presses and releases a key with the given modifiers (ImGuiMod_Ctrl, …).
  void press_key(ImGuiKey key, ImGuiKeyChord mods = ImGuiMod_None);

  ImGuiContext* context() const { return ctx_; }
  // The loader of glyphs of other scripts, shared like the atlas by every
  // harness; each frame is preceded by its prepare_frame.
  GlyphLoader& glyph_loader() const;

 private:
  friend struct HookAccess;
  struct GlyphTable;

  void scan_texts();

  ImGuiContext* ctx_ = nullptr;
  UiFonts fonts_;
  std::function<void()> draw_;
  std::vector<UiItem> items_;     // being recorded / of the last frame
  std::vector<UiText> texts_;
  std::unique_ptr<GlyphTable> glyphs_;  // built from the atlas on first use
};

// A WindowHost that records what the Application asks of the window.
class FakeWindowHost : public WindowHost {
 public:
  float display_scale() override { return scale; }
  std::optional<platform::WindowRect> outer_rect() override { return rect; }
  void set_always_on_top(bool on_top) override { on_top_calls.push_back(on_top); }
  void request_frame_after(std::chrono::milliseconds delay) override {
    frame_requests.push_back(delay);
  }
  std::function<void()> redraw_handle() override {
    auto counter = redraws;
    return [counter] { counter->fetch_add(1); };
  }
  void request_settle_frames() override { ++settle_requests; }

  float scale = 1.0f;
  std::optional<platform::WindowRect> rect = platform::WindowRect{100, 50, 640, 690};
  std::vector<bool> on_top_calls;
  std::vector<std::chrono::milliseconds> frame_requests;
  int settle_requests = 0;
  std::shared_ptr<std::atomic<int>> redraws = std::make_shared<std::atomic<int>>(0);
};

// Points XDG_CONFIG_HOME at a fresh temporary folder for its lifetime, so that
// load_config and save_config touch nothing else.
class TempConfigHome {
 public:
  const std::filesystem::path& base() const { return temp_.path(); }
  // base/tavrin/Tavrin/config/config.json
  std::filesystem::path config_json() const;

 private:
  TempDir temp_{"tavrin-ui-test"};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", temp_.path().c_str()};
};

// A poller that reports nothing down and no pointer: the watcher starts, sets
// watcher_ready and then sees no input.
platform::DevicePollerFactory quiet_poller_factory();
// A synthesizer that accepts every call and does nothing; it reports the
// pointer at (900, 900), outside the fail-safe corner and the fake window.
platform::InputSynthesizerFactory quiet_synthesizer_factory();

// A test clock for the Application: starts at the real now (so that times the
// engine thread writes stay comparable) and moves only when told.
struct ManualClock {
  Clock::time_point now = Clock::now();
  void advance(std::chrono::milliseconds d) { now += d; }
};

// Everything an Application test needs, built in the right order: the config
// folder, the ImGui context and fonts, the host, and the Application drawn by
// every frame. `config_json` (if set) is written as config.json before the
// Application loads it. With `manual_clock` the Application reads the time from
// AppHarness::clock, which frame(step) advances.
struct AppOptions {
  std::optional<std::string> config_json;
  platform::InputSynthesizerFactory make_synthesizer = quiet_synthesizer_factory();
  platform::DevicePollerFactory make_poller = quiet_poller_factory();
  platform::WindowFinderFactory make_window_finder = nullptr;  // none: no window is ever found
  bool manual_clock = true;
};

class AppHarness {
 public:
  explicit AppHarness(AppOptions options = {});

  // One frame of app.update(), after the clock has advanced by `step`.
  void frame(std::chrono::milliseconds step = std::chrono::milliseconds(0));

  TempConfigHome home;
  FakeWindowHost host;
  UiHarness ui;
  ManualClock clock;
  std::unique_ptr<Application> app;
};

}  // namespace tavrin::test
