#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_read.h"
#include "platform/posix_fd.h"

namespace tavrin::platform {

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  // Looked at first so that a device is never opened at all: opening one may
  // act on it (a tape rewinds, a terminal may become ours).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  // O_NONBLOCK: a named pipe put there since the stat opens at once instead of
  // waiting for a writer, and the fstat below refuses it.
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::nullopt;

  // Read up to one byte past the cap instead of trusting the size: the file
  // may grow while it is read.
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > max_bytes) return std::nullopt;
  }
}

}  // namespace tavrin::platform
