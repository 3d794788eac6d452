// What the test suites share: a temporary folder, a file's bytes and a wait for
// a condition.
// Builds for Linux and for Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tavrin {

// A fresh, empty folder below the system's temporary folder, removed with
// everything in it when the TempDir goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tavrin-test") {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = base / (std::string(prefix) + "-" + std::to_string(random()) + "-" +
                      std::to_string(random()));
      // create_directory is false, without an error, when the name is taken.
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("no fresh temporary folder");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Generous by default: the tests share a busy machine, and a condition that
// holds returns at once however long the timeout is.
inline constexpr std::chrono::milliseconds kPollTimeout{10000};
inline constexpr std::chrono::milliseconds kPollStep{2};

// Calls `read` until `done` holds for the value it returned, `step` apart, or
// `timeout` has passed; returns the last value read either way.
template <typename Read, typename Done>
auto read_until(Read&& read, Done&& done, std::chrono::milliseconds timeout = kPollTimeout,
                std::chrono::milliseconds step = kPollStep) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto value = read();
  while (!done(std::as_const(value)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(step);
    value = read();
  }
  return value;
}

// Calls `done` until it returns true, `step` apart; false once `timeout` has
// passed without that.
template <typename Done>
bool poll_until(Done&& done, std::chrono::milliseconds timeout = kPollTimeout,
                std::chrono::milliseconds step = kPollStep) {
  return read_until(done, [](bool held) { return held; }, timeout, step);
}

}  // namespace tavrin
