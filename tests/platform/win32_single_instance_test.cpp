// The one-copy claim under wine, named for the test alone. The test process
// holds the claim, so the window that a second claim shows is one of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/single_instance.h"
#include "test_support.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = InstanceClaim::Outcome;

std::string test_app_id() { return "tavrin-test-" + std::to_string(GetCurrentProcessId()); }

TEST(Win32SingleInstance, OneClaimUntilItIsDropped) {
  const std::string app = test_app_id();
  InstanceClaim first = claim_single_instance(app);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  EXPECT_NE(first.lock, nullptr);
  const InstanceClaim second = claim_single_instance(app);
  EXPECT_EQ(second.outcome, Outcome::AnotherCopyRuns);
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_EQ(claim_single_instance(app + "-other").outcome, Outcome::Ours) << "another program's name";

  first = {};
  EXPECT_EQ(claim_single_instance(app).outcome, Outcome::Ours) << "the dropped claim still holds";
}

// A top-level window of the test's own, destroyed with the object.
class OwnWindow {
 public:
  OwnWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TavrinSingleInstanceTest";
    RegisterClassW(&window_class);  // fails harmlessly when already registered
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"Test", WS_OVERLAPPEDWINDOW, 100, 100,
                              300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  }
  ~OwnWindow() { DestroyWindow(window_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Handles this thread's messages (a restore asked for from outside arrives as
// one) until `done` holds or `timeout` passes.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds timeout = 5000ms) {
  return poll_until(
      [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return done();
      },
      timeout, 10ms);
}

// A second claim restores the holder's minimised window and brings it to the
// front, and leaves a window that has not shown yet (a copy still starting)
// hidden.
TEST(Win32SingleInstance, ASecondClaimShowsTheHoldersWindowOnceItHasShown) {
  const std::string app = test_app_id();
  const InstanceClaim held = claim_single_instance(app);
  ASSERT_EQ(held.outcome, Outcome::Ours);

  OwnWindow window;
  ASSERT_NE(window.get(), nullptr);
  EXPECT_EQ(claim_single_instance(app).outcome, Outcome::AnotherCopyRuns);
  pump_until([] { return false; }, 300ms);
  EXPECT_FALSE(IsWindowVisible(window.get())) << "shown before its program showed it";

  ShowWindow(window.get(), SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(window.get()));
  EXPECT_EQ(claim_single_instance(app).outcome, Outcome::AnotherCopyRuns);
  EXPECT_TRUE(pump_until([&] { return !IsIconic(window.get()); })) << "still minimised";
  EXPECT_TRUE(IsWindowVisible(window.get()));
  EXPECT_EQ(GetForegroundWindow(), window.get());
}

}  // namespace
}  // namespace tavrin::platform
