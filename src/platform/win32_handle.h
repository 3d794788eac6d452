// A Windows handle owned for its scope: closed once, on every path.
#pragma once

#include <windows.h>

#include <utility>

namespace tavrin::platform {

class OwnedHandle {
 public:
  // Both of the values that Windows functions return for "no handle" are taken.
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      static_cast<void>(close());
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() { static_cast<void>(close()); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  // Closes it now. False when the system reports an error.
  [[nodiscard]] bool close() {
    if (!valid()) return true;
    return CloseHandle(std::exchange(handle_, nullptr)) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace tavrin::platform
