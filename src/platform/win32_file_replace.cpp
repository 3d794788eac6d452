#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_replace.h"
#include "platform/win32_handle.h"

namespace tavrin::platform {
namespace {

// The attributes that a replaced file passes on to its successor. Not the
// archive bit: the content is new, so the system marks it for backup anyway.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Windows spells "no attributes" FILE_ATTRIBUTE_NORMAL.
DWORD or_normal(DWORD attributes) { return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL; }

bool is_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The file that `target` names once links are followed: the final path of the
// file opened through it (a "\\?\" path), or `target` itself when nothing is
// there yet. Absent for a link that leads nowhere the process can open: the
// link is kept rather than replaced by a plain file. Wine shows a Unix link as
// a plain file, but its final path is still the linked file's.
std::optional<std::filesystem::path> follow_links(const std::filesystem::path& target) {
  const OwnedHandle file(CreateFileW(target.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    if (is_link(target)) return std::nullopt;
    return target;
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    // The length written without its null, or the size needed with it.
    const DWORD length = GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      // A volume without a DOS name: good enough for a plain file only.
      if (is_link(target)) return std::nullopt;
      return target;
    }
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(length);
  }
}

}  // namespace

bool replace_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::optional<std::filesystem::path> file = follow_links(target);
  if (!file) return false;

  const DWORD old = GetFileAttributesW(file->c_str());
  const DWORD carried =
      old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0 ? old & kCarriedAttributes : 0;
  // MoveFileExW will not replace a read-only file: the old file loses that
  // attribute just before the move and the new one gets it right after, so a
  // read-only file is replaced and stays read-only, as on Linux.
  const bool read_only = (carried & FILE_ATTRIBUTE_READONLY) != 0;
  const DWORD writable = carried & ~FILE_ATTRIBUTE_READONLY;

  std::filesystem::path temp;
  OwnedHandle handle;
  for (int attempt = 0; attempt < 8 && !handle.valid(); ++attempt) {
    temp = temporary_sibling(*file);
    handle = OwnedHandle(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     or_normal(writable), nullptr));
    if (!handle.valid() && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!handle.valid()) return false;

  bool ok = write_all(handle.get(), bytes) && FlushFileBuffers(handle.get());
  ok = handle.close() && ok;
  bool unlocked = false;
  if (ok && read_only) ok = unlocked = SetFileAttributesW(file->c_str(), or_normal(writable)) != 0;
  ok = ok && MoveFileExW(temp.c_str(), file->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    if (unlocked) static_cast<void>(SetFileAttributesW(file->c_str(), carried));
    DeleteFileW(temp.c_str());
    return false;
  }
  // The content is in place; a file left writable is all that a failure here costs.
  if (read_only) static_cast<void>(SetFileAttributesW(file->c_str(), carried));
  return true;
}

}  // namespace tavrin::platform
