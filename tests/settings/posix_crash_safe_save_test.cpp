// Saving survives the death of the process that saves and a disk that is full:
// every settings file is always one whole version, old or new.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "full_disk.h"
#include "settings/config_json.h"
#include "settings/save_versions.h"
#include "settings/store.h"

extern char** environ;

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::versioned_config;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavrin-save-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts save_loop and returns once it says it is saving; -1 when it does not.
pid_t start_save_loop(const fs::path& folder, std::uint64_t first_version) {
  std::string exe = SAVE_LOOP_EXE;
  std::string folder_arg = folder.string();
  std::string version_arg = std::to_string(first_version);
  char* argv[] = {exe.data(), folder_arg.data(), version_arg.data(), nullptr};
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char said[7] = {};
  pollfd ready{out[0], POLLIN, 0};
  const bool saving = spawned && ::poll(&ready, 1, 30'000) == 1 && ::read(out[0], said, 7) == 7 &&
                      std::string(said, 7) == "saving\n";
  ::close(out[0]);
  if (spawned && !saving) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return saving ? pid : -1;
}

// save_loop writes config.json, then the profiles "alpha" and "beta", each
// with version n, then all three with n + 1, and so on; each round starts it
// at a version of its own (round × 1,000,000) and kills it with SIGKILL after a
// random time. After every kill each file that was ever written must read as
// exactly one version written so far, never older than the one read after the
// round before, and the profiles folder must list "alpha" and "beta" alone.
TEST(CrashSafeSave, KilledAtRandomMomentsEveryFileIsOneWholeVersionWritten) {
  constexpr int kRounds = 200;
  constexpr std::uint64_t kRoundVersions = 1'000'000;
  ScratchFolder scratch;
  const fs::path folder = scratch.path();
  const fs::path profiles = folder / "profiles";
  const std::vector<fs::path> files = {folder / "config.json", profiles / "alpha.json",
                                       profiles / "beta.json"};

  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Up to 30 ms after it said it is saving: from before the first save to
  // several saves in.
  std::uniform_int_distribution<int> delay_us(0, 30'000);

  std::map<fs::path, std::uint64_t> last_version;  // of each file once it exists
  int rounds_with_new_versions = 0;
  int rounds_leaving_a_temporary_file = 0;
  std::size_t temporary_files = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t pid = start_save_loop(folder, round * kRoundVersions);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Ended by the kill, not by a failed save.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    bool new_version = false;
    for (const fs::path& file : files) {
      if (!fs::exists(file)) {
        ASSERT_EQ(last_version.count(file), 0u) << file << " was there and is gone";
        continue;
      }
      const std::string bytes = read_bytes(file);
      const std::optional<Config> read = read_config_file(file);
      ASSERT_TRUE(read) << file << " does not read (" << bytes.size() << " bytes)";
      const std::uint64_t version = read->ms;
      ASSERT_EQ(bytes, config_to_json(versioned_config(version))) << file << " is no version written";
      ASSERT_LT(version, (round + 1) * kRoundVersions) << file;
      if (last_version.count(file) != 0) {
        ASSERT_GE(version, last_version[file]) << file << " went back to an older version";
      }
      new_version = new_version || last_version[file] != version;
      last_version[file] = version;
    }
    rounds_with_new_versions += new_version ? 1 : 0;

    std::vector<std::string> expected;
    for (const char* name : {"alpha", "beta"}) {
      if (fs::exists(profiles / (std::string(name) + ".json"))) expected.push_back(name);
    }
    ASSERT_EQ(list_profiles(profiles), expected);

    std::size_t left = 0;
    for (const fs::path& at : {folder, profiles}) {
      if (!fs::exists(at)) continue;
      for (const auto& entry : fs::directory_iterator(at)) {
        left += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
      }
    }
    rounds_leaving_a_temporary_file += left > temporary_files ? 1 : 0;
    temporary_files = left;
  }

  // The kills came while saving was under way, not only before the first
  // save: rounds saved new versions, and some left a temporary file that the
  // next save could not finish. (Bounds for a slow, loaded machine; the
  // figures of a run are in docs/reliability.md.)
  EXPECT_GE(rounds_with_new_versions, kRounds / 10);
  EXPECT_GE(rounds_leaving_a_temporary_file, 1);
  ::testing::Test::RecordProperty("rounds_with_new_versions", rounds_with_new_versions);
  ::testing::Test::RecordProperty("rounds_leaving_a_temporary_file", rounds_leaving_a_temporary_file);
  std::cout << kRounds << " kills: " << rounds_with_new_versions << " rounds saved a new version, "
            << rounds_leaving_a_temporary_file << " left a temporary file\n";
}

// A disk with no room left: saving fails, the file keeps its old version whole,
// and no temporary file stays behind. On a full tmpfs where this process may
// mount one, and in every case under a file size limit.
TEST(CrashSafeSave, ADiskWithNoRoomLeftKeepsTheOldFileWhole) {
  for (const auto kind : {test::FullDisk::Kind::Tmpfs, test::FullDisk::Kind::FileSizeLimit}) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "config";
    test::FullDisk disk(folder, kind);
    if (!disk.usable()) {
      std::cout << "no tmpfs: this process may not mount one\n";
      continue;
    }
    SCOPED_TRACE(disk.name());
    const fs::path profiles = folder / "profiles";
    const Config old_config = versioned_config(1);
    ASSERT_TRUE(write_config_file(folder / "config.json", old_config));
    ASSERT_EQ(save_profile(profiles, "work", old_config), SaveProfileResult::Saved);
    const std::string old_text = config_to_json(old_config);
    disk.fill();

    // Longer than the old version: it needs room the disk no longer has.
    const Config new_config = versioned_config(199);
    ASSERT_GT(config_to_json(new_config).size(), old_text.size());
    EXPECT_FALSE(write_config_file(folder / "config.json", new_config));
    EXPECT_EQ(save_profile(profiles, "work", new_config), SaveProfileResult::Failed);
    EXPECT_EQ(save_profile(profiles, "other", new_config), SaveProfileResult::Failed);

    EXPECT_EQ(read_bytes(folder / "config.json"), old_text);
    EXPECT_EQ(read_bytes(profiles / "work.json"), old_text);
    EXPECT_EQ(list_profiles(profiles), std::vector<std::string>{"work"});
    for (const fs::path& at : {folder, profiles}) {
      for (const auto& entry : fs::directory_iterator(at)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace tavrin
