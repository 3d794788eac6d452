// A folder on a disk that fills up, for tests of saving when no byte more fits.
// Linux only. Main thread, while no other thread of the test writes files.
//
// Where this process may mount (root, in most containers and on CI runners
// that allow it) the folder is a small tmpfs of its own, which fill() fills to
// the last block: writes then fail with ENOSPC, as on a full disk. Elsewhere
// fill() lowers this process's file size limit (RLIMIT_FSIZE) to the size of
// the largest file in the folder, with SIGXFSZ ignored, so that growing any
// file past it fails with EFBIG instead of killing the test. Both are undone
// when the object goes.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavrin::test {

class FullDisk {
 public:
  // Any: a tmpfs where this process may mount one, else the file size limit.
  enum class Kind { Tmpfs, FileSizeLimit, Any };

  // Creates `folder` (and the folders above it) and mounts a tmpfs over it
  // when `kind` asks for one and mounting is allowed; check usable().
  explicit FullDisk(const std::filesystem::path& folder, Kind kind = Kind::Any)
      : folder_(folder), kind_(kind) {
    std::filesystem::create_directories(folder_);
    if (kind_ != Kind::FileSizeLimit) {
      mounted_ = ::mount("tavrin-full-disk", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=256k,mode=0700") == 0;
      if (kind_ == Kind::Any) kind_ = mounted_ ? Kind::Tmpfs : Kind::FileSizeLimit;
    }
  }
  ~FullDisk() {
    if (limited_) {
      ::setrlimit(RLIMIT_FSIZE, &old_limit_);
      std::signal(SIGXFSZ, old_handler_);
    }
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // False when a tmpfs was asked for and this process may not mount one.
  bool usable() const { return kind_ == Kind::FileSizeLimit || mounted_; }
  const char* name() const { return kind_ == Kind::Tmpfs ? "full tmpfs" : "file size limit"; }

  // From now on no file in the folder can grow.
  void fill() {
    if (kind_ == Kind::Tmpfs) {
      const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string block(4096, 'x');
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
      }
      // The last partial block, byte by byte.
      while (fd >= 0 && ::write(fd, "x", 1) == 1) {
      }
      if (fd >= 0) ::close(fd);
      return;
    }
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
    }
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = static_cast<rlim_t>(largest);
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }

 private:
  std::filesystem::path folder_;
  Kind kind_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit old_limit_{};
  void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace tavrin::test
