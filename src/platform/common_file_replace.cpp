#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/file_replace.h"

namespace tavrin::platform {

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  // One generator per thread: callers may be on any thread.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix = ".tmp-";
  for (std::uint64_t value = generator(); suffix.size() < 15; value /= 36) suffix += kDigits[value % 36];

  // A file name holds at most 255 bytes (Linux) or UTF-16 units (Windows): a
  // long target name is cut to leave room for the dot and the suffix, so any
  // target whose own name fits can be replaced. The cut may split a character;
  // the suffix alone keeps the name unique, and no one lists or shows it.
  constexpr std::size_t kMaxNameUnits = 255;
  std::filesystem::path::string_type kept = target.filename().native();
  kept.resize(std::min(kept.size(), kMaxNameUnits - 1 - suffix.size()));

  // Appended as paths, so the target's name keeps its native encoding (UTF-16
  // on Windows) and only ASCII is converted.
  std::filesystem::path name(".");
  name += kept;
  name += suffix;
  return target.parent_path() / name;
}

}  // namespace tavrin::platform
