#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace tavrin {

// A value with a mutex of its own. The lock is held only while a value is copied
// or moved in or out, or while `with` runs its function: never across a sleep,
// an input call, a toolkit call or a file write, and never together with another
// Guarded's lock.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Runs fn(T&) under the lock and returns what it returns, by value: a
  // reference into the guarded value must not outlive the lock.
  template <typename Fn>
  auto with(Fn&& fn) {
    static_assert(!std::is_reference_v<std::invoke_result_t<Fn, T&>>,
                  "return a copy, not a reference into the guarded value");
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  template <typename Fn>
  auto with(Fn&& fn) const {
    static_assert(!std::is_reference_v<std::invoke_result_t<Fn, const T&>>,
                  "return a copy, not a reference into the guarded value");
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tavrin
