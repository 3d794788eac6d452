/*
 * Looks up the user's roaming application-data folder through the shell; the result is absent when
 * the lookup fails.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/settings_folder.h"

namespace tavrin::platform {

std::optional<std::filesystem::path> user_settings_base() {
  PWSTR raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  std::optional<std::filesystem::path> path;
  // The path copies the text, so raw can be freed below.
  if (SUCCEEDED(result) && raw != nullptr) path = std::filesystem::path(raw);
  CoTaskMemFree(raw);  // also required when the call failed
  return path;
}

}  // namespace tavrin::platform
