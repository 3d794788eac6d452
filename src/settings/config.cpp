#include "settings/config.h"

#include <limits>
#include <utility>

namespace tavrin {

std::string_view variant_name(Action value) {
  switch (value) {
    case Action::Mouse: return "Mouse";
    case Action::Key: return "Key";
  }
  return "Mouse";
}

std::string_view variant_name(MouseButton value) {
  switch (value) {
    case MouseButton::Left: return "Left";
    case MouseButton::Right: return "Right";
    case MouseButton::Middle: return "Middle";
  }
  return "Left";
}

std::string_view variant_name(ClickKind value) {
  switch (value) {
    case ClickKind::Single: return "Single";
    case ClickKind::Double: return "Double";
    case ClickKind::Triple: return "Triple";
  }
  return "Single";
}

std::string_view variant_name(Target value) {
  switch (value) {
    case Target::Cursor: return "Cursor";
    case Target::Fixed: return "Fixed";
    case Target::Sequence: return "Sequence";
  }
  return "Cursor";
}

std::string_view variant_name(RepeatMode value) {
  switch (value) {
    case RepeatMode::Forever: return "Forever";
    case RepeatMode::Times: return "Times";
    case RepeatMode::Duration: return "Duration";
  }
  return "Forever";
}

std::uint64_t interval_ms(const Config& config) {
  // Parts far beyond the editor's ranges come only from a hand-edited file; they
  // must make the interval longer, never wrap round to a short one.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  const std::pair<std::uint64_t, std::uint64_t> parts[] = {
      {config.hours, 3'600'000u}, {config.mins, 60'000u}, {config.secs, 1'000u}, {config.ms, 1u}};
  for (const auto& [count, unit] : parts) {
    const std::uint64_t ms = count > kMax / unit ? kMax : count * unit;
    sum = ms > kMax - sum ? kMax : sum + ms;
  }
  return sum == 0 ? 1 : sum;
}

}  // namespace tavrin
