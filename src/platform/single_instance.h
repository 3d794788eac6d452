// One copy of the program for each user and desktop session: a second start
// shows the window of the copy that runs and ends without opening its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavrin::platform {

// The claim to be the one copy.
struct InstanceClaim {
  enum class Outcome : std::uint8_t {
    Ours,             // this process is the one copy while `lock` lives
    AnotherCopyRuns,  // another process holds the claim; its window was asked to show
    NotMade,          // no claim could be made (see the implementations): go on as if alone
  };
  Outcome outcome = Outcome::NotMade;
  // The system's lock behind an Ours claim. The system drops it when the
  // process ends, however it ends, so a copy that was killed or crashed never
  // holds up the next start.
  std::shared_ptr<const void> lock;
};

// Claims the one copy of the program named `app_id` (ASCII letters, digits,
// '-' and '.': part of the lock's name, and on Linux the class of the window
// to show) for this user and session: on Windows the logon session, on Linux
// the X display (DISPLAY), so that copies on two X servers do not hold each
// other up. When another process holds the claim, its window is restored if
// minimised, raised and activated; a copy whose window has not shown yet
// (still starting) is left to show it itself. Main thread, at start.
[[nodiscard]] InstanceClaim claim_single_instance(const std::string& app_id);

}  // namespace tavrin::platform
