// Sequences whose steps click, press keys and turn the wheel, run by the
// Windows program under wine into a window of the test's own
// (tests/ui/win32_step_target.cpp), which reports every button, key,
// character and wheel message that reaches it, in order. The same X server and
// wine prefix as e2e_wine.cpp's, whose static set-up (the crash marks, the
// failure diagnosis with its retry of wine's known fault, the X error handler)
// serves these tests as well: it is one program.
#include "ui/e2e_monitors.h"
#include "ui/e2e_wine_diagnostics.h"

#include <cstdio>
#include <iostream>

#include "settings/config.h"
#include "settings/config_json.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using tavrin::Action;
using tavrin::ClickKind;
using tavrin::Config;
using tavrin::MouseButton;
using tavrin::Step;
using Environment = std::map<std::string, std::optional<std::string>>;
using Lines = std::vector<std::string>;

// The programs under test: the build's, or copies named by these variables.
std::string program_path(const char* variable, const char* built) {
  const char* copy = std::getenv(variable);
  return copy != nullptr && *copy != '\0' ? copy : built;
}
std::string windows_exe() { return program_path("TAVRIN_WINDOWS_EXE", TAVRIN_WINDOWS_EXE); }
std::string step_target_exe() { return program_path("TAVRIN_STEP_TARGET_EXE", TAVRIN_STEP_TARGET_EXE); }

// Where wine keeps the roaming application data of the prefix's one user.
std::optional<fs::path> roaming_app_data(const fs::path& prefix) {
  std::error_code error;
  for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users", error)) {
    const fs::path roaming = user.path() / "AppData" / "Roaming";
    if (user.path().filename() != "Public" && fs::is_directory(roaming, error)) return roaming;
  }
  return std::nullopt;
}

struct Point {
  int x;
  int y;
};

// ---- Steps, and the lines that our window writes for each.

Step click_step(Point at) { return Step{at.x, at.y, MouseButton::Left, ClickKind::Single, 0}; }

Step key_step(const std::string& key) {
  Step step{0, 0, MouseButton::Left, ClickKind::Single, 0};
  step.action = Action::Key;
  step.key = key;
  return step;
}

Step scroll_step(Point at, int notches) {
  Step step{at.x, at.y, MouseButton::Left, ClickKind::Single, 0};
  step.action = Action::Scroll;
  step.notches = notches;
  return step;
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// A left click at `client`, a point of our window's client area.
Lines click_lines(Point client) {
  const std::string at = std::to_string(client.x) + " " + std::to_string(client.y);
  return {"button down left " + at, "button up left " + at};
}

// A key that types: its virtual key down, the character, its key up.
Lines key_lines(unsigned vk, unsigned character) {
  return {"key down " + hex(vk), "char " + hex(character), "key up " + hex(vk)};
}

// `notches` turns of the wheel, one message of ±120 (WHEEL_DELTA) each, at
// `screen`, a point on the screen.
Lines wheel_lines(int notches, Point screen) {
  const std::string line = "wheel " + std::to_string(notches < 0 ? -120 : 120) + " " + std::to_string(screen.x) +
                           " " + std::to_string(screen.y);
  return Lines(static_cast<std::size_t>(std::abs(notches)), line);
}

Lines joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A Windows program of this build under wine.
std::vector<std::string> under_wine(const std::string& exe, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"wine", exe});
  return args;
}

// One of our step targets: the program and its window.
struct StepTarget {
  std::optional<Program> program;
  Window window = 0;
  std::size_t mark = 0;  // where the lines that the test looks at begin

  // The whole lines that it has written since `mark` that report input,
  // without the keys that the test itself taps (F6 and F8, virtual keys 0x75
  // and 0x77): what the run sent.
  Lines input() {
    program->wait_for_stdout("\x01", 20ms);  // never written: reads what is there
    const std::string& out = program->out();
    const std::string whole = out.substr(0, out.rfind('\n') + 1);
    Lines picked;
    std::istringstream in(whole.substr(std::min(mark, whole.size())));
    for (std::string line; std::getline(in, line);) {
      if (line == "key down 0x75" || line == "key up 0x75" || line == "key down 0x77" || line == "key up 0x77") {
        continue;
      }
      if (line.rfind("button ", 0) == 0 || line.rfind("key ", 0) == 0 || line.rfind("char ", 0) == 0 ||
          line.rfind("wheel ", 0) == 0) {
        picked.push_back(line);
      }
    }
    return picked;
  }

  // From now on: input() shows only what comes later.
  void mark_now() {
    program->wait_for_stdout("\x01", 50ms);
    const std::string& out = program->out();
    mark = out.rfind('\n') + 1;
  }

  // Reads until input() holds `count` lines, or the timeout passes; then a
  // little longer, for any that should not have come.
  Lines input_once(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    tavrin::poll_until([&] { return input().size() >= count; }, timeout, 0ms);
    program->wait_for_stdout("\x01", 500ms);
    return input();
  }
};

class X11WineSteps : public ::testing::Test {
 protected:
  static constexpr int kTargetLeft = 760;  // our window in front: 320 pixels square
  static constexpr int kTargetTop = 240;
  static constexpr int kTargetSize = 320;
  static constexpr Point kTargetMiddle{kTargetLeft + kTargetSize / 2, kTargetTop + kTargetSize / 2};

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "needs a prepared wine prefix (WINEPREFIX)";
    x_.emplace();
    ASSERT_NE(x_->get(), nullptr) << "cannot open the display";
    const auto roaming = roaming_app_data(prefix);
    ASSERT_TRUE(roaming) << "no user folder in " << prefix;
    settings_root_ = *roaming / "tavrin";
    config_dir_ = settings_root_ / "Tavrin" / "config";
    fs::remove_all(settings_root_);
    WineFailureDiagnosis::context() = WineFailureDiagnosis::Context{environment(), x_->get(), TAVRIN_KEYS_DOWN_EXE};
  }

  void TearDown() override {
    WineFailureDiagnosis::context().reset();
    std::error_code ignored;
    fs::remove_all(settings_root_, ignored);
  }

  static Environment environment() {
    return Environment{{"DISPLAY", std::getenv("DISPLAY")},
                       {"WINEPREFIX", std::getenv("WINEPREFIX")},
                       {"WINEDEBUG", "-all"},
                       {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                       {"TAVRIN_LOG_RENDERER", "1"}};
  }

  ::Display* display() { return x_->get(); }

  // Starts Tavrin with `settings` in config.json, as a user's earlier session
  // would have left them, and expects the first status to be `ready`.
  void start_tavrin(const Config& settings, const std::string& ready = "Ready — press F6 to start/stop") {
    fs::create_directories(config_dir_);
    std::ofstream(config_dir_ / "config.json", std::ios::binary | std::ios::trunc) << tavrin::config_to_json(settings);
    program_.emplace(under_wine(windows_exe()), environment());
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 60s)) << program_->err();
    window_ = x_->window_named("Tavrin", 10s);
    ASSERT_TRUE(window_);
    ASSERT_NE(program_->err().find("status: " + ready + "\n"), std::string::npos) << program_->err();
  }

  // Starts a step target titled `title`, `size` pixels square at (left, top),
  // and expects its client area there: Windows' pixels are the root window's
  // here.
  void start_target(StepTarget& target, const std::string& title, int left, int top, int size) {
    target.program.emplace(
        under_wine(step_target_exe(), {std::to_string(left), std::to_string(top), std::to_string(size), title}),
        environment());
    Program& program = *target.program;
    ASSERT_TRUE(program.wait_for_stdout("ready ", 60s)) << program.err();
    ASSERT_TRUE(program.wait_for_stdout("\n", 5s));
    const std::string ready = program.out().substr(program.out().find("ready "));
    ASSERT_EQ(ready.substr(0, ready.find('\n')), "ready " + std::to_string(left) + " " + std::to_string(top) + " " +
                                                     std::to_string(size) + " " + std::to_string(size));
    const auto window = x_->window_named(title, 10s);
    ASSERT_TRUE(window);
    target.window = *window;
  }

  // Gives `target` the focus, so that wine sees the keys that XTest presses,
  // and rests the pointer at `rest`.
  void focus(const StepTarget& target, Point rest) {
    XSetInputFocus(display(), target.window, RevertToParent, CurrentTime);
    warp(rest);
    std::this_thread::sleep_for(500ms);  // wine sees the focus; the watcher's first polls
  }

  void warp(Point to) {
    XWarpPointer(display(), None, DefaultRootWindow(display()), 0, 0, 0, 0, to.x, to.y);
    XSync(display(), False);
  }

  Point pointer() {
    Window root = 0;
    Window child = 0;
    Point at{0, 0};
    int win_x = 0;
    int win_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display(), DefaultRootWindow(display()), &root, &child, &at.x, &at.y, &win_x, &win_y, &mask);
    return at;
  }

  // The count that ends the status line starting with `text` ("Stopped — 12
  // actions": 12), once such a line shows whole in Tavrin's output at or after
  // `from`; absent when none did within `timeout`.
  std::optional<std::uint64_t> count_in_status(const std::string& text, std::size_t from = 0,
                                               std::chrono::milliseconds timeout = 20s) {
    Program& program = *program_;
    const std::string line = "status: " + text;
    const auto whole = [&] {
      const std::size_t at = program.err().find(line, from);
      return at != std::string::npos && program.err().find('\n', at) != std::string::npos;
    };
    tavrin::poll_until(
        [&] {
          program.wait_for_stderr("\x01", 20ms);  // never written: reads for 20 ms
          return whole();
        },
        timeout, 0ms);
    if (!whole()) return std::nullopt;
    return std::stoull(program.err().substr(program.err().find(line, from) + line.size()));
  }

  // Where Tavrin's output ends, once what it has written so far is read.
  std::size_t status_mark() {
    program_->wait_for_stderr("\x01", 50ms);  // never written: reads what is there
    return program_->err().size();
  }

  // Closes Tavrin's window and expects the program to end; its status is left
  // to e2e_wine.cpp's tests of closing (wine now and then kills a program of
  // this build that is ending, status 137).
  void close_tavrin() {
    x_->close_window(*window_);
    const std::optional<int> status = program_->wait_exit(30s);
    EXPECT_TRUE(status.has_value()) << "still running 30 s after its window was closed: " << program_->err();
    if (status != 0) {
      std::cerr << "note: tavrin.exe (process " << program_->pid() << ") ended with status "
                << status.value_or(-1) << "; it printed:\n"
                << program_->err() << "\n";
    }
  }

  // Closes a step target and returns what it found still held down.
  std::string close_target(StepTarget& target) {
    x_->close_window(target.window);
    target.program->wait_exit(30s);
    const std::string& out = target.program->out();
    const auto at = out.find("held ");
    return at == std::string::npos ? "nothing said" : out.substr(at + 5, out.find('\n', at) - at - 5);
  }

  std::optional<XServer> x_;
  fs::path settings_root_;
  fs::path config_dir_;
  std::optional<Program> program_;
  std::optional<Window> window_;
};

// The lines of the first `n` steps of `per_step` (what each step of a
// sequence sends), round the sequence again and again.
Lines first_steps(const std::vector<Lines>& per_step, std::uint64_t n) {
  Lines all;
  for (std::uint64_t i = 0; i < n; ++i) {
    const Lines& step = per_step[i % per_step.size()];
    all.insert(all.end(), step.begin(), step.end());
  }
  return all;
}

// Posted keys, in the order of typing: the character that the window's
// TranslateMessage makes of a key's press is posted behind that key's release
// when the release was already queued, and before it otherwise.
Lines in_typing_order(Lines lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("key up ", 0) == 0 && lines[i + 1].rfind("char ", 0) == 0) std::swap(lines[i], lines[i + 1]);
  }
  return lines;
}

std::size_t count_of(const Lines& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// A sequence of a click, a key step and a scroll step on our window, which
// has the focus, started and stopped with F6: each step's messages arrive in
// the sequence's order (the click at its point, the key where the focus is
// with its character, each notch of the wheel as one message of -120 at the
// step's point), every action that the status counts arrived whole, and
// nothing stays down.
TEST_F(X11WineSteps, AMixedSequenceClicksTypesAndScrollsInOrder) {
  const Point click_in{60, 80};  // in our window's client area
  const Point click_at{kTargetLeft + click_in.x, kTargetTop + click_in.y};
  const Point scroll_at{kTargetLeft + 250, kTargetTop + 200};
  Config settings;
  settings.ms = 150;
  settings.target = tavrin::Target::Sequence;
  settings.steps = {click_step(click_at), key_step("K"), scroll_step(scroll_at, -2)};
  start_tavrin(settings);
  if (HasFatalFailure()) return;
  StepTarget target;
  start_target(target, "Step target", kTargetLeft, kTargetTop, kTargetSize);
  if (HasFatalFailure()) return;
  focus(target, kTargetMiddle);

  const std::vector<Lines> per_step = {click_lines(click_in), key_lines(0x4B, 0x6B), wheel_lines(-2, scroll_at)};
  x_->tap_key(XK_F6);
  // Two rounds of the sequence at least, then the user's F6.
  tavrin::poll_until([&] { return count_of(target.input(), "wheel ") >= 4; }, 10s, 0ms);
  const std::size_t from = status_mark();
  x_->tap_key(XK_F6);
  const std::optional<std::uint64_t> stopped = count_in_status("Stopped — ", from);
  ASSERT_TRUE(stopped) << program_->err();
  EXPECT_NE(program_->err().find("Stopped — " + std::to_string(*stopped) + " actions\n", from), std::string::npos)
      << program_->err();
  EXPECT_GE(*stopped, 6U);
  const Lines got = target.input_once(first_steps(per_step, *stopped).size());
  EXPECT_EQ(got, first_steps(per_step, *stopped)) << program_->err();
  std::cout << *stopped << " actions: " << count_of(got, "button down") << " clicks, " << count_of(got, "char ")
            << " keys, " << count_of(got, "wheel ") << " notches\n";
  close_tavrin();
  EXPECT_EQ(close_target(target), "none");
}

// The Scroll main action, at a fixed point of our window and where the
// pointer rests on it: each tick turns the wheel its notches, one message of
// ±120 each (positive away from the user), at that point, and the status
// counts the ticks as scrolls.
TEST_F(X11WineSteps, TheScrollActionTurnsItsNotchesEachTick) {
  struct Case {
    const char* what;
    tavrin::Target target;
    int notches;
    Point at;  // where the wheel turns, on the screen
  };
  const Case cases[] = {
      {"fixed point, 3 up", tavrin::Target::Fixed, 3, {kTargetLeft + 40, kTargetTop + 290}},
      {"where the pointer is, 2 down", tavrin::Target::Cursor, -2, kTargetMiddle},
  };
  constexpr int kTicks = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config settings;
    settings.action = Action::Scroll;
    settings.notches = c.notches;
    settings.ms = 200;
    settings.target = c.target;
    settings.fixed_x = c.at.x;
    settings.fixed_y = c.at.y;
    settings.repeat = tavrin::RepeatMode::Times;
    settings.repeat_times = kTicks;
    start_tavrin(settings);
    if (HasFatalFailure()) return;
    StepTarget target;
    start_target(target, "Step target", kTargetLeft, kTargetTop, kTargetSize);
    if (HasFatalFailure()) return;
    focus(target, kTargetMiddle);

    x_->tap_key(XK_F6);
    const std::optional<std::uint64_t> finished = count_in_status("Finished — ");
    ASSERT_TRUE(finished) << program_->err();
    EXPECT_EQ(*finished, static_cast<std::uint64_t>(kTicks));
    EXPECT_NE(program_->err().find("Finished — " + std::to_string(kTicks) + " scrolls\n"), std::string::npos)
        << program_->err();
    const Lines expected = wheel_lines(c.notches * kTicks, c.at);
    EXPECT_EQ(target.input_once(expected.size()), expected);
    close_tavrin();
    EXPECT_EQ(close_target(target), "none");
  }
}

// "Record keys too": the user's click on our window, two letters and Enter,
// recorded with F8, then played back with F6: our window gets the same
// messages in the same order, and the settings keep the four steps with the
// waits between them.
TEST_F(X11WineSteps, ARecordingWithItsKeysPlaysBackTheSameMessages) {
  Config settings;
  settings.record_keys = true;
  settings.repeat = tavrin::RepeatMode::Times;
  settings.repeat_times = 4;
  start_tavrin(settings);
  if (HasFatalFailure()) return;
  StepTarget target;
  start_target(target, "Step target", kTargetLeft, kTargetTop, kTargetSize);
  if (HasFatalFailure()) return;
  focus(target, kTargetMiddle);

  constexpr auto kGap = 400ms;
  const Point click_in{90, 110};
  const Point click_at{kTargetLeft + click_in.x, kTargetTop + click_in.y};
  target.mark_now();
  x_->tap_key(XK_F8);
  ASSERT_TRUE(program_->wait_for_stderr("status: Recording", 5s)) << program_->err();
  std::this_thread::sleep_for(kGap);
  click_screen(display(), click_at.x, click_at.y);
  for (const KeySym key : {XK_b, XK_c, XK_Return}) {
    std::this_thread::sleep_for(kGap);
    x_->tap_key(key);
  }
  std::this_thread::sleep_for(kGap);
  std::size_t from = status_mark();
  x_->tap_key(XK_F8);
  const std::optional<std::uint64_t> recorded = count_in_status("Recorded ", from, 5s);
  ASSERT_TRUE(recorded) << program_->err();
  EXPECT_EQ(*recorded, 4U) << program_->err();
  const Lines typed = joined({click_lines(click_in), key_lines(0x42, 0x62), key_lines(0x43, 0x63),
                              key_lines(0x0D, 0x0D)});
  ASSERT_EQ(target.input_once(typed.size(), 2s), typed) << "the user's own input did not arrive as sent";

  target.mark_now();
  from = status_mark();
  x_->tap_key(XK_F6);
  const std::optional<std::uint64_t> finished = count_in_status("Finished — ", from);
  ASSERT_TRUE(finished) << program_->err();
  EXPECT_EQ(*finished, 4U);
  EXPECT_NE(program_->err().find("Finished — 4 actions\n", from), std::string::npos) << program_->err();
  EXPECT_EQ(target.input_once(typed.size()), typed);

  close_tavrin();
  EXPECT_EQ(close_target(target), "none");
  const std::optional<Config> saved = tavrin::config_from_json(read_file(config_dir_ / "config.json"));
  ASSERT_TRUE(saved) << read_file(config_dir_ / "config.json");
  ASSERT_EQ(saved->steps.size(), 4U) << read_file(config_dir_ / "config.json");
  EXPECT_EQ(saved->target, tavrin::Target::Sequence);
  EXPECT_EQ(saved->steps[0].action, Action::Mouse);
  EXPECT_EQ(saved->steps[0].x, click_at.x);
  EXPECT_EQ(saved->steps[0].y, click_at.y);
  const char* keys[] = {"B", "C", "Enter"};
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(saved->steps[i].action, Action::Key) << i;
    EXPECT_EQ(saved->steps[i].key, keys[i - 1]) << i;
    EXPECT_EQ(saved->steps[i].hold_ms, 0U) << "a 60 ms tap is an ordinary press";
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // The test's gap (400 ms, and the 60 ms of a tap); the watcher polls every 8 ms.
    EXPECT_GE(saved->steps[i].delay_ms, 300U) << i;
    EXPECT_LE(saved->steps[i].delay_ms, 3000U) << i;
  }
  EXPECT_EQ(saved->steps[3].delay_ms, 0U) << "the last step waits the main interval";
}

// Send to: the same kind of sequence into a step target in the background,
// covered by another one that has the focus: the click at its point of the
// client area, the key with its character (see in_typing_order) and each
// notch of the wheel as a posted WM_MOUSEWHEEL of -120 at the step's point on
// the screen, in the sequence's order; the pointer stays where the user left
// it, and the window in front gets nothing and keeps the focus.
TEST_F(X11WineSteps, AMixedSequenceReachesTheWindowBehind) {
  constexpr int kBehindLeft = 640;
  constexpr int kBehindTop = 300;
  constexpr Point kRest{1060, 720};  // on the cover, off the window behind
  const std::string behind_title = "Steps behind";
  StepTarget behind;
  warp(kRest);  // a window that opens under the pointer gets a move from it
  start_target(behind, behind_title, kBehindLeft, kBehindTop, 300);
  if (HasFatalFailure()) return;

  Config settings;
  settings.ms = 150;
  settings.target = tavrin::Target::Sequence;
  const Point scroll_at{200, 150};  // client coordinates
  settings.steps = {click_step({50, 60}), key_step("K"), scroll_step(scroll_at, -3)};
  settings.repeat = tavrin::RepeatMode::Times;
  settings.repeat_times = 6;
  settings.window = tavrin::ChosenWindow{behind_title, "TavrinStepTarget", "win32_step_target.exe"};
  start_tavrin(settings);
  if (HasFatalFailure()) return;
  StepTarget cover;
  start_target(cover, "Step target", 620, 280, 460);
  if (HasFatalFailure()) return;
  focus(cover, kRest);
  behind.mark_now();
  cover.mark_now();

  x_->tap_key(XK_F6);
  const std::optional<std::uint64_t> finished = count_in_status("Finished — ");
  ASSERT_TRUE(finished) << program_->err();
  EXPECT_NE(program_->err().find("Finished — 6 actions\n"), std::string::npos) << program_->err();
  const std::vector<Lines> per_step = {
      click_lines({50, 60}), key_lines(0x4B, 0x6B),
      wheel_lines(-3, {kBehindLeft + scroll_at.x, kBehindTop + scroll_at.y})};
  const Lines expected = first_steps(per_step, 6);
  EXPECT_EQ(in_typing_order(behind.input_once(expected.size())), expected);

  const Point now = pointer();
  EXPECT_EQ(now.x, kRest.x) << "the pointer moved";
  EXPECT_EQ(now.y, kRest.y) << "the pointer moved";
  EXPECT_EQ(cover.input(), Lines{}) << "the window in front got input";
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display(), &focused, &revert);
  EXPECT_EQ(focused, cover.window) << "the focus moved to 0x" << std::hex << focused;

  close_tavrin();
  EXPECT_EQ(close_target(cover), "none");
  EXPECT_EQ(close_target(behind), "none");
}

}  // namespace
