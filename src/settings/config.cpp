#include "settings/config.h"

#include <limits>
#include <utility>

namespace tavrin {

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
