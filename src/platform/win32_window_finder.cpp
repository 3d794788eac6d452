// Windows of other programs, found with the window manager's own calls, and
// input posted into their message queues: nothing goes through the system's
// input stream, so the real pointer, the focus and the window in front stay
// as the user has them.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_handle.h"
#include "platform/win32_key_codes.h"
#include "platform/win32_utf8.h"
#include "platform/window_finder.h"

namespace tavrin::platform {

namespace {

HWND to_hwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowHandle to_handle(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)); }

// For a window of another process the system reads the text it keeps itself;
// for one of this process it sends WM_GETTEXT, and waits for its thread.
std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND window) {
  std::array<wchar_t, 257> name{};  // class names are at most 256 characters
  return {name.data(), static_cast<std::size_t>(GetClassNameW(window, name.data(), static_cast<int>(name.size())))};
}

DWORD process_of(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

// The file name of the process's executable; empty when the process keeps it
// from us (a protected one).
std::wstring program_of(DWORD process) {
  const OwnedHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  if (!handle.valid()) return {};
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    auto size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(handle.get(), 0, path.data(), &size)) {
      const std::wstring_view full(path.data(), size);
      const std::size_t slash = full.find_last_of(L"\\/");
      return std::wstring(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// File names on Windows do not tell case: the same program may be started
// as "Notepad.exe" one day and "notepad.exe" the next.
bool same_file_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// Whether `window` is `top` itself or one of its descendants.
bool within(HWND top, HWND window) { return window == top || IsChild(top, window) != 0; }

// Message bits of the buttons held (wParam of mouse messages).
WPARAM button_bit(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return MK_LBUTTON;
    case PointerButton::Right: return MK_RBUTTON;
    case PointerButton::Middle: return MK_MBUTTON;
  }
  return MK_LBUTTON;
}

struct ButtonMessages {
  UINT down;
  UINT up;
  UINT double_click;
};

ButtonMessages button_messages(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    case PointerButton::Right: return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    case PointerButton::Middle: return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
  }
  return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
}

LPARAM point_lparam(POINT at) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<SHORT>(at.x)), static_cast<WORD>(static_cast<SHORT>(at.y))));
}

// lParam of WM_KEYDOWN, WM_KEYUP and WM_CHAR as the system makes them from a
// keyboard: repeat count 1 (bits 0-15), scan code (16-23), extended key (24);
// on the way up the key was down before (30) and is being released (31).
LPARAM key_lparam(const KeyCode& key, bool up) {
  std::uint32_t bits = 1u | (std::uint32_t{key.scan} & 0xFFu) << 16;
  if (key.extended) bits |= 1u << 24;
  if (up) bits |= 1u << 30 | 1u << 31;
  return static_cast<LPARAM>(bits);
}

// The topmost child of `parent` under `at` (in the parent's client
// coordinates) that is visible, enabled and not transparent to the mouse, as
// ChildWindowFromPointEx(CWP_SKIPINVISIBLE | CWP_SKIPDISABLED |
// CWP_SKIPTRANSPARENT) finds it; but that one gives up on a minimised window,
// whose client area has no size while its children keep their places.
HWND child_at(HWND parent, POINT at) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE));
    if ((style & WS_VISIBLE) == 0 || (style & WS_DISABLED) != 0 || (ex_style & WS_EX_TRANSPARENT) != 0) continue;
    RECT rect{};
    if (!GetWindowRect(child, &rect)) continue;
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    if (PtInRect(&rect, at)) return child;
  }
  return nullptr;
}

// Where a mouse message at `client` (the top-level window's client
// coordinates) goes: the deepest child there, and the point in its own client
// coordinates.
struct MouseTarget {
  HWND window;
  POINT at;
};

MouseTarget mouse_target(HWND top, ScreenPoint client) {
  MouseTarget target{top, {client.x, client.y}};
  while (const HWND child = child_at(target.window, target.at)) {
    MapWindowPoints(target.window, child, &target.at, 1);
    target.window = child;
  }
  return target;
}

bool asks_for_double_clicks(HWND window) { return (GetClassLongPtrW(window, GCL_STYLE) & CS_DBLCLKS) != 0; }

// How a posted character reaches the window: as the key that types it, which
// the window's own TranslateMessage turns into the character, or as the
// character itself (WM_CHAR) where no key types it without Shift. Shift cannot
// be posted: TranslateMessage reads the state of the keys from the receiving
// thread's own keyboard state, which posted messages leave alone; posting a
// key with a WM_CHAR of our own would type the character twice.
struct PostedKeys {
  KeyCode key;       // scan code 0 when no key types it
  bool as_character;  // post WM_CHAR, no key down or up
};

class Win32WindowInput final : public WindowInput {
 public:
  explicit Win32WindowInput(HWND window) : window_(window) {
    if (!IsWindow(window_)) {
      fault_ = DeliveryFault::WindowGone;
      return;
    }
    thread_ = GetWindowThreadProcessId(window_, nullptr);
    static_cast<void>(client_origin());
    static_cast<void>(focus_now());  // the window may be in front now, and say where its focus is
  }

  DeliveryFault fault() override { return fault_; }

  std::optional<ClientArea> client_area() override {
    if (!usable()) return std::nullopt;
    RECT client{};
    if (!client_origin() || !GetClientRect(window_, &client)) return std::nullopt;
    return ClientArea{last_area_.origin, client.right - client.left, client.bottom - client.top};
  }

  std::optional<ScreenPoint> pointer_position() override {
    if (!usable()) return std::nullopt;
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    const std::optional<ClientArea> area = client_origin();
    if (!area) return std::nullopt;
    return area->to_client({point.x, point.y});
  }

  // From where the window's client area was last seen, once it is gone.
  ScreenPoint primary_origin() override {
    static_cast<void>(client_origin());
    return last_area_.to_client({0, 0});
  }

  bool move_to(ScreenPoint point) override {
    if (!usable()) return false;
    pointer_ = point;
    // A drag: the window sees the pointer move with the buttons down, at the
    // window that took the press (or its capture).
    if (held_buttons_ == 0) return true;
    const MouseTarget target = release_target();
    return post(target.window, WM_MOUSEMOVE, held_buttons_, point_lparam(target.at));
  }

  bool mouse_button(PointerButton button, Direction direction) override {
    if (!usable()) return false;
    if (direction != Direction::Release && !press(button)) return false;
    if (direction != Direction::Press && !release(button)) return false;
    return true;
  }

  // To the control that a click at the pointer would reach. WM_MOUSEWHEEL
  // carries the point on the screen, not in the window, and in wParam the
  // signed delta above the buttons held.
  bool wheel(std::int32_t notches) override {
    if (!usable()) return false;
    if (notches == 0) return true;
    POINT on_screen{pointer_.x, pointer_.y};
    if (!ClientToScreen(window_, &on_screen)) {
      static_cast<void>(usable());
      return false;
    }
    const HWND target = mouse_target(window_, pointer_).window;
    const auto delta = static_cast<WORD>(static_cast<SHORT>(notches < 0 ? -WHEEL_DELTA : WHEEL_DELTA));
    const WPARAM wparam = MAKEWPARAM(static_cast<WORD>(held_buttons_), delta);
    const LPARAM lparam = point_lparam(on_screen);
    for (std::int64_t i = 0; i < std::abs(std::int64_t{notches}); ++i) {
      if (!post(target, WM_MOUSEWHEEL, wparam, lparam)) return false;
    }
    return true;
  }

  bool key(KeyStroke stroke, Direction direction) override {
    if (!usable()) return false;
    // The release of a held stroke goes where its press went, as those keys.
    HWND target = nullptr;
    PostedKeys keys{};
    if (direction == Direction::Release && held_key_ && held_key_->stroke == stroke) {
      target = held_key_->target;
      keys = held_key_->keys;
      held_key_.reset();
    } else {
      target = key_target();
      keys = keys_for(stroke);
    }
    if (direction == Direction::Press) held_key_ = HeldKey{stroke, target, keys};

    if (keys.as_character) {
      // The character is typed when its key goes down; its release posts nothing.
      if (direction == Direction::Release) return true;
      return post_character(target, stroke.ch, key_lparam(keys.key, false));
    }
    if (direction != Direction::Release && !post(target, WM_KEYDOWN, keys.key.vk, key_lparam(keys.key, false))) {
      return false;
    }
    if (direction != Direction::Press && !post(target, WM_KEYUP, keys.key.vk, key_lparam(keys.key, true))) {
      return false;
    }
    return true;
  }

 private:
  // False, with the fault set, once the window is gone or input was refused.
  bool usable() {
    if (fault_ == DeliveryFault::None && !IsWindow(window_)) fault_ = DeliveryFault::WindowGone;
    return fault_ == DeliveryFault::None;
  }

  bool post(HWND target, UINT message, WPARAM wparam, LPARAM lparam) {
    if (PostMessageW(target, message, wparam, lparam)) return true;
    // The system refuses messages into a program with higher rights (UIPI).
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      fault_ = DeliveryFault::Refused;
    } else {
      // A child that went away leaves the window usable; a full queue too.
      static_cast<void>(usable());
    }
    return false;
  }

  std::optional<ClientArea> client_origin() {
    POINT origin{};
    if (!ClientToScreen(window_, &origin)) return std::nullopt;
    last_area_.origin = {origin.x, origin.y};
    return last_area_;
  }

  bool press(PointerButton button) {
    const MouseTarget target = mouse_target(window_, pointer_);
    if (!post(target.window, WM_MOUSEMOVE, held_buttons_, point_lparam(target.at))) return false;
    held_buttons_ |= button_bit(button);
    pressed_into_ = target.window;
    const ButtonMessages messages = button_messages(button);
    const bool second = second_press(button, target.window);
    const UINT message = second && asks_for_double_clicks(target.window) ? messages.double_click : messages.down;
    return post(target.window, message, held_buttons_, point_lparam(target.at));
  }

  bool release(PointerButton button) {
    const MouseTarget target = release_target();
    held_buttons_ &= ~button_bit(button);
    if (held_buttons_ == 0) pressed_into_ = nullptr;
    return post(target.window, button_messages(button).up, held_buttons_, point_lparam(target.at));
  }

  // While buttons are down, the window with the mouse capture of the window's
  // thread takes the pointer's messages, else the one that took the press;
  // otherwise the one under the pointer.
  MouseTarget release_target() {
    HWND to = nullptr;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread_, &info) && info.hwndCapture != nullptr && within(window_, info.hwndCapture)) {
      to = info.hwndCapture;
    } else if (pressed_into_ != nullptr && IsWindow(pressed_into_)) {
      to = pressed_into_;
    }
    if (to == nullptr) return mouse_target(window_, pointer_);
    MouseTarget target{to, {pointer_.x, pointer_.y}};
    MapWindowPoints(window_, to, &target.at, 1);
    return target;
  }

  // Whether this press is the second of a double click, as the system tells
  // it: the same button into the same window within the double-click time and
  // rectangle of the press before, which was not itself the second. A third
  // press is a first one again; programs that count triple clicks time it
  // themselves.
  bool second_press(PointerButton button, HWND target) {
    const DWORD now = GetTickCount();
    const bool second = last_press_ && !last_press_->second && last_press_->button == button &&
                        last_press_->target == target && now - last_press_->time <= GetDoubleClickTime() &&
                        std::abs(std::int64_t{pointer_.x} - last_press_->at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                        std::abs(std::int64_t{pointer_.y} - last_press_->at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    last_press_ = LastPress{button, target, pointer_, now, second};
    return second;
  }

  // The keys that type a stroke in the layout of the window's thread, the one
  // its TranslateMessage reads them with.
  PostedKeys keys_for(KeyStroke stroke) const {
    const HKL layout = GetKeyboardLayout(thread_);
    if (stroke.is_named) {
      const VirtualKey vk = named_virtual_key(stroke.named_key);
      return {scan_code_of(vk.code, vk.extended, layout), false};
    }
    const std::optional<CharacterKey> found = character_key(stroke.ch, layout);
    if (!found) return {KeyCode{0, 0, false}, true};
    return {scan_code_of(found->vk, false, layout), found->shift};
  }

  // A character outside the 16 bits of UTF-16 goes as its two surrogates,
  // each a WM_CHAR, as the system sends it.
  bool post_character(HWND target, char32_t c, LPARAM lparam) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x10000) return post(target, WM_CHAR, c, lparam);
    c -= 0x10000;
    return post(target, WM_CHAR, 0xD800 + (c >> 10), lparam) && post(target, WM_CHAR, 0xDC00 + (c & 0x3FF), lparam);
  }

  // The focus of the window's thread, when it lies in the window.
  HWND focus_now() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread_, &info) || info.hwndFocus == nullptr || !within(window_, info.hwndFocus)) {
      return nullptr;
    }
    last_focus_ = info.hwndFocus;
    return info.hwndFocus;
  }

  // Where keys go. Windows keeps a focus window for every thread, in front or
  // not, and GetGUIThreadInfo reports it; wine drops a thread's focus when its
  // window goes behind another, and a minimised window may have none. Then
  // keys go to the focus last seen in the window, else to the one control of
  // the window that takes typed characters (an edit box), else to the window.
  HWND key_target() {
    if (const HWND focus = focus_now()) return focus;
    if (last_focus_ != nullptr && IsWindow(last_focus_) && within(window_, last_focus_)) return last_focus_;
    if (const HWND typed_into = single_text_control()) return typed_into;
    return window_;
  }

  // The one visible, enabled control of the window that wants typed
  // characters (WM_GETDLGCODE says DLGC_WANTCHARS); nothing when there are
  // none or several. Asked once, with a short wait for each control, as a
  // program that hangs must not hold the run.
  HWND single_text_control() {
    if (text_control_ != nullptr && !IsWindow(text_control_)) {
      text_control_ = nullptr;
      text_control_sought_ = false;
    }
    if (text_control_sought_) return text_control_;
    text_control_sought_ = true;
    struct Search {
      HWND found = nullptr;
      int count = 0;
    } search;
    EnumChildWindows(
        window_,
        [](HWND child, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          if (!IsWindowVisible(child) || !IsWindowEnabled(child)) return TRUE;
          DWORD_PTR code = 0;
          if (SendMessageTimeoutW(child, WM_GETDLGCODE, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 100, &code) != 0 &&
              (code & DLGC_WANTCHARS) != 0) {
            s.found = child;
            ++s.count;
          }
          return s.count < 2;
        },
        reinterpret_cast<LPARAM>(&search));
    text_control_ = search.count == 1 ? search.found : nullptr;
    return text_control_;
  }

  struct LastPress {
    PointerButton button;
    HWND target;
    ScreenPoint at;  // client coordinates of the window
    DWORD time;      // GetTickCount, as the system stamps messages
    bool second;
  };

  struct HeldKey {
    KeyStroke stroke;
    HWND target;
    PostedKeys keys;
  };

  HWND window_;
  DWORD thread_ = 0;
  DeliveryFault fault_ = DeliveryFault::None;
  ClientArea last_area_;
  ScreenPoint pointer_;   // this input's own pointer, in client coordinates
  WPARAM held_buttons_ = 0;
  HWND pressed_into_ = nullptr;
  std::optional<LastPress> last_press_;
  std::optional<HeldKey> held_key_;
  HWND last_focus_ = nullptr;
  HWND text_control_ = nullptr;
  bool text_control_sought_ = false;
};

class Win32WindowFinder final : public WindowFinder {
 public:
  WindowAtPoint top_level_at(ScreenPoint point) override {
    const HWND hit = WindowFromPoint({point.x, point.y});
    if (hit == nullptr) return {};
    HWND top = GetAncestor(hit, GA_ROOT);
    if (top == nullptr) top = hit;
    if (top == GetDesktopWindow()) return {};
    const std::wstring name = class_of(top);
    if (name == L"Progman" || name == L"WorkerW") return {kNoWindow, WindowRefusal::Desktop};
    if (name == L"Shell_TrayWnd" || name == L"Shell_SecondaryTrayWnd") return {kNoWindow, WindowRefusal::Taskbar};
    if (process_of(top) == GetCurrentProcessId()) return {kNoWindow, WindowRefusal::OwnWindow};
    return {to_handle(top), WindowRefusal::None};
  }

  std::optional<WindowIdentity> identify(WindowHandle window) override {
    const HWND hwnd = to_hwnd(window);
    if (!IsWindow(hwnd)) return std::nullopt;
    WindowIdentity identity{to_utf8(window_text(hwnd)), to_utf8(class_of(hwnd)), to_utf8(program_of(process_of(hwnd)))};
    // The text may have been read from a window that went away meanwhile.
    if (!IsWindow(hwnd)) return std::nullopt;
    return identity;
  }

  // Windows of this process are passed over: a run never sends to them, and
  // reading their text would wait for the thread that draws them.
  std::optional<WindowHandle> find(const WindowIdentity& identity) override {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    const std::wstring wanted_class = to_wide(identity.class_name);
    const std::wstring wanted_program = to_wide(identity.program);
    std::vector<WindowCandidate> same_kind;
    for (const HWND window : all) {
      if (!IsWindowVisible(window) || class_of(window) != wanted_class) continue;
      const DWORD process = process_of(window);
      if (process == GetCurrentProcessId() || !same_file_name(program_of(process), wanted_program)) continue;
      same_kind.push_back({to_handle(window), to_utf8(window_text(window))});
    }
    return choose_window(same_kind, identity.title);
  }

  std::optional<ClientArea> client_area(WindowHandle window) override {
    const HWND hwnd = to_hwnd(window);
    if (!IsWindow(hwnd)) return std::nullopt;
    POINT origin{};
    RECT client{};
    if (!ClientToScreen(hwnd, &origin) || !GetClientRect(hwnd, &client)) return std::nullopt;
    return ClientArea{{origin.x, origin.y}, client.right - client.left, client.bottom - client.top};
  }

  std::unique_ptr<WindowInput> input_for(WindowHandle window) override {
    return std::make_unique<Win32WindowInput>(to_hwnd(window));
  }

};

}  // namespace

std::unique_ptr<WindowFinder> make_window_finder() { return std::make_unique<Win32WindowFinder>(); }

}  // namespace tavrin::platform
