#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/url_opener.h"
#include "scoped_env.h"
#include "test_support.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts a stand-in xdg-open first on PATH that writes each argument it gets on
// a line of its own.
class PosixUrlOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << (dir_ / "args.tmp").string() << "\"\nmv \"" << (dir_ / "args.tmp").string()
                          << "\" \"" << args_file().string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const std::string path = dir_.string() + ":" + (old_path ? old_path : "/usr/bin:/bin");
    path_.emplace("PATH", path.c_str());
  }

  fs::path args_file() const { return dir_ / "args"; }

  // What the stand-in received, once it has run (generous wait: a busy machine).
  std::optional<std::string> received() const {
    if (!poll_until([&] { return fs::exists(args_file()); }, 5s, 10ms)) return std::nullopt;
    return read_file(args_file());
  }

  TempDir temp_{"tavrin-opener"};
  const fs::path dir_ = temp_.path();
  std::optional<ScopedEnv> path_;
};

TEST_F(PosixUrlOpener, AddressReachesTheOpenerAsOneUntouchedArgument) {
  // Shell syntax in the address must arrive as text, not run.
  const fs::path marker = dir_ / "ran";
  const std::string url = "https://tavrin.app/a b;touch " + marker.string() + "$(touch " +
                          marker.string() + ")";
  ASSERT_TRUE(open_url(url));
  EXPECT_EQ(received(), url + "\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PosixUrlOpener, NoOpenerOnThePathReportsFailure) {
  ::setenv("PATH", dir_.string().c_str(), 1);
  fs::remove(dir_ / "xdg-open");
  EXPECT_FALSE(open_url("https://tavrin.app"));
}

}  // namespace
}  // namespace tavrin::platform
