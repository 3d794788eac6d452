#include <algorithm>
#include <optional>
#include <vector>

#include "platform/window_finder.h"

namespace tavrin::platform {

std::optional<WindowHandle> choose_window(const std::vector<WindowCandidate>& candidates,
                                          const WindowIdentity& identity) {
  const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const WindowCandidate& c) {
    return c.visible && c.identity == identity;
  });
  if (same != candidates.end()) return same->window;

  // The title may have changed since the pick: a browser's follows its tab.
  std::optional<WindowHandle> only;
  for (const WindowCandidate& c : candidates) {
    if (c.identity.program != identity.program || c.identity.class_name != identity.class_name) continue;
    if (only) return std::nullopt;
    only = c.window;
  }
  return only;
}

}  // namespace tavrin::platform
