// The JSON form of a Config, shared by config.json and the profile files.
// Pure functions without shared state: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/config.h"

namespace tavrin {

// Every member in declaration order, those after `failsafe` only while they
// differ from their defaults (`notches` only while the action is Scroll), a
// step's members after `delay_ms` only for the action that uses them (`action`
// unless Mouse, `key` and `hold_ms` for Key, `notches` for Scroll); two spaces
// of indentation per level, "\n" line ends, no line break after the last brace,
// UTF-8 without escapes beyond the control characters, '"' and '\\'. Bytes of a
// string that are not UTF-8 are written as U+FFFD, so the text always reads
// back; of profile names that become the same that way, only the first in byte
// order is written.
std::string config_to_json(const Config& config);

// Reads the text written by config_to_json, and the other forms the format
// allows: the positional array (which ends at `failsafe`), enumerations as
// {"Name": null}, hotkeys, steps (their first five members) and the window as
// arrays, absent members taking their defaults. A step's members after
// `delay_ms` are read whatever its action and kept, though the writer leaves
// out those its action does not use; a Key step needs its `key`, a Scroll step
// its `notches`. Any broken rule rejects the whole text (no partial Config). Memory stays proportional to the text; nesting deeper than
// 512 levels is rejected.
std::optional<Config> config_from_json(std::string_view text);

// As above; on rejection `failure` holds a reason, for tests and debugging only.
std::optional<Config> config_from_json(std::string_view text, std::string& failure);

}  // namespace tavrin
