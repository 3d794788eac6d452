#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::platform {

// The whole content of the regular file at `path` (links followed), or absent
// when there is none, it cannot be opened or read, or it holds more than
// `max_bytes` bytes. Anything else at `path` (a named pipe, a device, a
// socket, a folder) is refused without being read, and never blocks: the
// file is opened without waiting for a writer and the type checked on the
// opened file itself, so a file swapped for a pipe in between is refused too.
// A file larger than `max_bytes` is refused by its size before any byte is
// read, so a huge sparse file costs nothing. Any thread.
[[nodiscard]] std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace tavrin::platform
