#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <memory>

#include "platform/input_synthesizer.h"

namespace tavrin::platform {

namespace {

KeySym named_keysym(NamedKey key) {
  switch (key) {
    case NamedKey::Space: return XK_space;
    case NamedKey::Enter: return XK_Return;
    case NamedKey::Tab: return XK_Tab;
    case NamedKey::Escape: return XK_Escape;
    case NamedKey::Backspace: return XK_BackSpace;
    case NamedKey::Up: return XK_Up;
    case NamedKey::Down: return XK_Down;
    case NamedKey::Left: return XK_Left;
    case NamedKey::Right: return XK_Right;
    case NamedKey::F1: return XK_F1;
    case NamedKey::F2: return XK_F2;
    case NamedKey::F3: return XK_F3;
    case NamedKey::F4: return XK_F4;
    case NamedKey::F5: return XK_F5;
    case NamedKey::F6: return XK_F6;
    case NamedKey::F7: return XK_F7;
    case NamedKey::F8: return XK_F8;
    case NamedKey::F9: return XK_F9;
    case NamedKey::F10: return XK_F10;
    case NamedKey::F11: return XK_F11;
    case NamedKey::F12: return XK_F12;
  }
  return NoSymbol;
}

// Latin-1 characters are their own keysyms; every other character has the
// Unicode keysym 0x01000000 + code point. Control characters that have a key
// of their own are sent as that key.
KeySym character_keysym(char32_t c) {
  switch (c) {
    case U'\b': return XK_BackSpace;
    case U'\t': return XK_Tab;
    case U'\n':
    case U'\r': return XK_Return;
    case U'\x1b': return XK_Escape;
    case U'\x7f': return XK_Delete;
    default: break;
  }
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000u | static_cast<unsigned long>(c));
}

unsigned int x_button(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return 1;
    case PointerButton::Middle: return 2;
    case PointerButton::Right: return 3;
  }
  return 1;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

class X11InputSynthesizer final : public InputSynthesizer {
 public:
  X11InputSynthesizer() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor)) {
      display_.reset();
      return;
    }
    // Our synthetic events must not be held back by another client's grab of
    // the server (a screen locker or a drag in progress).
    XTestGrabControl(display_.get(), True);
    root_ = DefaultRootWindow(display_.get());
    shift_ = XKeysymToKeycode(display_.get(), XK_Shift_L);
  }

  ~X11InputSynthesizer() override {
    if (display_ && spare_bound_) {
      std::array<KeySym, 2> none{NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_.get(), spare_, 2, none.data(), 1);
      XSync(display_.get(), False);
    }
  }

  std::optional<ScreenPoint> pointer_position() override {
    if (!display_) return std::nullopt;
    Window root_return = 0, child_return = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    // False: the pointer is on another screen of the display, where root_x and
    // root_y mean nothing for ours.
    if (!XQueryPointer(display_.get(), root_, &root_return, &child_return, &root_x, &root_y,
                       &win_x, &win_y, &mask)) {
      return std::nullopt;
    }
    return ScreenPoint{root_x, root_y};
  }

  bool move_to(ScreenPoint point) override {
    if (!display_) return false;
    const bool sent = XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()), point.x,
                                           point.y, CurrentTime) != 0;
    return flush() && sent;
  }

  bool mouse_button(PointerButton button, Direction direction) override {
    if (!display_) return false;
    const unsigned int number = x_button(button);
    bool sent = true;
    if (direction != Direction::Release) {
      sent = XTestFakeButtonEvent(display_.get(), number, True, CurrentTime) != 0 && sent;
    }
    if (direction != Direction::Press) {
      sent = XTestFakeButtonEvent(display_.get(), number, False, CurrentTime) != 0 && sent;
    }
    return flush() && sent;
  }

  bool key(KeyStroke stroke, Direction direction) override {
    if (!display_) return false;
    const KeySym keysym =
        stroke.is_named ? named_keysym(stroke.named_key) : character_keysym(stroke.ch);
    if (keysym == NoSymbol) return false;
    refresh_mapping();
    KeyCode code = XKeysymToKeycode(display_.get(), keysym);
    if (code == 0) {
      if (stroke.is_named) return false;
      code = bind_spare(keysym);
      if (code == 0) return false;
    }
    // A character on the second level of its key (an upper-case letter, "!" on
    // a US layout) needs Shift around it. Named keys are always sent bare.
    const bool with_shift = !stroke.is_named && shift_ != 0 &&
                            XkbKeycodeToKeysym(display_.get(), code, 0, 0) != keysym &&
                            XkbKeycodeToKeysym(display_.get(), code, 0, 1) == keysym;
    bool sent = true;
    auto send = [&](KeyCode which, bool down) {
      sent = XTestFakeKeyEvent(display_.get(), which, down ? True : False, CurrentTime) != 0 && sent;
    };
    if (direction != Direction::Release) {
      if (with_shift) send(shift_, true);
      send(code, true);
    }
    if (direction != Direction::Press) {
      send(code, false);
      if (with_shift) send(shift_, false);
    }
    return flush() && sent;
  }

 private:
  bool flush() { return XFlush(display_.get()) != 0; }

  // The connection selects no events, but every client is sent MappingNotify
  // when the keyboard mapping changes (a layout switch, or our own spare
  // binding). Reading them keeps Xlib's keysym lookup current and the queue short.
  void refresh_mapping() {
    while (XPending(display_.get()) > 0) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
  }

  // Binds keysym to a keycode that has no symbols in the current mapping and
  // returns it; 0 when there is none. The binding stays until the next
  // character that needs it (or until this synthesizer goes), so that the
  // receiving client can still translate an event that it reads late.
  KeyCode bind_spare(KeySym keysym) {
    if (spare_ == 0) spare_ = find_spare();
    if (spare_ == 0) return 0;
    if (spare_bound_ && spare_keysym_ == keysym) return spare_;
    std::array<KeySym, 2> syms{keysym, keysym};
    XChangeKeyboardMapping(display_.get(), spare_, 2, syms.data(), 1);
    // The server must have the new mapping before the key event arrives, and
    // other clients must see the MappingNotify first.
    XSync(display_.get(), False);
    spare_bound_ = true;
    spare_keysym_ = keysym;
    return spare_;
  }

  KeyCode find_spare() {
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_.get(), &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_.get(), static_cast<KeyCode>(min_code),
                                      max_code - min_code + 1, &per_code);
    if (map == nullptr) return 0;
    KeyCode found = 0;
    // From the top: the highest codes are the least likely to be on a real keyboard.
    for (int code = max_code; code >= min_code && found == 0; --code) {
      bool empty = true;
      for (int i = 0; i < per_code; ++i) {
        if (map[(code - min_code) * per_code + i] != NoSymbol) {
          empty = false;
          break;
        }
      }
      if (empty) found = static_cast<KeyCode>(code);
    }
    XFree(map);
    return found;
  }

  std::unique_ptr<Display, DisplayCloser> display_;
  Window root_ = 0;
  KeyCode shift_ = 0;
  KeyCode spare_ = 0;
  bool spare_bound_ = false;
  KeySym spare_keysym_ = NoSymbol;
};

}  // namespace

std::unique_ptr<InputSynthesizer> make_input_synthesizer() {
  return std::make_unique<X11InputSynthesizer>();
}

}  // namespace tavrin::platform
