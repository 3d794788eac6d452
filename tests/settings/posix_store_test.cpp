#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "settings/store.h"
#include "test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The store's own folder lookups, redirected through XDG_CONFIG_HOME to a
// base that does not exist yet.
class PosixStoreTest : public ::testing::Test {
 protected:
  TempDir temp_{"tavrin-xdg-test"};
  const fs::path base_ = temp_.path() / "config-home";
  ScopedEnv xdg_{"XDG_CONFIG_HOME", base_.c_str()};
};

TEST_F(PosixStoreTest, SettingsAndProfilesLiveBelowTheConfigHome) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  EXPECT_EQ(config_path(), dir / "config.json");
  EXPECT_EQ(error_log_path(), dir / "error.log");

  EXPECT_EQ(load_config(), Config{});  // nothing there yet
  EXPECT_FALSE(fs::exists(base_));     // and nothing created by looking
  Config config;
  config.failsafe = false;
  config.hotkey_mode = HotkeyMode::Hold;
  config.stop_on_move = true;
  config.profile_hotkeys = {{"work", {false, true, false, "F9"}}};
  ASSERT_TRUE(save_config(config));
  EXPECT_TRUE(fs::is_regular_file(dir / "config.json"));
  EXPECT_EQ(load_config(), config);

  EXPECT_TRUE(list_profiles().empty());
  EXPECT_EQ(save_profile(" work ", config), SaveProfileResult::Saved);
  EXPECT_TRUE(fs::is_regular_file(dir / "profiles" / "work.json"));
  EXPECT_EQ(list_profiles(), std::vector<std::string>{"work"});
  Config profile = config;
  profile.profile_hotkeys.clear();  // config.json's alone
  EXPECT_EQ(load_profile("work"), profile);
  delete_profile("work");
  EXPECT_TRUE(list_profiles().empty());
}

TEST_F(PosixStoreTest, WithoutABaseNothingIsReadOrWritten) {
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::optional<std::string> old_home = home ? std::optional<std::string>(home) : std::nullopt;
  ::unsetenv("HOME");
  EXPECT_FALSE(config_path().has_value());
  EXPECT_EQ(load_config(), Config{});
  EXPECT_FALSE(save_config(Config{}));
  EXPECT_EQ(save_profile("work", Config{}), SaveProfileResult::Skipped);
  EXPECT_TRUE(list_profiles().empty());
  EXPECT_FALSE(load_profile("work").has_value());
  if (old_home) ::setenv("HOME", old_home->c_str(), 1);
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// Settings kept in another folder (a dotfiles repository) and linked into the
// configuration folder: saving changes the linked file and leaves each link a link.
TEST_F(PosixStoreTest, SavingWritesThroughLinksIntoTheFileTheyName) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  const fs::path repo = base_ / "dotfiles";
  fs::create_directories(dir / "profiles");
  fs::create_directories(repo);
  for (const char* name : {"config.json", "work.json", "chained.json"}) {
    std::ofstream(repo / name) << "{}";
  }
  struct LinkCase {
    fs::path link;
    fs::path points_to;  // as written in the link
    fs::path file;       // the file that must hold the settings
  };
  const LinkCase cases[] = {
      {dir / "config.json", "../../../dotfiles/config.json", repo / "config.json"},
      {dir / "profiles" / "work.json", repo / "work.json", repo / "work.json"},
      {dir / "profiles" / "chained.json", "hop.json", repo / "chained.json"},
      {dir / "profiles" / "hop.json", "../../../../dotfiles/chained.json", repo / "chained.json"},
      {dir / "profiles" / "fresh.json", repo / "fresh.json", repo / "fresh.json"},  // dangling
  };
  for (const LinkCase& c : cases) fs::create_symlink(c.points_to, c.link);

  Config config;
  config.ms = 321;
  ASSERT_TRUE(save_config(config));
  for (const char* name : {"work", "chained", "fresh"}) {
    EXPECT_EQ(save_profile(name, config), SaveProfileResult::Saved) << name;
  }
  for (const LinkCase& c : cases) {
    ASSERT_TRUE(fs::is_symlink(c.link)) << c.link << " was replaced by a plain file";
    EXPECT_EQ(fs::read_symlink(c.link), c.points_to);
    EXPECT_EQ(read_config_file(c.file), config) << c.file;
  }
  EXPECT_EQ(load_config(), config);
  EXPECT_EQ(list_profiles(), (std::vector<std::string>{"chained", "fresh", "hop", "work"}));
  // The temporary files went to the linked files' folder and are gone.
  EXPECT_EQ(entries(repo), (std::vector<fs::path>{"chained.json", "config.json", "fresh.json",
                                                  "work.json"}));
  EXPECT_EQ(entries(dir), (std::vector<fs::path>{"config.json", "profiles"}));

  // A loop names no file: nothing is written and the links stay.
  fs::create_symlink("loop-b.json", dir / "profiles" / "loop-a.json");
  fs::create_symlink("loop-a.json", dir / "profiles" / "loop-b.json");
  EXPECT_EQ(save_profile("loop-a", config), SaveProfileResult::Failed);
  EXPECT_EQ(fs::read_symlink(dir / "profiles" / "loop-a.json"), "loop-b.json");
  EXPECT_EQ(entries(dir / "profiles").size(), 6u);
}

// The settings folder itself linked into a repository that lacks it yet: the
// folder the link names is made, the link stays, and the file lands there.
// Links that lead into each other end the walk without a write.
TEST_F(PosixStoreTest, FoldersNamedByLinksAreMadeWhereTheLinksPoint) {
  const fs::path repo = base_ / "dotfiles";
  fs::create_directories(base_);
  fs::create_symlink("dotfiles/tavrin", base_ / "tavrin");
  Config config;
  config.ms = 77;
  ASSERT_TRUE(save_config(config));
  EXPECT_TRUE(fs::is_symlink(base_ / "tavrin"));
  EXPECT_EQ(read_config_file(repo / "tavrin" / "Tavrin" / "config" / "config.json"), config);
  EXPECT_EQ(save_profile("work", config), SaveProfileResult::Saved);
  EXPECT_EQ(read_config_file(repo / "tavrin" / "Tavrin" / "config" / "profiles" / "work.json"), config);

  fs::remove(base_ / "tavrin");
  fs::create_symlink("loop-b", base_ / "tavrin");
  fs::create_symlink("tavrin/x", base_ / "loop-b");
  EXPECT_FALSE(create_folders(base_ / "tavrin" / "Tavrin" / "config"));
  EXPECT_FALSE(save_config(config));
  EXPECT_TRUE(fs::is_symlink(base_ / "tavrin"));
}

// A private file stays private: the new file takes the old one's permission
// bits, owner and group. A file saved for the first time follows the umask.
TEST_F(PosixStoreTest, SavingKeepsTheFilePermissionsAndOwner) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  fs::create_directories(dir);
  const fs::path path = dir / "config.json";
  Config config;
  ASSERT_TRUE(save_config(config));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);

  // Only root may give a file away, so only root can see the owner carried over.
  const bool may_chown = ::geteuid() == 0;
  for (const mode_t mode : {0600, 0640, 0444, 0604, 02660}) {
    if (may_chown) {
      ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    config.ms += 1;
    ASSERT_TRUE(save_config(config)) << std::oct << mode;
    EXPECT_EQ(load_config(), config);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    if (may_chown) {
      EXPECT_EQ(info.st_uid, 4321u);
      EXPECT_EQ(info.st_gid, 8765u);
    }
  }

  // Through a link, the linked file keeps its bits and the link stays a link.
  const fs::path secret = base_ / "secret.json";
  std::ofstream(secret) << "{}";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  fs::remove(path);
  fs::create_symlink(secret, path);
  ASSERT_TRUE(save_config(config));
  ASSERT_EQ(::stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600);
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(read_config_file(secret), config);
}

// A file name holds at most 255 bytes. Saving goes through a temporary file
// beside the profile, which must not need a longer name than the profile's own.
TEST_F(PosixStoreTest, ProfilesWithTheLongestFileNamesSave) {
  const fs::path folder = base_ / "profiles";
  std::string two_byte_characters;
  for (int i = 0; i < 125; ++i) two_byte_characters += "\xC3\xA9";  // é
  struct Case {
    std::string name;
    SaveProfileResult result;
  };
  const Case cases[] = {
      {std::string(250, 'a'), SaveProfileResult::Saved},  // "<name>.json" is 255 bytes
      {two_byte_characters, SaveProfileResult::Saved},     // 250 bytes too
      {std::string(251, 'b'), SaveProfileResult::Failed},  // no such file can exist
  };
  for (const Case& c : cases) {
    Config config;
    config.key = c.name;
    EXPECT_EQ(save_profile(folder, c.name, config), c.result) << c.name;
    if (c.result == SaveProfileResult::Saved) {
      EXPECT_EQ(list_profiles(folder), std::vector<std::string>{c.name});
      EXPECT_EQ(load_profile(folder, c.name), config);
      delete_profile(folder, c.name);
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "a file is left after saving " << c.name;
  }
}


// Runs `body` in a child process, so that a read that blocks for ever can be
// ended from outside. Absent when the child is still running after `limit`;
// otherwise whether `body` returned true. Only the child calls `body`.
std::optional<bool> finishes_in_child(std::chrono::seconds limit, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  if (!poll_until([&] { return ::waitpid(child, &status, WNOHANG) != 0; }, limit,
                  std::chrono::milliseconds(10))) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whatever sits where config.json or a profile is expected, the program starts
// with the defaults, the profile does not load, the folder still lists it, and
// nothing waits on a pipe or reads a device without end.
TEST_F(PosixStoreTest, FilesThatAreNoPlainFileGiveDefaultsWithoutBlocking) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  fs::create_directories(dir / "profiles");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
      {"link to /dev/urandom", [](const fs::path& at) { fs::create_symlink("/dev/urandom", at); }},
      {"100 GiB sparse file",
       [](const fs::path& at) {
         std::ofstream(at) << "{}";
         std::error_code refused;  // a file system that cannot hold it: the case is skipped
         fs::resize_file(at, std::uintmax_t{100} << 30, refused);
       }},
      {"loop of links",
       [](const fs::path& at) {
         fs::create_symlink(at.filename().string() + ".other", at);
         fs::create_symlink(at.filename(), at.string() + ".other");
       }},
      {"unreadable file",
       [](const fs::path& at) {
         Config config;
         config.ms = 4321;
         ASSERT_TRUE(write_config_file(at, config));
         ASSERT_EQ(::chmod(at.c_str(), 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path config = dir / "config.json";
    const fs::path profile = dir / "profiles" / "hostile.json";
    c.make(config);
    c.make(profile);
    // Root reads any file whatever its mode: the child reads as nobody then.
    const bool as_nobody = std::string_view(c.what) == "unreadable file" && ::geteuid() == 0;
    if (std::string_view(c.what) == "unreadable file" && !as_nobody && ::access(config.c_str(), R_OK) == 0) {
      std::cout << "not tried, " << c.what << ": this user reads files whatever their mode\n";
    } else if (std::string_view(c.what) == "100 GiB sparse file" &&
               fs::file_size(config) <= kMaxSettingsFileBytes) {
      std::cout << "not tried, " << c.what << ": the file system would not make it\n";
    } else {
      const std::optional<bool> ok = finishes_in_child(std::chrono::seconds(20), [&] {
        constexpr uid_t kNobody = 65534;
        if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return false;
        return load_config() == Config{} && !load_profile("hostile").has_value() &&
               list_profiles() == std::vector<std::string>{"hostile"};
      });
      ASSERT_TRUE(ok.has_value()) << "still reading after 20 s";
      EXPECT_TRUE(*ok) << "not the defaults, a profile loaded, or not listed";
    }
    for (const fs::path& made : {config, profile}) {
      std::error_code ignored;
      fs::remove(made, ignored);
      fs::remove(made.string() + ".other", ignored);
    }
  }
}

// The file's type is checked on the opened file, not only before opening it:
// a plain file swapped for a named pipe in between never blocks the read.
TEST_F(PosixStoreTest, AFileSwappedForAPipeWhileReadNeverBlocks) {
  const fs::path path = base_ / "config.json";
  const fs::path plain = base_ / "plain";
  const fs::path pipe = base_ / "pipe";
  fs::create_directories(base_);
  const std::optional<bool> ok = finishes_in_child(std::chrono::seconds(30), [&] {
    std::atomic<bool> reading{true};
    // Renames a fresh plain file and a fresh pipe over the path, in turn.
    std::thread swapper([&] {
      while (reading) {
        std::ofstream(plain) << "{}";
        ::rename(plain.c_str(), path.c_str());
        ::mkfifo(pipe.c_str(), 0600);
        ::rename(pipe.c_str(), path.c_str());
      }
    });
    bool only_defaults = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      const std::optional<Config> read = read_config_file(path);
      only_defaults = only_defaults && (!read || *read == Config{});
    }
    reading = false;
    swapper.join();
    return only_defaults;
  });
  ASSERT_TRUE(ok.has_value()) << "a read waited on the pipe";
  EXPECT_TRUE(*ok);
}

// Saving replaces a plain file or makes one, and leaves anything else where it
// is: a pipe at the path, or one that a link leads to (as a link to a device
// node would, which root could otherwise replace in /dev), is never swapped
// for a file, and no temporary file is left beside it.
TEST_F(PosixStoreTest, SavingLeavesAPipeInPlace) {
  fs::create_directories(base_ / "profiles");
  const fs::path pipe = base_ / "elsewhere.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path config = base_ / "config.json";
  ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
  fs::create_symlink(pipe, base_ / "profiles" / "linked.json");

  EXPECT_FALSE(write_config_file(config, Config{}));
  EXPECT_EQ(save_profile(base_ / "profiles", "linked", Config{}), SaveProfileResult::Failed);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(config)));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_symlink(base_ / "profiles" / "linked.json"));
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(base_)) {
    names.push_back(entry.path().lexically_relative(base_).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "elsewhere.pipe", "profiles",
                                             "profiles/linked.json"}));
}

}  // namespace
}  // namespace tavrin
