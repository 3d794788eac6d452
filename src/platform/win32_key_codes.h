// Keys as a Windows keyboard reports them: the virtual key and scan code of a
// named key, and the key that types a character in a keyboard layout.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/input_synthesizer.h"

namespace tavrin::platform {

// Virtual-key code, and whether the key is one of the extended keys (the arrow
// keys) whose scan code carries the 0xE0 prefix.
struct VirtualKey {
  WORD code;
  bool extended;
};

inline VirtualKey named_virtual_key(NamedKey key) {
  switch (key) {
    case NamedKey::Space: return {VK_SPACE, false};
    case NamedKey::Enter: return {VK_RETURN, false};
    case NamedKey::Tab: return {VK_TAB, false};
    case NamedKey::Escape: return {VK_ESCAPE, false};
    case NamedKey::Backspace: return {VK_BACK, false};
    case NamedKey::Up: return {VK_UP, true};
    case NamedKey::Down: return {VK_DOWN, true};
    case NamedKey::Left: return {VK_LEFT, true};
    case NamedKey::Right: return {VK_RIGHT, true};
    default: break;
  }
  // F1 to F12 follow each other in both enumerations.
  const int offset = static_cast<int>(key) - static_cast<int>(NamedKey::F1);
  return {static_cast<WORD>(VK_F1 + offset), false};
}

// A key as a keyboard reports it.
struct KeyCode {
  WORD vk;
  WORD scan;
  bool extended;
};

inline KeyCode scan_code_of(WORD vk, bool extended, HKL layout) {
  const UINT scan = MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX, layout);
  // Windows gives the extended keys' codes an 0xE0 or 0xE1 prefix; wine does
  // not, hence the table's own word on the arrows.
  const bool prefixed = (scan >> 8) == 0xE0 || (scan >> 8) == 0xE1;
  return {vk, static_cast<WORD>(scan & 0xFF), extended || prefixed};
}

// The key that types a character in `layout`, alone or with Shift held.
struct CharacterKey {
  WORD vk;
  bool shift;
};

// Nothing when no key of the layout types the character by itself or with
// Shift alone: Ctrl, Alt and AltGr (both) and the rarer shift states are left
// out, and so are dead keys, which type nothing but an accent on the next
// letter.
inline std::optional<CharacterKey> character_key(char32_t c, HKL layout) {
  if (c > 0xFFFF) return std::nullopt;  // no layout has a key for it
  const SHORT found = VkKeyScanExW(static_cast<WCHAR>(c), layout);
  if (found == -1) return std::nullopt;
  const auto vk = static_cast<WORD>(LOBYTE(found));
  const BYTE shift_state = HIBYTE(found);
  if ((shift_state & ~1u) != 0) return std::nullopt;
  if ((MapVirtualKeyExW(vk, MAPVK_VK_TO_CHAR, layout) & 0x80000000u) != 0) return std::nullopt;
  return CharacterKey{vk, shift_state == 1};
}

}  // namespace tavrin::platform
