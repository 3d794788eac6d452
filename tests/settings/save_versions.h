// The numbered settings that save_loop writes and the crash-safe save test
// checks: every version is different and is known from its number alone, so a
// file read back can be matched to exactly one version written.
#pragma once

#include <cstdint>
#include <string>

#include "settings/config.h"

namespace tavrin::test {

// Some tens of KiB, of a length that changes with the version, so that a file
// cut short or mixed from two versions reads as none of them.
inline Config versioned_config(std::uint64_t version) {
  Config config;
  config.ms = version;
  config.key = "v" + std::to_string(version);
  const auto steps = 300 + version % 200;
  for (std::uint64_t i = 0; i < steps; ++i) {
    config.steps.push_back(Step{static_cast<std::int32_t>(version % 100000),
                                static_cast<std::int32_t>(i), MouseButton::Right,
                                ClickKind::Double, version + i});
  }
  return config;
}

}  // namespace tavrin::test
