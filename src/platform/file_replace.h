#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin::platform {

// Replaces the content of the file `target` with `bytes` in one step: the
// bytes go to a new temporary file in the same folder (named
// ".<target name>.tmp-<random>", so it never ends in ".json"), which is
// flushed to the disk and then renamed over `target`. Readers see the old
// content or the new, never a part, even after a crash or a power cut.
// Returns true when `target` now holds `bytes`. On failure the temporary file
// is removed and `target` is left as it was. The folder must exist. On Linux
// anything there that is not a plain file (a named pipe, a device) is left
// alone and the call fails.
//
// A symbolic link at `target` stays a link: the file it names is replaced, in
// that file's own folder. On Linux a dangling link gets the file it names and
// a loop of links fails; on Windows a link that the process cannot open fails.
// The new file keeps what the old one had: on Linux its permission bits and,
// where the process may set them, its owner and group; on Windows its
// read-only, hidden, system and not-indexed attributes. A read-only
// file is replaced all the same and is read-only again afterwards.
//
// Any thread, but two calls must not write the same target at once.
[[nodiscard]] bool replace_file(const std::filesystem::path& target, std::string_view bytes);

// A fresh name for replace_file's temporary file: ".<target name>.tmp-" and
// ten random letters and digits, in target's folder, the target name cut so
// that the whole stays within 255 units. Any thread.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

}  // namespace tavrin::platform
