// replace_file on the Windows file system: the replaced file's attributes carry
// over, and a symbolic link stays a link. (Wine's Unix links are tried by the
// end-to-end test of the program under wine.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "test_support.h"

#include <windows.h>

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

class Win32FileReplace : public ::testing::Test {
 protected:
  void TearDown() override {
    // Read-only files would stay behind when the folder is removed.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  TempDir temp_{"tavrin-replace-test"};
  const fs::path folder_ = temp_.path();
};

TEST_F(Win32FileReplace, TheNewFileKeepsTheOldOnesAttributes) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const fs::path path = folder_ / "config.json";
  for (const DWORD attributes :
       {DWORD{0}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_READONLY},
        DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attributes);
    std::ofstream(path, std::ios::binary) << "old";
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL));
    // Twice: a file that came out read-only is saved again.
    for (const char* content : {"first", "second"}) {
      ASSERT_TRUE(replace_file(path, content)) << content;
      EXPECT_EQ(read_file(path), content);
      EXPECT_EQ(GetFileAttributesW(path.c_str()) & kKept, attributes) << content;
    }
    EXPECT_EQ(entries(), std::vector<fs::path>{"config.json"}) << "a temporary file was left";
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    fs::remove(path);
  }
}

// Needs a system that makes symbolic links for this user (Windows in developer
// mode, or an administrator); skipped elsewhere, wine included.
TEST_F(Win32FileReplace, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  fs::create_directories(folder_ / "dotfiles");
  const fs::path file = folder_ / "dotfiles" / "config.json";
  const fs::path link = folder_ / "config.json";
  std::ofstream(file, std::ios::binary) << "old";
  CreateSymbolicLinkW(link.c_str(), L"dotfiles\\config.json",
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD made = GetFileAttributesW(link.c_str());
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link could be made here";
  }

  ASSERT_TRUE(replace_file(link, "new"));
  EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link was replaced";
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(fs::directory_iterator(folder_ / "dotfiles")->path().filename(), "config.json");

  // A link to nothing that can be opened is kept, and nothing is written.
  fs::remove(file);
  EXPECT_FALSE(replace_file(link, "lost"));
  EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

}  // namespace
}  // namespace tavrin::platform
