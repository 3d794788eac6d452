// The X11 synthesizer against a real X server: a window of the test's own
// covers the screen and must receive what the synthesizer sends.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/input_synthesizer.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

class X11Synthesizer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "cannot open the X display";
    // Follow keyboard mapping changes as toolkits do, so that a character bound
    // to a spare keycode reads back as itself.
    int xkb_opcode = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &xkb_opcode, &xkb_event_, &xkb_error, &xkb_major, &xkb_minor)) {
      XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    } else {
      xkb_event_ = -1;
    }
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width_, height_, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    ASSERT_TRUE(next_event(MapNotify).has_value());
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    synthesizer_ = make_input_synthesizer();
  }

  void TearDown() override {
    synthesizer_.reset();
    if (display_ != nullptr) {
      if (window_ != 0) XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
  }

  // The next event of the given type; other events are dropped on the way,
  // except those that update this client's view of the keyboard.
  std::optional<XEvent> next_event(int type, std::chrono::milliseconds timeout = 3s) {
    return next_event_of({type}, timeout);
  }

  // The next event of any of the given types, likewise.
  std::optional<XEvent> next_event_of(std::initializer_list<int> types, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        if (event.type == xkb_event_) {
          auto* any = reinterpret_cast<XkbAnyEvent*>(&event);
          if (any->xkb_type == XkbMapNotify) {
            XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
          }
        }
        for (const int type : types) {
          if (event.type == type) return event;
        }
      }
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0ms) return std::nullopt;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    }
  }

  // The text that this client reads from a key press, with its modifiers.
  static std::string text_of(XKeyEvent& event) {
    char buffer[16] = {};
    KeySym keysym = NoSymbol;
    const int n = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }

  Display* display_ = nullptr;
  int xkb_event_ = -1;
  Window window_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<InputSynthesizer> synthesizer_;
};

TEST_F(X11Synthesizer, MovesThePointerAndReadsItBack) {
  const ScreenPoint points[] = {{123, 456}, {0, 0}, {width_ - 1, height_ - 1}, {640, 1}};
  for (const ScreenPoint p : points) {
    ASSERT_TRUE(synthesizer_->move_to(p));
    XSync(display_, False);
    EXPECT_EQ(synthesizer_->pointer_position(), std::optional(p));
  }
  ASSERT_TRUE(synthesizer_->move_to({300, 200}));
  bool seen = false;
  while (auto event = next_event(MotionNotify, 1s)) {
    if (event->xmotion.x_root == 300 && event->xmotion.y_root == 200) {
      seen = true;
      break;
    }
  }
  EXPECT_TRUE(seen) << "the window saw the motion to (300, 200)";
}

// The engine asks ahead for the pointer just before a wait ends. The answer
// taken must still be the pointer of that moment: a move of ours after the
// question, or a stale question from a run that ended, must not show through.
TEST_F(X11Synthesizer, ExpectedPointerIsThePointerOfTheReading) {
  const auto warp = [&](int x, int y) {  // another program moves the pointer
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  };
  ASSERT_TRUE(synthesizer_->move_to({123, 456}));
  XSync(display_, False);
  synthesizer_->expect_pointer_position();
  EXPECT_EQ(synthesizer_->pointer_position(), std::optional(ScreenPoint{123, 456})) << "asked ahead";

  synthesizer_->expect_pointer_position();
  synthesizer_->expect_pointer_position();
  EXPECT_EQ(synthesizer_->pointer_position(), std::optional(ScreenPoint{123, 456})) << "asked twice";

  synthesizer_->expect_pointer_position();
  ASSERT_TRUE(synthesizer_->move_to({300, 200}));
  EXPECT_EQ(synthesizer_->pointer_position(), std::optional(ScreenPoint{300, 200}))
      << "a move after the question";

  synthesizer_->expect_pointer_position();
  std::this_thread::sleep_for(50ms);
  warp(640, 1);
  EXPECT_EQ(synthesizer_->pointer_position(), std::optional(ScreenPoint{640, 1}))
      << "a question left over from long ago";

  synthesizer_->expect_pointer_position();
  ASSERT_TRUE(synthesizer_->mouse_button(PointerButton::Middle, Direction::Click));
  warp(10, 20);
  EXPECT_EQ(synthesizer_->pointer_position(), std::optional(ScreenPoint{10, 20}))
      << "a click after the question drops its answer";
}

TEST_F(X11Synthesizer, PointsOffTheScreenLandOnItsNearestEdge) {
  struct Case {
    ScreenPoint target;
    ScreenPoint lands;
  };
  const Case cases[] = {
      {{2147483647, -2147483647 - 1}, {width_ - 1, 0}},
      {{-5000, 70000}, {0, height_ - 1}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(synthesizer_->move_to(c.target));
    XSync(display_, False);
    EXPECT_EQ(synthesizer_->pointer_position(), std::optional(c.lands))
        << c.target.x << ", " << c.target.y;
  }
}

TEST_F(X11Synthesizer, ButtonsArriveWithTheirNumbersAndPosition) {
  ASSERT_TRUE(synthesizer_->move_to({200, 150}));
  struct Case {
    PointerButton button;
    unsigned int number;
  };
  for (const Case c : {Case{PointerButton::Left, 1}, Case{PointerButton::Right, 3},
                       Case{PointerButton::Middle, 2}}) {
    SCOPED_TRACE("button " + std::to_string(c.number));
    ASSERT_TRUE(synthesizer_->mouse_button(c.button, Direction::Click));
    auto press = next_event(ButtonPress);
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->xbutton.button, c.number);
    EXPECT_EQ(press->xbutton.x_root, 200);
    EXPECT_EQ(press->xbutton.y_root, 150);
    auto release = next_event(ButtonRelease);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->xbutton.button, c.number);
  }

  // A held button stays down until its release is sent.
  ASSERT_TRUE(synthesizer_->mouse_button(PointerButton::Left, Direction::Press));
  ASSERT_TRUE(next_event(ButtonPress).has_value());
  EXPECT_FALSE(next_event(ButtonRelease, 100ms).has_value());
  ASSERT_TRUE(synthesizer_->mouse_button(PointerButton::Left, Direction::Release));
  auto release = next_event(ButtonRelease);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->xbutton.button, 1u);
}

// Each notch is a click of its button where the pointer is, and nothing more
// arrives: the order of presses and releases tells a click from a hold.
TEST_F(X11Synthesizer, WheelNotchesArriveAsClicksOfButtonsFourAndFive) {
  ASSERT_TRUE(synthesizer_->move_to({321, 123}));
  struct Case {
    std::int32_t notches;
    unsigned int button;
  };
  for (const Case c : {Case{3, Button4}, Case{-2, Button5}, Case{1, Button4}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.notches << " notches");
    ASSERT_TRUE(synthesizer_->wheel(c.notches));
    std::vector<std::string> expected;
    for (std::int32_t i = 0; i < std::abs(c.notches); ++i) {
      expected.push_back("press " + std::to_string(c.button));
      expected.push_back("release " + std::to_string(c.button));
    }
    std::vector<std::string> seen;
    // Until the expected events came, then a little longer for any extra.
    while (const std::optional<XEvent> event = next_event_of({ButtonPress, ButtonRelease},
                                                             seen.size() < expected.size() ? 3000ms : 100ms)) {
      const XButtonEvent& e = event->xbutton;
      seen.push_back((e.type == ButtonPress ? "press " : "release ") + std::to_string(e.button));
      EXPECT_EQ(e.x_root, 321);
      EXPECT_EQ(e.y_root, 123);
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(X11Synthesizer, NamedKeysArriveAsTheirKeysyms) {
  ASSERT_TRUE(synthesizer_->move_to({500, 500}));
  struct Case {
    NamedKey key;
    KeySym keysym;
  };
  const Case cases[] = {{NamedKey::Space, XK_space},   {NamedKey::Enter, XK_Return},
                        {NamedKey::Tab, XK_Tab},       {NamedKey::Escape, XK_Escape},
                        {NamedKey::Backspace, XK_BackSpace}, {NamedKey::Up, XK_Up},
                        {NamedKey::Left, XK_Left},     {NamedKey::F1, XK_F1},
                        {NamedKey::F12, XK_F12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.keysym));
    ASSERT_TRUE(synthesizer_->key(KeyStroke::named(c.key), Direction::Click));
    auto press = next_event(KeyPress);
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(XLookupKeysym(&press->xkey, 0), c.keysym);
    auto release = next_event(KeyRelease);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(XLookupKeysym(&release->xkey, 0), c.keysym);
  }
}

TEST_F(X11Synthesizer, CharactersTypeTheirText) {
  ASSERT_TRUE(synthesizer_->move_to({500, 500}));
  struct Case {
    char32_t c;
    const char* text;  // as the receiving client reads it (Latin-1 for XLookupString)
  };
  const Case cases[] = {{U'a', "a"}, {U'7', "7"}, {U'A', "A"}, {U'!', "!"}, {U' ', " "}};
  for (const Case& c : cases) {
    ASSERT_TRUE(synthesizer_->key(KeyStroke::character(c.c), Direction::Click));
    std::optional<XEvent> press;
    // Shift comes first where the character needs it.
    do {
      press = next_event(KeyPress);
      ASSERT_TRUE(press.has_value()) << "character " << static_cast<unsigned>(c.c);
    } while (XLookupKeysym(&press->xkey, 0) == XK_Shift_L);
    EXPECT_EQ(text_of(press->xkey), c.text);
  }
  // Every Shift that went down came up again.
  XSync(display_, False);
  char keys[32];
  XQueryKeymap(display_, keys);
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  EXPECT_EQ(keys[shift / 8] & (1 << (shift % 8)), 0);
}

TEST_F(X11Synthesizer, CharactersWithoutAKeyAreBoundToASpareOne) {
  ASSERT_TRUE(synthesizer_->move_to({500, 500}));
  for (const char32_t c : {U'\u20ac', U'\u0416', U'\u20ac'}) {  // €, Ж, € again
    ASSERT_TRUE(synthesizer_->key(KeyStroke::character(c), Direction::Click));
    auto press = next_event(KeyPress);
    ASSERT_TRUE(press.has_value());
    const KeySym keysym = XLookupKeysym(&press->xkey, 0);
    EXPECT_EQ(keysym, static_cast<KeySym>(0x01000000u | c));
    ASSERT_TRUE(next_event(KeyRelease).has_value());
  }
}

TEST_F(X11Synthesizer, HeldKeyStaysDownUntilReleased) {
  ASSERT_TRUE(synthesizer_->move_to({500, 500}));
  ASSERT_TRUE(synthesizer_->key(KeyStroke::named(NamedKey::F5), Direction::Press));
  auto press = next_event(KeyPress);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(XLookupKeysym(&press->xkey, 0), static_cast<KeySym>(XK_F5));
  EXPECT_FALSE(next_event(KeyRelease, 100ms).has_value());
  ASSERT_TRUE(synthesizer_->key(KeyStroke::named(NamedKey::F5), Direction::Release));
  ASSERT_TRUE(next_event(KeyRelease).has_value());
}

// A layout switch while a character is held: the release still reaches the
// key that went down, which would otherwise stay down.
TEST_F(X11Synthesizer, HeldCharacterIsReleasedAfterTheMappingChanged) {
  ASSERT_TRUE(synthesizer_->move_to({500, 500}));
  const KeyCode q = XKeysymToKeycode(display_, XK_q);
  ASSERT_NE(q, 0);
  int per_code = 0;
  KeySym* original = XGetKeyboardMapping(display_, q, 1, &per_code);
  ASSERT_NE(original, nullptr);
  struct Restore {
    Display* display;
    KeyCode code;
    KeySym* syms;
    int per_code;
    ~Restore() {
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      XChangeKeyboardMapping(display, code, per_code, syms, 1);
      XSync(display, False);
      XFree(syms);
    }
  } restore{display_, q, original, per_code};

  ASSERT_TRUE(synthesizer_->key(KeyStroke::character(U'q'), Direction::Press));
  ASSERT_TRUE(next_event(KeyPress).has_value());
  KeySym cyrillic[2] = {XK_Cyrillic_shorti, XK_Cyrillic_SHORTI};
  XChangeKeyboardMapping(display_, q, 2, cyrillic, 1);
  XSync(display_, False);

  ASSERT_TRUE(synthesizer_->key(KeyStroke::character(U'q'), Direction::Release));
  XSync(display_, False);
  auto release = next_event(KeyRelease);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->xkey.keycode, q);
  char keys[32];
  XQueryKeymap(display_, keys);
  EXPECT_EQ(keys[q / 8] & (1 << (q % 8)), 0) << "the held key is still down";
}

}  // namespace
}  // namespace tavrin::platform
