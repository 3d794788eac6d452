#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/posix_fd.h"

namespace tavrin::platform {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The path that `target` names once the links on its last component are
// followed: a file, a folder, or nothing yet (a dangling link names the file it
// would create). Absent for a loop of links or a link that cannot be read.
// Only the last component matters: links among the folders above it are
// followed by the kernel on every call, the rename's included.
std::optional<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return std::nullopt;
    // A relative link is read from the link's own folder. Joined, not
    // normalised: ".." must climb from where the kernel finds that folder.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// Gives the new file the owner, group and permission bits of the file it
// replaces. Best effort: a process that may not give a file away keeps it as
// its own (with the old group where it may), and the mode still follows.
void carry_ownership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) static_cast<void>(::fchown(fd, -1, old.st_gid));
  // After fchown, which may clear the set-user-ID and set-group-ID bits.
  static_cast<void>(::fchmod(fd, old.st_mode & 07777));
}

}  // namespace

bool replace_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::optional<std::filesystem::path> file = follow_links(target);
  if (!file) return false;
  const std::filesystem::path folder = file->parent_path();

  struct stat old {};
  const bool replacing = ::stat(file->c_str(), &old) == 0;
  // Only a plain file is ever replaced: the rename would put a file in place
  // of a named pipe or of a device node (in /dev itself, through a link, when
  // run as root).
  if (replacing && !S_ISREG(old.st_mode)) return false;
  // Until it has the old file's bits, the new one is private: the content of a
  // 0600 file is never readable by others, not even for a moment.
  const mode_t initial_mode = replacing ? 0600 : 0666;

  std::filesystem::path temp;
  OwnedFd fd;
  for (int attempt = 0; attempt < 8 && !fd.valid(); ++attempt) {
    temp = temporary_sibling(*file);
    fd = OwnedFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, initial_mode));
    if (!fd.valid() && errno != EEXIST) return false;
  }
  if (!fd.valid()) return false;
  if (replacing) carry_ownership(fd.get(), old);

  bool ok = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  ok = ok && ::rename(temp.c_str(), file->c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Makes the rename itself durable. The new content is in place already, so
  // a failure here changes nothing the caller could act on and is ignored.
  if (const OwnedFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir.valid()) {
    static_cast<void>(::fsync(dir.get()));
  }
  return true;
}

}  // namespace tavrin::platform
