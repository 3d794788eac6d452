// Hotkey fields that are set by pressing the hotkey. A click arms a field; the
// watcher, which reads the same device state that fires the hotkeys, hands
// the next press over (EngineShared::capture_target, `captured`), and the
// window puts it into the settings at the start of a frame.
//
// Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_shared.h"
#include "settings/config.h"
#include "window/ui_fonts.h"

namespace tavrin {

// Which key a field sets: the start/stop or the record hotkey, a profile's
// hotkey, or the key of a sequence's key step.
struct HotkeyField {
  enum class Kind : std::uint8_t { Toggle, Record, Profile, StepKey };
  Kind kind = Kind::Toggle;
  std::string profile;   // Profile only
  std::size_t step = 0;  // StepKey only: the step's position

  bool operator==(const HotkeyField&) const = default;
};

// What an armed field asks for, on the row under it; the field itself shows
// kCaptureFieldText, which fits where the key's label did.
inline constexpr const char* kCapturePrompt = "Press a key or a mouse button…";
inline constexpr const char* kCaptureFieldText = "Press…";

// Why `hotkey` cannot be the hotkey of `field`, naming the hotkey it would
// clash with: a profile's hotkey must differ from the start/stop and record
// hotkeys and from every other profile's, and those two from every profile's.
// (The start/stop and record hotkeys may be equal: the settings tab warns.)
std::optional<std::string> hotkey_clash(const Config& config, const HotkeyField& field, const Hotkey& hotkey);

// Sets the hotkey of `field` in `config`; for a key step, the key that the
// key action names as the hotkey's main key (modifiers play no part there).
void set_hotkey(Config& config, const HotkeyField& field, const Hotkey& hotkey);

// Why the press `hotkey` cannot set `field`: a clash of hotkeys
// (hotkey_clash), or a key that no step can press.
std::optional<std::string> capture_refusal(const Config& config, const HotkeyField& field, const Hotkey& hotkey);

// Only the names of listed profiles keep a hotkey: a profile deleted, or whose
// file is gone, takes its hotkey with it.
void keep_listed_hotkeys(ProfileHotkeys& hotkeys, const std::vector<std::string>& profiles);

class HotkeyCapture {
 public:
  // Draws the field of `field`: a button showing `label`, which arms the
  // field when clicked. While armed it shows kCaptureFieldText in the accent
  // colour, and a click anywhere else in the window disarms it (a left or
  // right click on it is refused, as the watcher refuses them elsewhere).
  // `small_width`, when not 0: in the small font and that many points wide,
  // the label cut to fit, for a profile's row.
  void field(EngineShared& engine, const HotkeyField& field, std::string_view label, const UiFonts& fonts,
             float small_width = 0.0f);

  // Whether `field` waits for a press.
  bool armed(const HotkeyField& field) const { return armed_ == field; }
  // The field that waits for a press, if any.
  const HotkeyField* armed_field() const { return armed_ ? &*armed_ : nullptr; }

  // While `field` is armed: kCapturePrompt on a row of its own, and why the
  // last press was refused, if it was, in red.
  void prompt_rows(EngineShared& engine, const HotkeyField& field) const;

  // Once per frame, before drawing: takes the press that the watcher handed
  // over and sets it into `config`, or refuses a clash (status and the
  // field's row; the field stays armed). Disarms a field that the last frame
  // did not draw (its tab was left).
  void apply(EngineShared& engine, Config& config);

 private:
  void arm(EngineShared& engine, const HotkeyField& field);
  void disarm(EngineShared& engine);

  std::optional<HotkeyField> armed_;
  std::uint64_t token_ = kCaptureNone;  // of the armed field
  bool drawn_ = false;                  // the armed field was drawn since the last apply
};

}  // namespace tavrin
