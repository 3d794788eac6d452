// Key names on any bytes. The first byte chooses the hotkey's modifiers and
// which keys are down; the rest is the key text, as a settings file may hold it.
//   bits 0-2  the hotkey asks for Ctrl, Shift, Alt
//   bit 3     the hotkey's own key is down (when the text names one)
//   bits 4-6  a Ctrl, Shift, Alt key is down: the right one when bit 7 is set
// The bytes of the text are virtual-key codes that are down as well.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/actions.h"
#include "engine/key_names.h"

namespace {

using tavrin::KeyId;

void require(bool holds, const char* rule, std::string_view text) {
  if (holds) return;
  std::fprintf(stderr, "key_names: %s\ntext: \"", rule);
  for (const unsigned char c : text) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

bool contains(const tavrin::KeysDown& keys, KeyId key) {
  for (const KeyId k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Exact names only, and the name of what was parsed is the text itself.
  const auto key = tavrin::parse_key_name(text);
  if (key) {
    require(tavrin::key_name(*key) == text, "a parsed key has another name", text);
  } else {
    for (std::size_t i = 0; i < tavrin::kKeyIdCount; ++i) {
      require(tavrin::key_name(static_cast<KeyId>(i)) != text, "a key name does not parse", text);
    }
  }

  const tavrin::Hotkey hotkey{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, std::string(text)};
  const std::string prefix = std::string(hotkey.ctrl ? "Ctrl+" : "") + (hotkey.shift ? "Shift+" : "") +
                             (hotkey.alt ? "Alt+" : "");
  // A key name shows as its label ("Mouse 4"), any other text as it is.
  const std::string shown = key ? std::string(tavrin::key_label(*key)) : hotkey.key;
  require(tavrin::hotkey_label(hotkey) == prefix + shown, "the label is not the modifiers and the key's label",
          text);

  std::bitset<256> codes;
  for (const unsigned char c : text) codes.set(c);
  const bool right = (flags & 0x80) != 0;
  if ((flags & 0x08) && key) {
    if (const auto code = tavrin::virtual_key_code(*key)) codes.set(*code);
  }
  if (flags & 0x10) codes.set(*tavrin::virtual_key_code(right ? KeyId::RControl : KeyId::LControl));
  if (flags & 0x20) codes.set(*tavrin::virtual_key_code(right ? KeyId::RShift : KeyId::LShift));
  if (flags & 0x40) codes.set(*tavrin::virtual_key_code(right ? KeyId::RAlt : KeyId::LAlt));

  // Every named key whose code is down, once each, in ascending code order.
  const tavrin::KeysDown keys = tavrin::poll_keys_down(codes);
  int previous = -1;
  for (const KeyId k : keys) {
    const auto code = tavrin::virtual_key_code(k);
    require(code && codes.test(*code) && *code > previous, "a key listed down is not down, or out of order",
            text);
    previous = *code;
  }
  std::size_t named_down = 0;
  for (std::size_t i = 0; i < tavrin::kKeyIdCount; ++i) {
    const auto code = tavrin::virtual_key_code(static_cast<KeyId>(i));
    if (code && codes.test(*code)) ++named_down;
  }
  require(keys.size() == named_down, "a named key that is down is not listed", text);

  // Pressed: its own key down and each modifier down exactly when asked for.
  const bool ctrl = contains(keys, KeyId::LControl) || contains(keys, KeyId::RControl);
  const bool shift = contains(keys, KeyId::LShift) || contains(keys, KeyId::RShift);
  const bool alt = contains(keys, KeyId::LAlt) || contains(keys, KeyId::RAlt);
  const bool expected = key && contains(keys, *key) && ctrl == hotkey.ctrl && shift == hotkey.shift &&
                        alt == hotkey.alt;
  require(tavrin::hotkey_pressed(hotkey, keys) == expected, "hotkey_pressed disagrees", text);

  // The key action's own names: a named key, or one Unicode scalar value to type.
  const tavrin::platform::KeyStroke stroke = tavrin::key_for_name(text);
  if (!stroke.is_named) {
    require(stroke.ch <= 0x10FFFF && (stroke.ch < 0xD800 || stroke.ch > 0xDFFF),
            "the key action types no Unicode scalar value", text);
    require(!text.empty() || stroke.ch == U' ', "an empty key text does not type a space", text);
  }
  return 0;
}
