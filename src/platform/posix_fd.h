// A file descriptor owned for its scope: closed once, on every path.
#pragma once

#include <unistd.h>

#include <utility>

namespace tavrin::platform {

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      static_cast<void>(close());
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~OwnedFd() { static_cast<void>(close()); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes it now. False when the system reports an error, which for a file
  // just written means its content may not have reached the disk.
  [[nodiscard]] bool close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_;
};

}  // namespace tavrin::platform
