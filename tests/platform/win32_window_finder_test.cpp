// The Win32 window finder against windows of another program
// (tests/ui/win32_send_target.cpp), which reports every mouse and keyboard
// message that its message loop takes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32_handle.h"
#include "platform/window_finder.h"
#include "test_support.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

#ifdef TAVRIN_SEND_TARGET

WindowHandle to_handle(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)); }

const std::string kClass = "TavrinSendTarget";
const std::string kProgram = "win32_send_target.exe";

// Runs this thread's own windows while a test waits.
void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(2);
  } while (std::chrono::steady_clock::now() < until);
}

// The pointer where no window of the tests is, so that the real pointer sends
// the targets nothing.
void park_pointer() { SetCursorPos(1275, 1019); }

// The target program beside the test's folder, with its standard output read
// line by line on a thread of its own.
class Target {
 public:
  Target(ScreenPoint at, const std::wstring& title, const std::wstring& class_name = L"") {
    park_pointer();
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    path.resize(path.find_last_of(L'\\') + 1);
    for (const char c : std::string(TAVRIN_SEND_TARGET)) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    std::wstring command = L"\"" + path + L"\" " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) +
                           L" \"" + title + L"\" " + class_name;

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return;
    output_ = OwnedHandle(read_end);
    const OwnedHandle child_end(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
      return;
    }
    process_ = OwnedHandle(started.hProcess);
    const OwnedHandle thread(started.hThread);
    reader_ = std::thread([this] { read(); });

    const std::optional<std::string> ready = next_starting("ready ", 0);
    if (!ready) return;
    std::istringstream fields(ready->substr(6));
    std::uintptr_t hwnd = 0;
    fields >> hwnd >> area_.origin.x >> area_.origin.y >> area_.width >> area_.height;
    window_ = reinterpret_cast<HWND>(hwnd);
  }

  ~Target() {
    if (process_.valid()) {
      if (IsWindow(window_)) static_cast<void>(close());
      if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
    }
    if (reader_.joinable()) reader_.join();
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  bool ready() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  WindowHandle handle() const { return to_handle(window_); }
  const ClientArea& area() const { return area_; }
  // A point given in the target's client coordinates, on the screen.
  ScreenPoint screen(ScreenPoint client) const { return {area_.origin.x + client.x, area_.origin.y + client.y}; }

  // Where the lines that come from now on start.
  std::size_t mark() {
    const std::lock_guard lock(mutex_);
    return lines_.size();
  }

  // The lines after `from` once `count` of those that pass `keep` arrived, and
  // a little longer, so that a line that came once too often is seen.
  template <typename Keep>
  Lines lines_after(std::size_t from, std::size_t count, Keep keep) {
    const auto kept = [&] {
      const std::lock_guard lock(mutex_);
      Lines out;
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (keep(lines_[i])) out.push_back(lines_[i]);
      }
      return out;
    };
    const auto deadline = std::chrono::steady_clock::now() + kPollTimeout;
    while (kept().size() < count && std::chrono::steady_clock::now() < deadline) pump_for(5ms);
    pump_for(150ms);
    return kept();
  }

  // Closes the window as its close button does; the edit box's text then.
  std::optional<std::string> close() {
    const std::size_t from = mark();
    if (!PostMessageW(window_, WM_CLOSE, 0, 0)) return std::nullopt;
    std::optional<std::string> closed = next_starting("closed ", from);
    WaitForSingleObject(process_.get(), 10000);
    if (!closed) return std::nullopt;
    return closed->substr(7);
  }

 private:
  void read() {
    std::string pending;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(output_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      pending.append(buffer, got);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
      }
      arrived_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  std::optional<std::string> next_starting(const std::string& prefix, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    arrived_.wait_for(lock, kPollTimeout, [&] {
      for (std::size_t i = from; i < lines_.size() && !found; ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) found = lines_[i];
      }
      return found.has_value() || ended_;
    });
    return found;
  }

  OwnedHandle process_;
  OwnedHandle output_;
  std::thread reader_;
  HWND window_ = nullptr;
  ClientArea area_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  Lines lines_;
  bool ended_ = false;
};

bool starts(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }
auto starting(const char* prefix) {
  return [prefix](const std::string& line) { return starts(line, prefix); };
}
bool button_line(const std::string& line) { return starts(line, "mouse ") && !starts(line, "mouse move"); }

// A window of this test's own thread, in front with the focus, over the given
// screen rectangle.
class FrontWindow {
 public:
  FrontWindow(ScreenPoint at, int width, int height) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"In front", WS_POPUP | WS_VISIBLE, at.x, at.y, width,
                              height, nullptr, nullptr, window_class.hInstance, nullptr);
    SetForegroundWindow(window_);
    SetFocus(window_);
    pump_for(200ms);
  }
  ~FrontWindow() {
    DestroyWindow(window_);
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
  }
  FrontWindow(const FrontWindow&) = delete;
  FrontWindow& operator=(const FrontWindow&) = delete;

  HWND window() const { return window_; }

 private:
  static constexpr const wchar_t* kClassName = L"TavrinFinderTestFront";
  HWND window_ = nullptr;
};


TEST(Win32WindowFinder, TellsTheWindowUnderAPointAndWhatIdentifiesIt) {
  Target target({60, 60}, L"Zielfenster \u00c4 \u20ac");
  ASSERT_TRUE(target.ready());
  auto finder = make_window_finder();

  // In a child control, the top-level window that holds it.
  const WindowAtPoint at_child = finder->top_level_at(target.screen({30, 40}));
  EXPECT_EQ(at_child.refusal, WindowRefusal::None);
  EXPECT_EQ(at_child.window, target.handle());
  EXPECT_EQ(finder->identify(target.handle()),
            (WindowIdentity{"Zielfenster \xc3\x84 \xe2\x82\xac", kClass, kProgram}));

  // A window of this process over part of it, and the bare screen.
  const FrontWindow front(target.screen({200, 200}), 100, 80);
  EXPECT_EQ(finder->top_level_at(target.screen({250, 240})).refusal, WindowRefusal::OwnWindow);
  EXPECT_EQ(finder->top_level_at(target.screen({150, 150})).window, target.handle()) << "beside it, the target";
  const WindowAtPoint bare = finder->top_level_at({1270, 1010});
  EXPECT_EQ(bare.refusal, WindowRefusal::NoWindow);
  EXPECT_EQ(bare.window, kNoWindow);
}

// The shell's windows, told by their classes: windows of another program that
// registered those classes stand in for them.
TEST(Win32WindowFinder, RefusesTheDesktopAndTheTaskbar) {
  struct Case {
    const wchar_t* class_name;
    ScreenPoint at;
    WindowRefusal refusal;
  };
  const Case cases[] = {{L"Progman", {0, 0}, WindowRefusal::Desktop},
                        {L"WorkerW", {440, 0}, WindowRefusal::Desktop},
                        {L"Shell_TrayWnd", {0, 400}, WindowRefusal::Taskbar},
                        {L"Shell_SecondaryTrayWnd", {440, 400}, WindowRefusal::Taskbar}};
  std::vector<std::unique_ptr<Target>> targets;
  for (const Case& c : cases) targets.push_back(std::make_unique<Target>(c.at, L"Shell", c.class_name));
  auto finder = make_window_finder();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(targets[i]->ready());
    const WindowAtPoint at = finder->top_level_at(targets[i]->screen({300, 200}));
    EXPECT_EQ(at.refusal, cases[i].refusal) << static_cast<int>(i);
    EXPECT_EQ(at.window, kNoWindow) << static_cast<int>(i);
  }
}

TEST(Win32WindowFinder, FindsTheWindowByTitleElseTheOnlyOneOfItsKind) {
  Target alpha({40, 40}, L"Alpha");
  auto beta = std::make_unique<Target>(ScreenPoint{500, 300}, L"Beta");
  ASSERT_TRUE(alpha.ready());
  ASSERT_TRUE(beta->ready());
  auto finder = make_window_finder();

  EXPECT_EQ(finder->find({"Alpha", kClass, kProgram}), std::optional(alpha.handle()));
  EXPECT_EQ(finder->find({"Beta", kClass, kProgram}), std::optional(beta->handle()));
  EXPECT_EQ(finder->find({"Beta", kClass, "WIN32_SEND_TARGET.EXE"}), std::optional(beta->handle()))
      << "file names do not tell case";
  EXPECT_EQ(finder->find({"Gamma", kClass, kProgram}), std::nullopt) << "two of its kind, neither titled so";
  EXPECT_EQ(finder->find({"Alpha", "OtherClass", kProgram}), std::nullopt);
  EXPECT_EQ(finder->find({"Alpha", kClass, "other.exe"}), std::nullopt);

  ASSERT_TRUE(beta->close());
  beta.reset();
  EXPECT_EQ(finder->find({"Gamma", kClass, kProgram}), std::optional(alpha.handle())) << "the only one left";
  // Minimised, it still counts as shown.
  ShowWindow(alpha.window(), SW_SHOWMINNOACTIVE);
  EXPECT_EQ(finder->find({"Alpha", kClass, kProgram}), std::optional(alpha.handle()));
}

TEST(Win32WindowFinder, ClientAreaAndPointerAreInClientCoordinates) {
  Target target({123, 77}, L"Area");
  ASSERT_TRUE(target.ready());
  auto finder = make_window_finder();
  const std::optional<ClientArea> area = finder->client_area(target.handle());
  ASSERT_TRUE(area);
  EXPECT_EQ(area->origin, target.area().origin);
  EXPECT_EQ(area->width, 400);
  EXPECT_EQ(area->height, 300);
  EXPECT_GT(area->origin.y, 77) << "below the title bar";

  auto input = finder->input_for(target.handle());
  ASSERT_TRUE(SetCursorPos(area->origin.x + 17, area->origin.y - 5));
  EXPECT_EQ(input->pointer_position(), (ScreenPoint{17, -5}));
  EXPECT_EQ(input->primary_origin(), (ScreenPoint{-area->origin.x, -area->origin.y}));
}

// A target just started at (60, 60), a finder and an input into the target.
class Win32WindowInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(target.ready()); }

  Target target{{60, 60}, L"Sent to"};
  std::unique_ptr<WindowFinder> finder = make_window_finder();
  std::unique_ptr<WindowInput> input = finder->input_for(target.handle());
};

TEST_F(Win32WindowInput, ClicksReachTheDeepestChildWithTheButtonsOfARealClick) {
  struct Case {
    PointerButton button;
    ScreenPoint at;
    Lines lines;
  };
  const Case cases[] = {
      {PointerButton::Left, {30, 40},
       {"mouse move child 10 20 0x0", "mouse ldown child 10 20 0x1", "mouse lup child 10 20 0x0"}},
      {PointerButton::Right, {300, 200},
       {"mouse move top 300 200 0x0", "mouse rdown top 300 200 0x2", "mouse rup top 300 200 0x0"}},
      {PointerButton::Middle, {279, 79},
       {"mouse move plain 119 59 0x0", "mouse mdown plain 119 59 0x10", "mouse mup plain 119 59 0x0"}},
  };
  for (const Case& c : cases) {
    const std::size_t from = target.mark();
    ASSERT_TRUE(input->move_to(c.at));
    ASSERT_TRUE(input->mouse_button(c.button, Direction::Click));
    EXPECT_EQ(target.lines_after(from, c.lines.size(), starting("mouse ")), c.lines);
  }

  // A button held while another is clicked, and moves while it is held.
  const std::size_t from = target.mark();
  ASSERT_TRUE(input->move_to({30, 40}));
  ASSERT_TRUE(input->mouse_button(PointerButton::Left, Direction::Press));
  ASSERT_TRUE(input->mouse_button(PointerButton::Right, Direction::Click));
  ASSERT_TRUE(input->move_to({50, 45}));
  ASSERT_TRUE(input->mouse_button(PointerButton::Left, Direction::Release));
  const Lines held = {"mouse move child 10 20 0x0", "mouse ldown child 10 20 0x1",
                      "mouse move child 10 20 0x1", "mouse rdown child 10 20 0x3",
                      "mouse rup child 10 20 0x1",  "mouse move child 30 25 0x1",
                      "mouse lup child 30 25 0x0"};
  EXPECT_EQ(target.lines_after(from, held.size(), starting("mouse ")), held);
  EXPECT_EQ(input->fault(), DeliveryFault::None);
}

// One WM_MOUSEWHEEL per notch, to the control that a click there reaches,
// with the point on the screen and the buttons held.
TEST_F(Win32WindowInput, WheelNotchesReachTheControlAClickThereReaches) {
  const auto wheel_line = [&](const char* window, int delta, ScreenPoint at, const char* keys) {
    const ScreenPoint on_screen = target.screen(at);
    return std::string("wheel ") + window + " " + std::to_string(delta) + " " + std::to_string(on_screen.x) + " " +
           std::to_string(on_screen.y) + " " + keys;
  };
  struct Case {
    std::int32_t notches;
    ScreenPoint at;
    const char* window;
  };
  const Case cases[] = {{3, {30, 40}, "child"}, {-2, {300, 200}, "top"}, {1, {200, 40}, "plain"}, {0, {30, 40}, ""}};
  for (const Case& c : cases) {
    const std::size_t from = target.mark();
    ASSERT_TRUE(input->move_to(c.at));
    ASSERT_TRUE(input->wheel(c.notches));
    const Lines expected(static_cast<std::size_t>(std::abs(c.notches)),
                         wheel_line(c.window, c.notches < 0 ? -WHEEL_DELTA : WHEEL_DELTA, c.at, "0x0"));
    EXPECT_EQ(target.lines_after(from, expected.size(), starting("wheel ")), expected) << c.notches << " notches";
  }

  const std::size_t from = target.mark();
  ASSERT_TRUE(input->mouse_button(PointerButton::Left, Direction::Press));
  ASSERT_TRUE(input->wheel(-1));
  ASSERT_TRUE(input->mouse_button(PointerButton::Left, Direction::Release));
  EXPECT_EQ(target.lines_after(from, 1, starting("wheel ")), (Lines{wheel_line("child", -WHEEL_DELTA, {30, 40}, "0x1")}))
      << "with the left button held";
  EXPECT_EQ(input->fault(), DeliveryFault::None);
}

TEST_F(Win32WindowInput, ASecondClickIsADoubleClickWhereTheWindowAsksForIt) {
  // Each series from an input of its own, whose last click is forgotten.
  const auto clicks = [&](std::vector<ScreenPoint> points, std::chrono::milliseconds apart) {
    auto fresh = finder->input_for(target.handle());
    const std::size_t from = target.mark();
    for (const ScreenPoint at : points) {
      if (!fresh->move_to(at) || !fresh->mouse_button(PointerButton::Left, Direction::Click)) return Lines{};
      pump_for(apart);
    }
    const Lines seen = target.lines_after(from, points.size() * 2, button_line);
    Lines downs;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(downs),
                 [](const std::string& line) { return !starts(line, "mouse lup"); });
    return downs;
  };
  // The third is a first again, as the system makes them.
  EXPECT_EQ(clicks({{30, 40}, {30, 40}, {30, 40}}, 0ms),
            (Lines{"mouse ldown child 10 20 0x1", "mouse ldbl child 10 20 0x1", "mouse ldown child 10 20 0x1"}));
  EXPECT_EQ(clicks({{200, 40}, {200, 40}}, 0ms),
            (Lines{"mouse ldown plain 40 20 0x1", "mouse ldown plain 40 20 0x1"}))
      << "a class without CS_DBLCLKS";
  const int beyond = GetSystemMetrics(SM_CXDOUBLECLK) / 2 + 1;
  EXPECT_EQ(clicks({{30, 40}, {30 + beyond, 40}}, 0ms),
            (Lines{"mouse ldown child 10 20 0x1", "mouse ldown child " + std::to_string(10 + beyond) + " 20 0x1"}))
      << "too far apart";
  const auto late = std::chrono::milliseconds(GetDoubleClickTime() + 100);
  EXPECT_EQ(clicks({{300, 200}, {300, 200}}, late),
            (Lines{"mouse ldown top 300 200 0x1", "mouse ldown top 300 200 0x1"}))
      << "too late";
}

// What a keyboard puts in lParam (US layout, wine's on the X server): repeat
// count 1, the scan code in bits 16-23, the extended bit 24, and on the way
// up bits 30 and 31. The window's TranslateMessage makes the character.
TEST_F(Win32WindowInput, KeysCarryTheBitsOfARealKeyboard) {
  struct Case {
    const char* what;
    KeyStroke stroke;
    Lines keys;
    Lines chars;
  };
  const Case cases[] = {
      {"e", KeyStroke::character(U'e'), {"key down edit 0x45 0x120001", "key up edit 0x45 0xc0120001"},
       {"char edit 0x65"}},
      {"7", KeyStroke::character(U'7'), {"key down edit 0x37 0x80001", "key up edit 0x37 0xc0080001"},
       {"char edit 0x37"}},
      {"space", KeyStroke::named(NamedKey::Space), {"key down edit 0x20 0x390001", "key up edit 0x20 0xc0390001"},
       {"char edit 0x20"}},
      {"Enter", KeyStroke::named(NamedKey::Enter), {"key down edit 0xd 0x1c0001", "key up edit 0xd 0xc01c0001"},
       {"char edit 0xd"}},
      {"Backspace", KeyStroke::named(NamedKey::Backspace),
       {"key down edit 0x8 0xe0001", "key up edit 0x8 0xc00e0001"}, {"char edit 0x8"}},
      {"Up", KeyStroke::named(NamedKey::Up), {"key down edit 0x26 0x1480001", "key up edit 0x26 0xc1480001"}, {}},
      {"Left", KeyStroke::named(NamedKey::Left), {"key down edit 0x25 0x14b0001", "key up edit 0x25 0xc14b0001"},
       {}},
      {"F5", KeyStroke::named(NamedKey::F5), {"key down edit 0x74 0x3f0001", "key up edit 0x74 0xc03f0001"}, {}},
      // Shift cannot be posted: the character itself comes, once.
      {"E", KeyStroke::character(U'E'), {}, {"char edit 0x45"}},
      {"!", KeyStroke::character(U'!'), {}, {"char edit 0x21"}},
      {"\u00e9", KeyStroke::character(U'\u00e9'), {}, {"char edit 0xe9"}},
      {"\U0001F600", KeyStroke::character(U'\U0001F600'), {}, {"char edit 0xd83d", "char edit 0xde00"}},
  };
  for (const Case& c : cases) {
    const std::size_t from = target.mark();
    ASSERT_TRUE(input->key(c.stroke, Direction::Click)) << c.what;
    const Lines seen = target.lines_after(from, c.keys.size() + c.chars.size(), [](const std::string& line) {
      return starts(line, "key ") || starts(line, "char ");
    });
    Lines keys;
    Lines chars;
    for (const std::string& line : seen) (starts(line, "key ") ? keys : chars).push_back(line);
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_EQ(chars, c.chars) << c.what;
  }

  // A held key goes down once and up at its release.
  const std::size_t from = target.mark();
  ASSERT_TRUE(input->key(KeyStroke::named(NamedKey::Right), Direction::Press));
  ASSERT_TRUE(input->key(KeyStroke::named(NamedKey::Right), Direction::Release));
  EXPECT_EQ(target.lines_after(from, 2, starting("key ")),
            (Lines{"key down edit 0x27 0x14d0001", "key up edit 0x27 0xc14d0001"}));
}

// The target covered by a window of another thread that has the focus, then
// minimised: clicks and keys still arrive, once each, and the pointer, the
// window in front and its focus stay as they were.
TEST_F(Win32WindowInput, TypesIntoAWindowBehindAnotherWithoutTakingAnything) {
  const FrontWindow front(target.area().origin, 420, 320);
  ASSERT_EQ(GetForegroundWindow(), front.window());
  ASSERT_EQ(GetFocus(), front.window());
  POINT pointer{};
  ASSERT_TRUE(GetCursorPos(&pointer));

  // A click at `at` (client coordinates), which reaches `clicked`, and then
  // the text typed; the edit box's text after it.
  const auto type = [&](ScreenPoint at, const std::string& clicked, const char32_t* text) {
    auto fresh = finder->input_for(target.handle());
    const std::size_t from = target.mark();
    EXPECT_TRUE(fresh->move_to(at));
    EXPECT_TRUE(fresh->mouse_button(PointerButton::Left, Direction::Click));
    EXPECT_EQ(target.lines_after(from, 2, button_line),
              (Lines{"mouse ldown " + clicked + " 0x1", "mouse lup " + clicked + " 0x0"}));
    std::size_t count = 0;
    for (const char32_t* c = text; *c != 0; ++c, ++count) {
      EXPECT_TRUE(fresh->key(KeyStroke::character(*c), Direction::Click));
    }
    const Lines texts = target.lines_after(from, count, starting("text "));
    return texts.empty() ? std::string() : texts.back().substr(5);
  };
  // The focus as the thread reports it: none under wine, which then needs the
  // edit box found for it.
  EXPECT_EQ(type({30, 40}, "child 10 20", U"eeeee"), "eeeee");
  // A press into the edit box has it take its thread's focus, as a real one
  // does; the window stays behind.
  EXPECT_EQ(type({250, 130}, "edit 230 10", U"E!\u00e9"), "eeeeeE!\xc3\xa9");
  ShowWindow(target.window(), SW_SHOWMINNOACTIVE);
  pump_for(100ms);
  EXPECT_EQ(type({30, 40}, "child 10 20", U"x"), "eeeeeE!\xc3\xa9x") << "minimised";

  EXPECT_EQ(GetForegroundWindow(), front.window());
  EXPECT_EQ(GetFocus(), front.window());
  POINT after{};
  ASSERT_TRUE(GetCursorPos(&after));
  EXPECT_EQ(after.x, pointer.x);
  EXPECT_EQ(after.y, pointer.y);
  EXPECT_EQ(target.close(), std::optional<std::string>("eeeeeE!\xc3\xa9x"));
}

TEST_F(Win32WindowInput, AGoneWindowFailsEveryCall) {
  const WindowHandle gone = target.handle();
  ASSERT_TRUE(input->key(KeyStroke::character(U'a'), Direction::Press));
  ASSERT_TRUE(target.close());

  EXPECT_FALSE(input->key(KeyStroke::character(U'a'), Direction::Release));
  EXPECT_EQ(input->fault(), DeliveryFault::WindowGone);
  EXPECT_FALSE(input->move_to({1, 1}));
  EXPECT_FALSE(input->mouse_button(PointerButton::Left, Direction::Click));
  EXPECT_FALSE(input->wheel(1));
  EXPECT_EQ(input->pointer_position(), std::nullopt);
  EXPECT_EQ(input->fault(), DeliveryFault::WindowGone);

  EXPECT_EQ(finder->identify(gone), std::nullopt);
  EXPECT_EQ(finder->client_area(gone), std::nullopt);
  auto late = finder->input_for(gone);
  EXPECT_FALSE(late->mouse_button(PointerButton::Left, Direction::Click));
  EXPECT_EQ(late->fault(), DeliveryFault::WindowGone);
}

#else

TEST(Win32WindowFinder, NeedsTheTargetProgram) { GTEST_SKIP() << "built without tests/ui (TAVRIN_BUILD_WINDOW)"; }

#endif

}  // namespace
}  // namespace tavrin::platform
