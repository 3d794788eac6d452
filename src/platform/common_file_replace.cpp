#include <cstdint>
#include <random>
#include <string>

#include "platform/file_replace.h"

namespace tavrin::platform {

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  // One generator per thread: callers may be on any thread.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix = ".tmp-";
  for (std::uint64_t value = generator(); suffix.size() < 15; value /= 36) suffix += digits[value % 36];

  // Appended as paths, so the target's name keeps its native encoding (UTF-16
  // on Windows) and only ASCII is converted.
  std::filesystem::path name(".");
  name += target.filename();
  name += suffix;
  return target.parent_path() / name;
}

}  // namespace tavrin::platform
