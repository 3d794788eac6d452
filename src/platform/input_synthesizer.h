// Synthesized mouse and keyboard input, sent to whatever program is under the
// pointer or has the focus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/geometry.h"

namespace tavrin::platform {

enum class PointerButton : std::uint8_t { Left, Right, Middle };

// Click is a press followed at once by a release, with no wait between them.
enum class Direction : std::uint8_t { Press, Release, Click };

enum class NamedKey : std::uint8_t {
  Space, Enter, Tab, Escape, Backspace, Up, Down, Left, Right,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// Either a named key or a character (a Unicode scalar value) typed as it is.
struct KeyStroke {
  static KeyStroke named(NamedKey key) { return {true, key, 0}; }
  static KeyStroke character(char32_t c) { return {false, NamedKey::Space, c}; }

  bool is_named;
  NamedKey named_key;
  char32_t ch;

  bool operator==(const KeyStroke&) const = default;
};

// One instance per thread: an instance is used only by the thread that created it.
// Every operation returns false (or nothing) when the system refused or could not
// be reached; callers decide whether that matters.
class InputSynthesizer {
 public:
  virtual ~InputSynthesizer() = default;

  [[nodiscard]] virtual std::optional<ScreenPoint> pointer_position() = 0;
  // A hint that pointer_position will be called soon, before any other call:
  // the question may go out now, so that the call takes the answer without
  // waiting for the system. Any other call first drops an answer not taken.
  // Where the position is read at once (Windows) it does nothing; the fake
  // records it.
  virtual void expect_pointer_position() {}
  // The top-left corner of the primary screen, in the coordinates of
  // pointer_position and move_to. (0, 0) on Windows, where positions count
  // from it; on X11, where they count from the root window's corner, the
  // corner of the primary RandR output, or the root's when there is none.
  [[nodiscard]] virtual ScreenPoint primary_origin() { return {}; }
  // Absolute move to the given pixel of the screen, on whichever monitor it
  // lies. A point beyond every monitor lands on the nearest edge.
  [[nodiscard]] virtual bool move_to(ScreenPoint point) = 0;
  [[nodiscard]] virtual bool mouse_button(PointerButton button, Direction direction) = 0;
  [[nodiscard]] virtual bool key(KeyStroke stroke, Direction direction) = 0;
  // Turns the wheel by `notches` notches where the pointer is: positive away from the user ("up"), negative towards.
  // 0 notches sends nothing and returns true. Each notch is one step of a
  // real wheel (WHEEL_DELTA on Windows, a click of button 4 or 5 on X11).
  [[nodiscard]] virtual bool wheel(std::int32_t notches) = 0;
};

// The system's own synthesizer (Win32 SendInput or X11 XTest). Never null: when
// the system cannot be reached, the instance fails every call.
std::unique_ptr<InputSynthesizer> make_input_synthesizer();

using InputSynthesizerFactory = std::function<std::unique_ptr<InputSynthesizer>()>;

}  // namespace tavrin::platform
