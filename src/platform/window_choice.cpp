#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/window_finder.h"

namespace tavrin::platform {

std::optional<WindowHandle> choose_window(const std::vector<WindowCandidate>& same_kind, std::string_view title) {
  const auto same = std::find_if(same_kind.begin(), same_kind.end(),
                                 [title](const WindowCandidate& c) { return c.title == title; });
  if (same != same_kind.end()) return same->window;
  // The title may have changed since the pick: a browser's follows its tab.
  if (same_kind.size() == 1) return same_kind.front().window;
  return std::nullopt;
}

}  // namespace tavrin::platform
