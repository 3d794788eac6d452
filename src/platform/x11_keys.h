// Keys and buttons as X11 names them, and how a connection keeps its view of
// the keyboard mapping current; shared by the X11 synthesizer and the input
// into one window.
#pragma once

// First: Xlib's macros would break it.
#include "platform/input_synthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tavrin::platform {

inline KeySym named_keysym(NamedKey key) {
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
inline KeySym character_keysym(char32_t c) {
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

inline KeySym stroke_keysym(KeyStroke stroke) {
  return stroke.is_named ? named_keysym(stroke.named_key) : character_keysym(stroke.ch);
}

inline unsigned int x_button(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return 1;
    case PointerButton::Middle: return 2;
    case PointerButton::Right: return 3;
  }
  return 1;
}

// The button whose click is one notch of the wheel: 4 away from the user
// ("up", positive notches), 5 towards.
inline unsigned int x_wheel_button(std::int32_t notches) { return notches > 0 ? 4 : 5; }

// Whether the character of keysym sits on the second level of its key (an
// upper-case letter, "!" on a US layout) and so needs Shift held around it.
inline bool needs_shift(Display* display, KeyCode code, KeySym keysym) {
  return XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
         XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
}

// Asks for XKB's notification of keyboard mapping changes on the connection,
// so that Xlib's keysym lookup can follow a layout switch. Returns XKB's event
// code there; -1 without XKB, where the core MappingNotify tells instead.
inline int follow_keyboard_changes(Display* display) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return -1;
  XkbSelectEvents(display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  return event;
}

// Brings Xlib's copy of the keyboard mapping up to date when the event tells
// of a change; whether it did.
inline bool read_keyboard_change(int xkb_event, XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return true;
  }
  if (event.type == xkb_event && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbMapNotify) {
    XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
    return true;
  }
  return false;
}

}  // namespace tavrin::platform
