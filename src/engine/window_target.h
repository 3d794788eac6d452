// The window that a run sends to: from the settings to the system's window
// and back.
//
// Threading: plain functions usable anywhere; a WindowTracker belongs to the
// thread of its finder.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/window_finder.h"
#include "settings/config.h"

namespace tavrin {

platform::WindowIdentity identity_of(const ChosenWindow& window);
ChosenWindow chosen_window(const platform::WindowIdentity& identity);

// How the window shows in the program's texts: its title and its program,
// "Untitled - Notepad · notepad.exe"; the class stands in for an empty title.
std::string window_label(const ChosenWindow& window);

// The status text of a pick that the window under the click refused.
std::string_view window_refusal_text(platform::WindowRefusal refusal);

// The finder that `make` gives, or, when there is none or it fails, one that
// finds nothing and reaches nothing.
std::unique_ptr<platform::WindowFinder> make_finder_or_none(const platform::WindowFinderFactory& make);

// Keeps the chosen window found for the watcher, which converts each pointer
// position into its client coordinates: the search runs again only when the
// choice changes or the window found has gone, and while none is found at
// most every kRetry.
class WindowTracker {
 public:
  explicit WindowTracker(platform::WindowFinder& finder) : finder_(finder) {}

  // Where the chosen window's client area is now; nothing when no window is
  // chosen or none is found.
  std::optional<platform::ClientArea> client_area(const std::optional<ChosenWindow>& chosen,
                                                 std::chrono::steady_clock::time_point now);

  // The window found by the last call that found one, else kNoWindow.
  platform::WindowHandle window() const { return window_; }

  static constexpr std::chrono::milliseconds kRetry{250};

 private:
  platform::WindowFinder& finder_;
  std::optional<ChosenWindow> chosen_;
  platform::WindowHandle window_ = platform::kNoWindow;
  std::optional<std::chrono::steady_clock::time_point> searched_;  // the last search that found none
};

}  // namespace tavrin
