#include <windows.h>

#include "platform/file_read.h"
#include "platform/win32_handle.h"

namespace tavrin::platform {

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open. Shared for
  // writing and deleting, so the program never stands in the way of an editor
  // saving the file.
  const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  // Pipes, consoles and devices ("\\.\CON", "NUL") are not disk files.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || static_cast<std::uintmax_t>(size.QuadPart) > max_bytes) {
    return std::nullopt;
  }

  // Up to one byte past the cap: the file may grow while it is read.
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, got);
    if (text.size() > max_bytes) return std::nullopt;
  }
}

}  // namespace tavrin::platform
