#include "engine/window_target.h"

#include <utility>

namespace tavrin {

namespace {

class NoWindows final : public platform::WindowFinder {
 public:
  platform::WindowAtPoint top_level_at(platform::ScreenPoint) override { return {}; }
  std::optional<platform::WindowIdentity> identify(platform::WindowHandle) override { return std::nullopt; }
  std::optional<platform::WindowHandle> find(const platform::WindowIdentity&) override { return std::nullopt; }
  std::optional<platform::ClientArea> client_area(platform::WindowHandle) override { return std::nullopt; }
  std::unique_ptr<platform::WindowInput> input_for(platform::WindowHandle) override {
    // An object rather than null: its actions return false and its fault is WindowGone, so a run
    // fails as it would for a closed window.
    return std::make_unique<Unreachable>();
  }

 private:
  class Unreachable final : public platform::WindowInput {
   public:
    std::optional<platform::ScreenPoint> pointer_position() override { return std::nullopt; }
    bool move_to(platform::ScreenPoint) override { return false; }
    bool mouse_button(platform::PointerButton, platform::Direction) override { return false; }
    bool key(platform::KeyStroke, platform::Direction) override { return false; }
    bool wheel(std::int32_t) override { return false; }
    std::optional<platform::ClientArea> client_area() override { return std::nullopt; }
    platform::DeliveryFault fault() override { return platform::DeliveryFault::WindowGone; }
  };
};

}  // namespace

platform::WindowIdentity identity_of(const ChosenWindow& window) {
  return {window.title, window.class_name, window.program};
}

ChosenWindow chosen_window(const platform::WindowIdentity& identity) {
  return {identity.title, identity.class_name, identity.program};
}

std::string window_label(const ChosenWindow& window) {
  std::string label = window.title.empty() ? window.class_name : window.title;
  // An empty program drops the separator too: class "Edit" with no title or program gives just
  // "Edit".
  if (!window.program.empty()) label += " · " + window.program;
  return label;
}

std::string_view window_refusal_text(platform::WindowRefusal refusal) {
  switch (refusal) {
    case platform::WindowRefusal::Desktop: return "That is the desktop — click a window";
    case platform::WindowRefusal::Taskbar: return "That is the task bar — click a window";
    case platform::WindowRefusal::OwnWindow: return "That is Tavrin's own window — click another window";
    case platform::WindowRefusal::NoWindow:
    case platform::WindowRefusal::None: break;
  }
  return "No window there — click a window";
}

std::unique_ptr<platform::WindowFinder> make_finder_or_none(const platform::WindowFinderFactory& make) {
  try {
    if (make) {
      // An empty factory, a null result and an exception all end at the fallback below.
      if (auto finder = make()) return finder;
    }
  } catch (...) {
    // Without a finder no window can be chosen or reached; the screen still can.
  }
  return std::make_unique<NoWindows>();
}

std::optional<platform::ClientArea> WindowTracker::client_area(const std::optional<ChosenWindow>& chosen,
                                                               std::chrono::steady_clock::time_point now) {
  // The kept handle survives this return, so choosing the same window again reuses it.
  if (!chosen) return std::nullopt;
  if (chosen != chosen_) {
    chosen_ = chosen;
    window_ = platform::kNoWindow;
    // A new choice must not wait out the previous one's failed search.
    searched_.reset();
  }
  if (window_ != platform::kNoWindow) {
    if (auto area = finder_.client_area(window_)) return area;
    // searched_ is empty while a handle is held, so a lost window is searched for again in this
    // same call.
    window_ = platform::kNoWindow;
  }
  // After a failed search at 1000 ms, calls before 1250 ms return nothing without searching.
  if (searched_ && now - *searched_ < kRetry) return std::nullopt;
  window_ = finder_.find(identity_of(*chosen)).value_or(platform::kNoWindow);
  if (window_ == platform::kNoWindow) {
    searched_ = now;
    return std::nullopt;
  }
  searched_.reset();
  return finder_.client_area(window_);
}

}  // namespace tavrin
