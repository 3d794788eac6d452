// The one-copy claim on Windows: a named mutex in the session's namespace
// ("Local\"), and beside it a named piece of shared memory that holds the
// process id of the copy that made it, by which a second copy finds that
// copy's window.
#include "platform/single_instance.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/win32_handle.h"

namespace tavrin::platform {
namespace {

// What the one copy holds until it ends; Windows closes both handles of a
// process that ends in any way, and the objects go with the last handle.
struct HeldClaim {
  OwnedHandle mutex;
  OwnedHandle owner;  // the shared memory with the process id
};

// `app_id` is ASCII, so each char is its own UTF-16 unit.
std::wstring session_object(const std::string& app_id, const wchar_t* suffix) {
  return L"Local\\" + std::wstring(app_id.begin(), app_id.end()) + suffix;
}

// Writes this process's id into new shared memory named `name`; an invalid
// handle when it cannot be made.
OwnedHandle record_owner(const std::wstring& name) {
  OwnedHandle owner(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name.c_str()));
  if (!owner.valid()) return owner;
  if (void* view = MapViewOfFile(owner.get(), FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
    *static_cast<DWORD*>(view) = GetCurrentProcessId();
    UnmapViewOfFile(view);
  }
  return owner;
}

// The process id recorded by the one copy; absent before it has recorded it.
std::optional<DWORD> recorded_owner(const std::wstring& name) {
  const OwnedHandle owner(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  if (!owner.valid()) return std::nullopt;
  const void* view = MapViewOfFile(owner.get(), FILE_MAP_READ, 0, 0, sizeof(DWORD));
  if (view == nullptr) return std::nullopt;
  const DWORD pid = *static_cast<const DWORD*>(view);
  UnmapViewOfFile(view);
  if (pid == 0) return std::nullopt;
  return pid;
}

// The process's main window: visible (a minimised window is too; the window
// of a copy still starting is not, until its first frame), top-level and
// owned by no other window.
HWND main_window_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner_pid = 0;
        GetWindowThreadProcessId(window, &owner_pid);
        if (owner_pid != s.pid || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) {
          return TRUE;
        }
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Restores the window of process `pid` if minimised and brings it to the
// front. This process was just started by the user, so Windows lets it hand
// on the foreground, to the window itself and to its process, whose thread
// then activates it on the restore. The restore is asynchronous, so that a
// copy that no longer answers does not hold this one.
void show_window(DWORD pid, HWND window) {
  AllowSetForegroundWindow(pid);
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace

InstanceClaim claim_single_instance(const std::string& app_id) {
  const std::wstring owner_name = session_object(app_id, L".owner");
  OwnedHandle mutex(CreateMutexW(nullptr, FALSE, session_object(app_id, L".one-copy").c_str()));
  const DWORD error = GetLastError();
  if (mutex.valid() && error != ERROR_ALREADY_EXISTS) {
    auto held = std::make_shared<HeldClaim>();
    held->mutex = std::move(mutex);
    // Without it a second copy finds no window to show, and just ends.
    held->owner = record_owner(owner_name);
    return {InstanceClaim::Outcome::Ours, std::move(held)};
  }
  // Denied: a copy of the same user with other rights (run as administrator)
  // made it.
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return {};
  if (const auto owner = recorded_owner(owner_name)) {
    if (HWND window = main_window_of(*owner)) show_window(*owner, window);
  }
  return {InstanceClaim::Outcome::AnotherCopyRuns, nullptr};
}

}  // namespace tavrin::platform
