// The one-copy claim's lock, in a runtime folder of the test's own. DISPLAY
// names X servers that do not run, so the window that a second claim asks to
// show is never looked for: the program's own tests (tests/ui/e2e_window.cpp)
// show it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/single_instance.h"
#include "scoped_env.h"
#include "test_support.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceClaim::Outcome;

constexpr const char* kApp = "tavrin-test";

// The claim holds per X server, whatever the screen or the way DISPLAY names
// it, until the claim is dropped.
TEST(PosixSingleInstance, OneClaimPerXServerUntilItIsDropped) {
  TempDir runtime("tavrin-runtime");
  const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  InstanceClaim first;
  {
    const ScopedEnv display("DISPLAY", ":65001");
    first = claim_single_instance(kApp);
  }
  ASSERT_EQ(first.outcome, Outcome::Ours);
  ASSERT_NE(first.lock, nullptr);
  // The holder's id, by which a second copy finds its window.
  EXPECT_EQ(read_file(runtime.path() / "tavrin-test-:65001.lock"), std::to_string(::getpid()) + "\n");

  const std::pair<const char*, Outcome> cases[] = {
      {":65001", Outcome::AnotherCopyRuns},
      {":65001.0", Outcome::AnotherCopyRuns},
      {"unix:65001.1", Outcome::AnotherCopyRuns},
      {":65002", Outcome::Ours},  // another server: both run
      {":650010", Outcome::Ours},
      {"otherhost:65001", Outcome::Ours},
      {"", Outcome::NotMade},  // no X server, no session
  };
  for (const auto& [name, expected] : cases) {
    const ScopedEnv display("DISPLAY", name);
    const InstanceClaim claim = claim_single_instance(kApp);
    EXPECT_EQ(claim.outcome, expected) << "DISPLAY=" << name;
    EXPECT_EQ(claim.lock != nullptr, expected == Outcome::Ours) << "DISPLAY=" << name;
  }
  {
    const ScopedEnv display("DISPLAY", nullptr);
    EXPECT_EQ(claim_single_instance(kApp).outcome, Outcome::NotMade);
  }

  const ScopedEnv display("DISPLAY", ":65001");
  first = {};
  const InstanceClaim next = claim_single_instance(kApp);
  EXPECT_EQ(next.outcome, Outcome::Ours) << "the dropped claim still holds";
  EXPECT_EQ(claim_single_instance(kApp).outcome, Outcome::AnotherCopyRuns);
}

// Without XDG_RUNTIME_DIR (or with a relative one) the lock is kept in a
// folder of the user's own below TMPDIR, which another user of /tmp could
// have made first: one that is not a real folder closed to others is not
// used, and nothing is claimed (the program then starts as if alone).
TEST(PosixSingleInstance, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersOwnIsUsed) {
  const fs::path name = std::string(kApp) + "-" + std::to_string(::getuid());
  struct Case {
    const char* what;
    const char* runtime_dir;
    std::function<void(const fs::path& tmp, const fs::path& elsewhere)> prepare;
    Outcome expected;
  };
  const Case cases[] = {
      {"made when missing", nullptr, [](const fs::path&, const fs::path&) {}, Outcome::Ours},
      {"relative XDG_RUNTIME_DIR", "run/user", [](const fs::path&, const fs::path&) {}, Outcome::Ours},
      {"already there", nullptr,
       [&](const fs::path& tmp, const fs::path&) { ASSERT_EQ(::mkdir((tmp / name).c_str(), 0700), 0); },
       Outcome::Ours},
      {"a link to another folder", nullptr,
       [&](const fs::path& tmp, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, tmp / name); },
       Outcome::NotMade},
      {"open to others", nullptr,
       [&](const fs::path& tmp, const fs::path&) {
         fs::create_directory(tmp / name);
         fs::permissions(tmp / name, fs::perms::all);
       },
       Outcome::NotMade},
      {"a file", nullptr,
       [&](const fs::path& tmp, const fs::path&) { std::ofstream(tmp / name) << "x"; },
       Outcome::NotMade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp("tavrin-tmpdir");
    TempDir elsewhere("tavrin-elsewhere");
    fs::permissions(elsewhere.path(), fs::perms::owner_all);
    c.prepare(tmp.path(), elsewhere.path());
    const ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    const ScopedEnv display("DISPLAY", ":65001");

    const InstanceClaim first = claim_single_instance(kApp);
    EXPECT_EQ(first.outcome, c.expected);
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "the link was followed";
    if (c.expected != Outcome::Ours) continue;
    EXPECT_EQ(fs::status(tmp.path() / name).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(tmp.path() / name / "tavrin-test-:65001.lock"));
    EXPECT_EQ(claim_single_instance(kApp).outcome, Outcome::AnotherCopyRuns);
  }
}

}  // namespace
}  // namespace tavrin::platform
