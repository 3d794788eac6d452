#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/input_synthesizer.h"
#include "platform/x11_display.h"
#include "platform/x11_keys.h"
#include "platform/x11_primary_origin.h"

namespace tavrin::platform {

namespace {

class X11InputSynthesizer final : public InputSynthesizer {
 public:
  X11InputSynthesizer() : display_(open_display()) {
    if (!display_) return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor)) {
      display_.reset();
      return;
    }
    // Our synthetic events must not be held back by another client's grab of
    // the server (a screen locker or a drag in progress).
    XTestGrabControl(display_.get(), True);
    xkb_event_ = follow_keyboard_changes(display_.get());
    root_ = DefaultRootWindow(display_.get());
    shift_ = XKeysymToKeycode(display_.get(), XK_Shift_L);
    // The primary output's corner is asked for once, and again only after
    // RandR tells of a change: the fail-safe reads it before every click.
    randr_event_ = follow_output_changes(display_.get(), root_);
  }

  ~X11InputSynthesizer() override {
    if (!display_) return;
    bool changed = false;
    for (std::size_t i = 0; i < spare_count_; ++i) {
      if (spares_[i].keysym == NoSymbol) continue;
      std::array<KeySym, 2> none{NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_.get(), spares_[i].code, 2, none.data(), 1);
      changed = true;
    }
    if (changed) XSync(display_.get(), False);
  }

  // Sends QueryPointer through XCB on Xlib's own connection, so that it stays
  // in order with this connection's moves and clicks, and takes the reply in
  // pointer_position without a round trip of its own.
  void expect_pointer_position() override {
    if (!display_) return;
    drop_expected_pointer();
    xcb_connection_t* connection = XGetXCBConnection(display_.get());
    expected_pointer_ = ExpectedPointer{xcb_query_pointer(connection, root_), Steady::now()};
    xcb_flush(connection);
  }

  std::optional<ScreenPoint> pointer_position() override {
    if (!display_) return std::nullopt;
    if (expected_pointer_ && Steady::now() - expected_pointer_->asked <= kExpectedPointerFresh) {
      const xcb_query_pointer_cookie_t cookie = expected_pointer_->cookie;
      expected_pointer_.reset();
      xcb_query_pointer_reply_t* reply =
          xcb_query_pointer_reply(XGetXCBConnection(display_.get()), cookie, nullptr);
      if (reply != nullptr) {
        // Not on our screen: root_x and root_y mean nothing there (as below).
        const std::optional<ScreenPoint> at =
            reply->same_screen ? std::optional(ScreenPoint{reply->root_x, reply->root_y}) : std::nullopt;
        std::free(reply);
        return at;
      }
      // An error reply: ask again the ordinary way.
    }
    drop_expected_pointer();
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

  ScreenPoint primary_origin() override {
    if (!display_ || randr_event_ < 0) return {};
    read_events();
    if (!primary_origin_) primary_origin_ = query_primary_origin(display_.get(), root_);
    return *primary_origin_;
  }

  bool move_to(ScreenPoint point) override {
    if (!display_) return false;
    drop_expected_pointer();
    // The protocol carries 16-bit coordinates; a point beyond them would wrap
    // to somewhere on the screen instead of stopping at its edge.
    const auto coordinate = [](std::int32_t v) { return std::clamp<std::int32_t>(v, -32768, 32767); };
    const bool sent = XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()),
                                           coordinate(point.x), coordinate(point.y), CurrentTime) != 0;
    return flush() && sent;
  }

  bool mouse_button(PointerButton button, Direction direction) override {
    if (!display_) return false;
    drop_expected_pointer();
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

  bool wheel(std::int32_t notches) override {
    if (!display_) return false;
    if (notches == 0) return true;
    drop_expected_pointer();
    const unsigned int number = x_wheel_button(notches);
    bool sent = true;
    for (std::int64_t i = 0; i < std::abs(std::int64_t{notches}); ++i) {
      sent = XTestFakeButtonEvent(display_.get(), number, True, CurrentTime) != 0 && sent;
      sent = XTestFakeButtonEvent(display_.get(), number, False, CurrentTime) != 0 && sent;
    }
    return flush() && sent;
  }

  bool key(KeyStroke stroke, Direction direction) override {
    if (!display_) return false;
    drop_expected_pointer();
    // The release of a held key goes to the key that went down, even when the
    // keyboard mapping changed meanwhile (a layout switch during a hold):
    // looking the character up again could name another key and leave this
    // one stuck.
    std::optional<ResolvedKey> resolved;
    if (direction == Direction::Release && held_ && held_->stroke == stroke) {
      resolved = held_->key;
      held_.reset();
    } else {
      resolved = resolve(stroke);
    }
    if (!resolved) return false;
    bool sent = true;
    auto send = [&](KeyCode which, bool down) {
      sent = XTestFakeKeyEvent(display_.get(), which, down ? True : False, CurrentTime) != 0 && sent;
    };
    if (direction != Direction::Release) {
      if (resolved->with_shift) send(shift_, true);
      send(resolved->code, true);
    }
    if (direction == Direction::Press) held_ = Held{stroke, *resolved};
    if (direction != Direction::Press) {
      send(resolved->code, false);
      if (resolved->with_shift) send(shift_, false);
    }
    return flush() && sent;
  }

 private:
  using Steady = std::chrono::steady_clock;

  // A pointer question sent by expect_pointer_position, answered or not.
  struct ExpectedPointer {
    xcb_query_pointer_cookie_t cookie;
    Steady::time_point asked;
  };
  // An answer older than this is not the pointer of "now" (the run ended
  // before the tick that would have taken it); it is dropped and asked again.
  static constexpr std::chrono::milliseconds kExpectedPointerFresh{10};

  void drop_expected_pointer() {
    if (!expected_pointer_) return;
    xcb_discard_reply(XGetXCBConnection(display_.get()), expected_pointer_->cookie.sequence);
    expected_pointer_.reset();
  }

  struct ResolvedKey {
    KeyCode code;
    bool with_shift;
  };

  // The last key pressed and not yet released.
  struct Held {
    KeyStroke stroke;
    ResolvedKey key;
  };

  // The keycode that types the stroke in the current mapping, binding a spare
  // keycode to a character that has none; absent when there is no way to send it.
  std::optional<ResolvedKey> resolve(KeyStroke stroke) {
    const KeySym keysym = stroke_keysym(stroke);
    if (keysym == NoSymbol) return std::nullopt;
    read_events();
    KeyCode code = XKeysymToKeycode(display_.get(), keysym);
    if (code == 0 || is_spare(code)) {
      if (stroke.is_named) return std::nullopt;
      code = bind_spare(keysym);
      if (code == 0) return std::nullopt;
    }
    // A character on the second level of its key (an upper-case letter, "!" on
    // a US layout) needs Shift around it. Named keys are always sent bare.
    const bool with_shift = !stroke.is_named && shift_ != 0 && needs_shift(display_.get(), code, keysym);
    return ResolvedKey{code, with_shift};
  }

  bool flush() { return XFlush(display_.get()) != 0; }

  // The only events this connection receives tell of keyboard mapping changes
  // (a layout switch, or our own spare bindings: core MappingNotify, or with
  // XKB its map notification) and of RandR changes to the outputs. Reading
  // them keeps Xlib's keysym lookup and the primary's corner current, and the
  // queue short.
  void read_events() {
    while (XPending(display_.get()) > 0) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      if (!read_keyboard_change(xkb_event_, event) && read_output_change(randr_event_, event)) {
        primary_origin_.reset();
      }
    }
  }

  // Binds keysym to one of the keycodes that have no symbols in the current
  // mapping and returns it; 0 when there is none. A character keeps its
  // keycode while others come and go, and the least recently used binding is
  // the one replaced: a client that reads an event late translates it with the
  // mapping of that moment, so a keycode is not rebound while it may still be
  // in flight.
  KeyCode bind_spare(KeySym keysym) {
    if (!spares_found_) find_spares();
    Spare* chosen = nullptr;
    for (std::size_t i = 0; i < spare_count_; ++i) {
      Spare& spare = spares_[i];
      if (spare.keysym == keysym) {
        chosen = &spare;
        break;
      }
      if (held_ && held_->key.code == spare.code) continue;  // still down
      if (chosen == nullptr || spare.last_used < chosen->last_used) chosen = &spare;
    }
    if (chosen == nullptr) return 0;
    chosen->last_used = ++use_counter_;
    if (chosen->keysym != keysym) {
      std::array<KeySym, 2> syms{keysym, keysym};
      XChangeKeyboardMapping(display_.get(), chosen->code, 2, syms.data(), 1);
      // The server must have the new mapping before the key event arrives.
      XSync(display_.get(), False);
      chosen->keysym = keysym;
    }
    return chosen->code;
  }

  bool is_spare(KeyCode code) const {
    for (std::size_t i = 0; i < spare_count_; ++i) {
      if (spares_[i].code == code) return true;
    }
    return false;
  }

  void find_spares() {
    spares_found_ = true;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_.get(), &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_.get(), static_cast<KeyCode>(min_code),
                                      max_code - min_code + 1, &per_code);
    if (map == nullptr) return;
    // From the top: the highest codes are the least likely to be on a real keyboard.
    for (int code = max_code; code >= min_code && spare_count_ < spares_.size(); --code) {
      bool empty = true;
      for (int i = 0; i < per_code; ++i) {
        if (map[(code - min_code) * per_code + i] != NoSymbol) {
          empty = false;
          break;
        }
      }
      if (empty) spares_[spare_count_++].code = static_cast<KeyCode>(code);
    }
    XFree(map);
  }

  struct Spare {
    KeyCode code = 0;
    KeySym keysym = NoSymbol;
    std::uint64_t last_used = 0;
  };

  DisplayPtr display_;
  Window root_ = 0;
  int xkb_event_ = -1;  // event code of XKB on this connection; -1 without XKB
  int randr_event_ = -1;  // first event code of RandR 1.3 or later; -1 without it
  std::optional<ScreenPoint> primary_origin_;  // absent until asked, and after a change
  KeyCode shift_ = 0;
  std::array<Spare, 8> spares_{};
  std::size_t spare_count_ = 0;
  bool spares_found_ = false;
  std::uint64_t use_counter_ = 0;
  std::optional<Held> held_;
  std::optional<ExpectedPointer> expected_pointer_;
};

}  // namespace

std::unique_ptr<InputSynthesizer> make_input_synthesizer() {
  return std::make_unique<X11InputSynthesizer>();
}

}  // namespace tavrin::platform
