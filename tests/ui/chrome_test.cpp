#include "ui/chrome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/theme.h"
#include "ui/ui_driver.h"
#include "platform/fake_device_poller.h"
#include "scoped_env.h"
#include "test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;
using test::UiItem;
using test::UiText;

// ---- The texts, as pure functions.

TEST(ChromeTexts, Formats) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {countdown_text(2.5f), "Starting in 2.5s\u2026"},
      {countdown_text(3.0f), "Starting in 3.0s\u2026"},
      {countdown_text(0.0f), "Starting in 0.0s\u2026"},
      {running_text(42, 4.3), "Running \u00b7 42 \u00b7 9.8/s \u00b7 4s"},
      {running_text(10, 2.0), "Running \u00b7 10 \u00b7 5.0/s \u00b7 2s"},
      // Up to 0.2 s the rate stays 0 whatever the count.
      {running_text(7, 0.1), "Running \u00b7 7 \u00b7 0.0/s \u00b7 0s"},
      {running_text(7, 0.2), "Running \u00b7 7 \u00b7 0.0/s \u00b7 0s"},
      {running_text(0, 0.0), "Running \u00b7 0 \u00b7 0.0/s \u00b7 0s"},
      {running_text(18446744073709551615ull, 3600.0),
       "Running \u00b7 18446744073709551615 \u00b7 5124095576030431.0/s \u00b7 3600s"},
      {pointer_text({10, -20}), "X 10  Y -20"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ChromeTexts, MainButtonNamesTheHotkeyOfItsState) {
  Config config;
  EXPECT_EQ(main_button_text(config, false, false), "Start (F6)");
  EXPECT_EQ(main_button_text(config, true, false), "Stop (F6)");
  EXPECT_EQ(main_button_text(config, false, true), "Stop recording (F8)");
  EXPECT_EQ(main_button_text(config, true, true), "Stop recording (F8)");
  config.hotkey_toggle = Hotkey{true, false, false, "F9"};
  config.hotkey_record = Hotkey{true, true, true, "R"};
  EXPECT_EQ(main_button_text(config, false, false), "Start (Ctrl+F9)");
  EXPECT_EQ(main_button_text(config, false, true), "Stop recording (Ctrl+Shift+Alt+R)");
}

// status_line on a bare record (no threads), at chosen times.
TEST(ChromeStatusLine, ChoosesCountdownCountersOrStatus) {
  EngineShared shared;
  const Clock::time_point now = Clock::now();
  shared.status.set("Stopped \u2014 42 clicks");
  shared.run_started.set(now - 10s);
  shared.count.store(3);

  StatusLine line = status_line(shared, now);
  EXPECT_EQ(line.text, "Stopped \u2014 42 clicks");
  EXPECT_FALSE(line.run_colour);

  shared.running.store(true);
  shared.countdown_until.set(now + 2500ms);
  line = status_line(shared, now);
  EXPECT_EQ(line.text, "Starting in 2.5s\u2026");
  EXPECT_TRUE(line.run_colour);
  EXPECT_EQ(status_line(shared, now + 2400ms).text, "Starting in 0.1s\u2026");
  EXPECT_EQ(status_line(shared, now + 5s).text, "Starting in 0.0s\u2026");

  shared.countdown_until.set(std::nullopt);
  shared.run_started.set(now - 2s);
  shared.count.store(10);
  line = status_line(shared, now);
  EXPECT_EQ(line.text, "Running \u00b7 10 \u00b7 5.0/s \u00b7 2s");
  EXPECT_TRUE(line.run_colour);
  EXPECT_EQ(status_line(shared, now - 1900ms).text, "Running \u00b7 10 \u00b7 0.0/s \u00b7 0s");

  shared.run_started.set(std::nullopt);
  EXPECT_EQ(status_line(shared, now).text, "Running \u00b7 10 \u00b7 0.0/s \u00b7 0s");
}

// ---- The chrome drawn by real frames of the Application.

class Chrome : public ::testing::Test {
 protected:
  // The hotkey warning shows until the watcher thread has started, and moves
  // everything below it; wait for it to go before looking at the layout.
  // The watcher writes the pointer read-out's position at its first poll, which
  // comes after watcher_ready: a test that sets the position by hand waits for
  // the second poll, after which a script with no pointer changes nothing.
  void SetUp() override {
    ASSERT_TRUE(frames_until([&] { return h.app->engine->watcher_ready.load(); }));
    ASSERT_TRUE(devices->wait_for_polls(2, std::chrono::seconds(5)));
    h.frame();
  }

  const UiItem& item(std::string_view label) {
    const UiItem* found = h.ui.find(label);
    if (found == nullptr) {
      ADD_FAILURE() << "no item \"" << label << "\"; drawn:\n" << h.ui.dump();
      static const UiItem none;
      return none;
    }
    return *found;
  }
  // The first run of text that holds `part`; with exact, the one that is `part`.
  const UiText& text(std::string_view part, bool exact = false) {
    const UiText* found = nullptr;
    for (const UiText& t : h.ui.texts()) {
      if (exact ? t.text == part : t.text.find(part) != std::string::npos) {
        found = &t;
        break;
      }
    }
    if (found == nullptr) {
      ADD_FAILURE() << "no text \"" << part << "\"; drawn:\n" << h.ui.dump();
      static const UiText none;
      return none;
    }
    return *found;
  }
  static ImU32 weak() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
  // Frames (real time passing) until `done` holds; false after 3 s.
  template <typename Pred>
  bool frames_until(Pred done) {
    return poll_until(
        [&] {
          h.frame(10ms);
          return done();
        },
        3s, 10ms);
  }
  // Items drawn inside the tab-body area.
  std::vector<const UiItem*> body_items() {
    std::vector<const UiItem*> out;
    for (const UiItem& i : h.ui.items()) {
      if (!i.is_window && i.window.find("tab_body") != std::string::npos) out.push_back(&i);
    }
    return out;
  }

  std::shared_ptr<platform::ScriptedDevices> devices = platform::ScriptedDevices::create();
  AppHarness h{[this] {
    test::AppOptions options;
    options.make_poller = devices->factory();
    return options;
  }()};
};

TEST_F(Chrome, IdleWithDefaults) {

  const UiItem& button = item("Start (F6)");
  EXPECT_FALSE(button.disabled);
  // Full width inside the 8-point margins, 46 points high.
  EXPECT_FLOAT_EQ(button.rect.Min.x, 8.0f);
  EXPECT_FLOAT_EQ(button.rect.GetWidth(), 540.0f - 16.0f);
  EXPECT_FLOAT_EQ(button.rect.GetHeight(), 46.0f);
  EXPECT_TRUE(h.ui.filled_with(button.rect, kGreen));
  EXPECT_FALSE(h.ui.filled_with(button.rect, kRed));
  const UiText& label = text("Start (F6)");
  EXPECT_EQ(label.colour, kWhite);
  EXPECT_EQ(label.font, h.ui.fonts().button);

  const UiText& status = text("Ready \u2014 press F6 to start/stop");
  EXPECT_EQ(status.colour, weak());
  EXPECT_GT(status.pos.y, button.rect.Max.y);

  // The pointer read-out: weak monospace at the right edge, on the status row.
  h.app->engine->pointer.set({1234, 56});
  h.frame();
  const UiText& pointer = text("X 1234  Y 56");
  EXPECT_EQ(pointer.colour, weak());
  EXPECT_EQ(pointer.font, h.ui.fonts().mono);
  const float right = pointer.pos.x + pointer.font->CalcTextSizeA(pointer.font->FontSize, FLT_MAX, 0, "X 1234  Y 56").x;
  EXPECT_NEAR(right, 540.0f - 8.0f, 1.0f);
  EXPECT_NEAR(pointer.pos.y, text("Ready").pos.y, 2.0f);

  EXPECT_EQ(h.ui.find_text("Hotkeys need permission."), nullptr);
}

TEST_F(Chrome, WarningShowsInRedWhileTheWatcherIsNotReady) {
  h.app->engine->watcher_ready.store(false);
  h.frame();
  const UiText& warning = text("Hotkeys need permission. macOS: System Settings \u2192 Privacy & Security \u2192");
  EXPECT_EQ(warning.colour, kRed);
  // Wrapped inside the window, between the status row and the tab bar.
  EXPECT_NE(h.ui.find_text("allow Tavrin, then reopen it."), nullptr) << h.ui.dump();
  EXPECT_GT(warning.pos.y, text("Ready").pos.y);
  EXPECT_LT(warning.pos.y, item("Clicker").rect.Min.y);

  h.app->engine->watcher_ready.store(true);
  h.frame();
  EXPECT_EQ(h.ui.find_text("Hotkeys need permission."), nullptr);
}

TEST_F(Chrome, WaylandWarningShowsInRedForAsLongAsTheSessionIsWayland) {
  ScopedEnv type("XDG_SESSION_TYPE", "x11");
  ScopedEnv display("WAYLAND_DISPLAY", nullptr);
  h.frame();
  EXPECT_EQ(h.ui.find_text("Wayland session"), nullptr) << h.ui.dump();
  const float tab_bar_alone = item("Clicker").rect.Min.y;

  struct Case {
    const char* session_type;
    const char* wayland_display;
  };
  for (const Case c : {Case{"wayland", nullptr}, Case{"x11", "wayland-0"}}) {
    ScopedEnv set_type("XDG_SESSION_TYPE", c.session_type);
    ScopedEnv set_display("WAYLAND_DISPLAY", c.wayland_display);
    h.frame();
    const UiText& warning = text("Wayland session: clicks and hotkeys work only with X11 programs");
    EXPECT_EQ(warning.colour, kRed);
    // Wrapped inside the window, between the status row and the tab bar, which
    // it pushes down.
    EXPECT_NE(h.ui.find_text("session to use them everywhere."), nullptr) << h.ui.dump();
    EXPECT_GT(warning.pos.y, text("Ready").pos.y);
    EXPECT_LT(warning.pos.y, item("Clicker").rect.Min.y);
    EXPECT_GT(item("Clicker").rect.Min.y, tab_bar_alone);
  }
  h.frame();
  EXPECT_EQ(h.ui.find_text("Wayland session"), nullptr);
}

// Tab goes from the main button through the tab bar into the tab's body, Space
// works the tab bar, and keys that reach ImGui never act as a hotkey: those come
// from the device poller alone, which sees nothing here.
TEST_F(Chrome, KeyboardReachesTheButtonTheTabBarAndTheBody) {
  std::vector<ImGuiID> reached;
  // Forty presses of Tab, then Escape, after which Tab must start over.
  const auto tab_through = [&] {
    reached.clear();
    for (int i = 0; i < 40; ++i) {
      h.ui.press_key(ImGuiKey_Tab);
      reached.push_back(h.ui.context()->NavId);
    }
    h.ui.press_key(ImGuiKey_Escape);
  };
  const auto was_reached = [&](const UiItem* item) {
    return item != nullptr && std::find(reached.begin(), reached.end(), item->id) != reached.end();
  };
  tab_through();
  for (const char* label : {"Start (F6)", "Clicker", "Sequence", "Settings"}) {
    EXPECT_TRUE(was_reached(h.ui.find(label))) << label;
  }
  for (const char* str_id : {"##h", "##ms"}) {
    EXPECT_TRUE(was_reached(h.ui.find_str_id(str_id))) << str_id;
  }

  // The step list scrolls in an area of its own inside the body.
  h.app->config.steps = {Step{5, 6, MouseButton::Left, ClickKind::Single, 0}};
  h.app->tab = Tab::Sequence;
  h.frame();
  tab_through();
  for (const char* str_id : {"##x", "##delay_ms", "Del"}) {
    EXPECT_TRUE(was_reached(h.ui.find_str_id(str_id))) << str_id;
  }
  h.app->tab = Tab::Clicker;
  h.frame();

  const ImGuiID settings = item("Settings").id;
  for (int i = 0; i < 40 && h.ui.context()->NavId != settings; ++i) h.ui.press_key(ImGuiKey_Tab);
  ASSERT_EQ(h.ui.context()->NavId, settings);
  for (const ImGuiKey key : {ImGuiKey_F6, ImGuiKey_F8}) h.ui.press_key(key);
  h.frame();
  EXPECT_FALSE(h.app->engine->running.load());
  EXPECT_FALSE(h.app->engine->recording.load());
  EXPECT_EQ(h.app->tab, Tab::Clicker);
  h.ui.press_key(ImGuiKey_Space);
  EXPECT_EQ(h.app->tab, Tab::Settings);
}

// Space and Enter work the focused main button, unless the toggle hotkey is on
// that key: the device poller already toggles the run for it (here a quiet one
// that sees nothing), and the button must not toggle it a second time.
TEST_F(Chrome, AHotkeyOnANavigationKeyDoesNotAlsoWorkTheFocusedButton) {
  struct Case {
    const char* hotkey;
    ImGuiKey pressed;
    bool starts;
  };
  const Case cases[] = {
      {"F6", ImGuiKey_Space, true},   {"F6", ImGuiKey_Enter, true},
      {"Space", ImGuiKey_Space, false}, {"Enter", ImGuiKey_Enter, false},
      {"Space", ImGuiKey_Enter, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hotkey) + " " + ImGui::GetKeyName(c.pressed));
    h.app->config.hotkey_toggle = Hotkey{false, false, false, c.hotkey};
    h.frame();
    const ImGuiID button = h.ui.find_str_id("###main_button")->id;
    // ImGui puts an unseen focus on the first control of a new window, which
    // keys do not work; Tab makes it a focus the keys work.
    int tabs = 0;
    do {
      h.ui.press_key(ImGuiKey_Tab);
    } while (h.ui.context()->NavId != button && ++tabs < 60);
    ASSERT_EQ(h.ui.context()->NavId, button);
    h.ui.press_key(c.pressed);
    h.frame();
    EXPECT_EQ(h.app->engine->running.load(), c.starts);
    if (h.app->engine->running.load()) h.app->engine->toggle();
    ASSERT_TRUE(frames_until([&] { return !h.app->engine->running.load(); }));
  }
}

TEST_F(Chrome, StartAndStopARunFromTheButton) {
  h.app->clock = [] { return Clock::now(); };  // the engine stamps the run with real time
  h.app->config.ms = 20;
  h.frame();
  h.ui.click("Start (F6)");
  ASSERT_TRUE(frames_until([&] { return h.app->engine->count.load() >= 2; }));
  EXPECT_TRUE(h.app->engine->running.load());
  // The button handed over the settings before toggling.
  EXPECT_EQ(h.app->engine->config.get().ms, 20u);

  const UiItem& button = item("Stop (F6)");
  EXPECT_TRUE(h.ui.filled_with(button.rect, kRed));
  EXPECT_EQ(text("Stop (F6)").colour, kWhite);
  const UiText& status = text("Running \u00b7 ");
  EXPECT_EQ(status.colour, kGreen);

  h.ui.click("Stop (F6)");
  ASSERT_TRUE(frames_until([&] {
    return !h.app->engine->running.load() && h.ui.find_text("Stopped") != nullptr;
  })) << h.ui.dump();
  EXPECT_EQ(text("Stopped").colour, weak());
  EXPECT_TRUE(h.ui.filled_with(item("Start (F6)").rect, kGreen));
}

TEST_F(Chrome, CountdownShowsInTheRunColourAndTicksInTenths) {
  h.app->config.start_delay_s = 3;
  h.frame();
  h.ui.click("Start (F6)");
  ASSERT_TRUE(frames_until([&] { return h.app->engine->countdown_until.get().has_value(); }));
  // Put the window's clock exactly 3 s before the end of the delay.
  const Clock::time_point until = *h.app->engine->countdown_until.get();
  h.clock.now = until - 3s;
  h.frame();
  EXPECT_EQ(text("Starting in 3.0s…").colour, kGreen);
  h.frame(1400ms);
  EXPECT_NE(h.ui.find_text("Starting in 1.6s…"), nullptr) << h.ui.dump();
  h.frame(1550ms);
  EXPECT_NE(h.ui.find_text("Starting in 0.1s…"), nullptr) << h.ui.dump();
  EXPECT_NE(h.ui.find("Stop (F6)"), nullptr);
  h.app->engine->stop();
}

TEST_F(Chrome, RecordingButtonEndsTheRecordingWithoutARun) {
  h.app->engine->begin_recording();
  h.frame();
  const UiItem& button = item("Stop recording (F8)");
  EXPECT_TRUE(h.ui.filled_with(button.rect, kRed));
  h.ui.click("Stop recording (F8)");
  EXPECT_FALSE(h.app->engine->recording.load());
  std::this_thread::sleep_for(50ms);  // the engine would have started within 10 ms
  EXPECT_FALSE(h.app->engine->running.load());
  h.frame();
  EXPECT_NE(h.ui.find("Start (F6)"), nullptr);
  EXPECT_NE(h.ui.find_text("Recorded 0 steps"), nullptr) << h.ui.dump();
}

TEST_F(Chrome, ChangedToggleHotkeyRenamesTheButtonOnTheNextFrame) {
  h.frame();
  h.app->config.hotkey_toggle = Hotkey{true, false, false, "F9"};
  h.frame();
  EXPECT_NE(h.ui.find("Start (Ctrl+F9)"), nullptr);
  EXPECT_EQ(h.ui.find("Start (F6)"), nullptr);
}

TEST_F(Chrome, TabBarSwitchesTabs) {
  h.frame();
  const UiItem& clicker = item("Clicker");
  const UiItem& sequence = item("Sequence");
  const UiItem& settings = item("Settings");
  // Selectables widen their boxes over the gap between them, so boxes touch.
  EXPECT_LE(clicker.rect.Max.x, sequence.rect.Min.x);
  EXPECT_LE(sequence.rect.Max.x, settings.rect.Min.x);
  EXPECT_FLOAT_EQ(clicker.rect.Min.y, settings.rect.Min.y);
  EXPECT_GT(clicker.rect.Min.y, text("Ready").pos.y);
  // The current tab is drawn selected: ACCENT behind white text.
  const ImU32 accent = kAccent;
  EXPECT_TRUE(h.ui.filled_with(clicker.rect, accent));
  EXPECT_FALSE(h.ui.filled_with(settings.rect, accent));
  EXPECT_EQ(text("Clicker", true).font, h.ui.fonts().tab);

  h.ui.click("Settings");
  EXPECT_EQ(h.app->tab, Tab::Settings);
  h.ui.move_mouse(ImVec2(530, 630));  // a hovered label has another fill
  EXPECT_TRUE(h.ui.filled_with(item("Settings").rect, accent));
  EXPECT_EQ(text("Settings", true).colour, ImGui::GetColorU32(selection_stroke_colour()));
  h.ui.click("Settings");  // the current one: nothing changes
  EXPECT_EQ(h.app->tab, Tab::Settings);
  h.ui.click("Sequence");
  EXPECT_EQ(h.app->tab, Tab::Sequence);
  h.ui.click("Clicker");
  EXPECT_EQ(h.app->tab, Tab::Clicker);
}

TEST_F(Chrome, BodyIsDisabledWhileBusyExceptOnTheSequenceTab) {
  struct Case {
    Tab tab;
    bool busy;
    bool disabled;
  };
  const Case cases[] = {
      {Tab::Clicker, false, false}, {Tab::Sequence, false, false}, {Tab::Settings, false, false},
      {Tab::Clicker, true, true},   {Tab::Sequence, true, false},  {Tab::Settings, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tab " << static_cast<int>(c.tab) << " busy " << c.busy);
    // A recording makes the window busy without the engine acting.
    if (c.busy) {
      h.app->engine->begin_recording();
    } else {
      h.app->engine->recording.store(false);
    }
    h.app->tab = c.tab;
    h.frame();
    const auto items = body_items();
    ASSERT_FALSE(items.empty()) << h.ui.dump();
    // A tab greys some rows of its own, so an enabled body has at least one
    // usable item, and a disabled one none.
    const auto usable = std::count_if(items.begin(), items.end(), [](const UiItem* i) { return !i->disabled; });
    if (c.disabled) {
      EXPECT_EQ(usable, 0);
    } else {
      EXPECT_GT(usable, 0);
    }
    // The button and the tab bar stay usable in every state.
    EXPECT_FALSE(item(c.busy ? "Stop recording (F8)" : "Start (F6)").disabled);
    EXPECT_FALSE(item("Settings").disabled);
  }
  // The tab bar switches tabs while busy.
  h.app->engine->begin_recording();
  h.app->tab = Tab::Clicker;
  h.frame();
  h.ui.click("Sequence");
  EXPECT_EQ(h.app->tab, Tab::Sequence);
  h.app->engine->recording.store(false);
}

TEST_F(Chrome, BodyScrollsBelowTheSeparator) {
  h.frame();
  const auto items = body_items();
  ASSERT_FALSE(items.empty());
  const float tabs_bottom = item("Clicker").rect.Max.y;
  for (const UiItem* i : items) EXPECT_GT(i->rect.Min.y, tabs_bottom) << i->label;
}

// A status too long for its row (a profile saved under a long name) is cut
// with "…" before the pointer read-out, and a main button text too long for the
// button within it; while the pointer is on the status, a tooltip shows it whole.
TEST_F(Chrome, LongTextsAreCutWithAnEllipsis) {
  const std::string name = "Weekend farming run for the second account, slow and safe!";
  ASSERT_EQ(name.size(), 58u);
  h.app->engine->status.set("Saved profile \"" + name + "\"");
  h.app->engine->pointer.set({1234, 567});
  for (const float width : {540.0f, 420.0f}) {
    SCOPED_TRACE(width);
    ImGui::GetIO().DisplaySize = ImVec2(width, 640.0f);
    h.frame();
    const UiText& status = text("Saved profile");
    const UiText& pointer = text("X 1234  Y 567");
    const auto right_of = [](const UiText& t) {
      return t.pos.x + t.font->CalcTextSizeA(t.font->FontSize, FLT_MAX, 0, t.text.c_str()).x;
    };
    EXPECT_TRUE(status.text.ends_with("\u2026")) << status.text;
    EXPECT_LT(right_of(status), pointer.pos.x);
    EXPECT_NEAR(right_of(pointer), width - 8.0f, 1.0f);
  }
  h.ui.move_mouse(ImVec2(text("Saved profile").pos.x + 20.0f, text("Saved profile").pos.y + 6.0f));
  h.frame();
  EXPECT_NE(h.ui.find_text("slow and safe!\""), nullptr) << h.ui.dump();

  h.app->engine->status.set("Saved profile \"Short\"");
  h.frame();
  EXPECT_NE(h.ui.find_text("Saved profile \"Short\""), nullptr) << h.ui.dump();

  h.app->config.hotkey_record = Hotkey{true, true, true, "PageDown"};
  h.app->engine->recording.store(true);
  h.frame();
  const UiText& label = text("Stop recording (Ctrl+Shift+Alt+");
  EXPECT_TRUE(label.text.ends_with("\u2026")) << label.text;
  const float label_right = label.pos.x + label.font->CalcTextSizeA(label.font->FontSize, FLT_MAX, 0, label.text.c_str()).x;
  EXPECT_LE(label_right, 420.0f - 8.0f);
  h.app->engine->recording.store(false);
}

// Whether the user can bring `item` into view: it lies within its window, or
// beyond it only as far as that window's scroll bars reach. A window counts as
// an item of the window around it.
bool reachable(const UiItem& item) {
  const ImGuiWindow* window = ImGui::FindWindowByName(item.window.c_str());
  if (window != nullptr && item.is_window) window = window->ParentWindow;
  if (window == nullptr) return true;
  // The scroll bars themselves lie outside the inner rectangle.
  for (const ImGuiAxis axis : {ImGuiAxis_X, ImGuiAxis_Y}) {
    if (item.id == ImGui::GetWindowScrollbarID(const_cast<ImGuiWindow*>(window), axis)) return true;
  }
  const ImRect inner = window->InnerRect;
  const float reach_x = inner.Max.x + (window->ScrollbarX ? window->ScrollMax.x - window->Scroll.x : 0.0f);
  const float reach_y = inner.Max.y + (window->ScrollbarY ? window->ScrollMax.y - window->Scroll.y : 0.0f);
  return item.rect.Max.x <= reach_x + 0.5f && item.rect.Max.y <= reach_y + 0.5f;
}

TEST_F(Chrome, AtTheMinimumSizeEveryControlCanBeReached) {
  Config& config = h.app->config;
  // The widest rows each tab can show.
  config.target = Target::Fixed;
  config.fixed_x = -99'999;
  config.fixed_y = 999'999;
  config.hotkey_toggle = Hotkey{true, true, true, "PageDown"};
  config.hotkey_record = Hotkey{true, true, true, "PageDown"};
  for (int i = 0; i < 3; ++i) config.steps.push_back(Step{-99'999, 999'999, MouseButton::Middle, ClickKind::Double, 3'600'000});
  h.app->profiles = {"Short", std::string(58, 'W')};
  h.app->profile_name = std::string(40, 'W');

  // The window's own minimum, and the smaller one it gets where that does not
  // fit the screen: 800 pixels high at scale 2 leave about 360 points.
  for (const ImVec2 size : {ImVec2(420, 460), ImVec2(420, 360)}) {
    ImGui::GetIO().DisplaySize = size;
    for (const Tab tab : {Tab::Clicker, Tab::Sequence, Tab::Settings}) {
      SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << ", tab " << static_cast<int>(tab));
      h.app->tab = tab;
      h.ui.frames(3);
      int controls = 0;
      for (const UiItem& i : h.ui.items()) {
        controls += i.label.empty() ? 0 : 1;
        EXPECT_TRUE(reachable(i)) << "\"" << i.label << "\" in " << i.window << " from " << i.rect.Min.x << ", "
                                  << i.rect.Min.y << " to " << i.rect.Max.x << ", " << i.rect.Max.y;
      }
      EXPECT_GT(controls, 10);
    }
  }
}

}  // namespace
}  // namespace tavrin
