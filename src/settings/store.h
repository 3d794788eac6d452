// Where settings and profiles live on disk, and every file operation on them.
//
// Window thread only: the operations are synchronous, block the frame that
// calls them, and take no lock. The engine and watcher threads never touch
// these files. Nothing fails loudly: an unreadable or invalid file counts as
// absent, and a failed write leaves the old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.h"

namespace tavrin {

// The configuration folder below a per-user settings base:
// base/tavrin/Tavrin/config. No folder is created in advance.
std::filesystem::path config_dir_under(const std::filesystem::path& base);

// Each absent when the platform gives no per-user settings base.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> config_path();     // config_dir()/config.json
std::optional<std::filesystem::path> profiles_dir();    // config_dir()/profiles
std::optional<std::filesystem::path> error_log_path();  // beside config.json: error.log

// Files larger than this are not read (they count as absent), so memory stays
// bounded whatever lies in the folder.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 64u << 20;

// Absent when the file is missing, not a regular file, unreadable, larger than
// kMaxSettingsFileBytes, not UTF-8, or rejected by config_from_json.
std::optional<Config> read_config_file(const std::filesystem::path& path);

// Creates `folder` and every missing folder above it, like
// std::filesystem::create_directories, except that a link among them that
// names a folder not made yet gets that folder made (as saving through a link
// to a file makes that file), instead of failing. True when `folder` is a
// folder afterwards.
bool create_folders(const std::filesystem::path& folder);

// Creates the missing folders above `path` (create_folders; a failure there is
// ignored), then replaces the file in one step, so a crash or a full disk
// never leaves a truncated file behind. True when the file now holds the Config.
bool write_config_file(const std::filesystem::path& path, const Config& config);

// config.json, or the defaults when it is absent, unreadable or invalid.
// config.json holds every member of a Config, profile_hotkeys included.
Config load_config();
// Writes config.json; false when there is no settings base or the write failed.
bool save_config(const Config& config);

// ---- Profiles: one file per profile, "<sanitised name>.json" in profiles_dir.
// A profile file holds a Config without its profile_hotkeys: they belong to
// config.json alone, so loading one profile never changes the hotkeys of the
// others. Every other setting (hotkey_mode and stop_on_move too) travels with
// the profile.

// The characters that are alphanumeric (Unicode Alphabetic or Numeric), space,
// '-' or '_', and the combining marks that follow a kept letter or digit (or
// another such mark), with spaces removed from both ends; possibly empty. A
// name that Windows would open as a device (nul, Com1: see
// platform::is_windows_device_name) gets a '_' at its end (nul_, Com1_).
// Never holds a path separator, so a profile path always stays inside the
// profiles folder, and always names a plain file. Sanitising the result again
// changes nothing.
std::string sanitize_profile_name(std::string_view text);

enum class SaveProfileResult : std::uint8_t {
  Skipped,  // the sanitised name is empty, or there is no profiles folder: nothing done
  Saved,    // the file was written
  Failed,   // writing was tried and failed; the old file, if any, is unchanged
};

// Each operation comes in two forms: one on an explicit profiles folder, and
// one on profiles_dir() (empty list, Skipped, absent or nothing done when
// there is no settings base).

// Names of the entries (files and folders) whose name ends in ".json" exactly,
// that ending removed, as UTF-8 (unconvertible units become U+FFFD), sorted by
// their UTF-8 bytes. A name whose only dot is its first character has no
// extension, so ".json" is not listed. Empty when the folder cannot be listed;
// the names found so far when listing fails part-way.
std::vector<std::string> list_profiles(const std::filesystem::path& folder);
std::vector<std::string> list_profiles();

// Writes `config`, its profile_hotkeys left out, to the file of the sanitised
// `typed_name`, replacing a profile of that name.
SaveProfileResult save_profile(const std::filesystem::path& folder, std::string_view typed_name,
                               const Config& config);
SaveProfileResult save_profile(std::string_view typed_name, const Config& config);

// A listed name addresses the listed file itself: "<listed_name>.json". For
// every profile saved by the program that is the file of the sanitised name.
// A name that cannot be one file name inside the folder (empty, holding '/',
// '\\', ':', a control character or U+FFFD, or not UTF-8) addresses nothing,
// so a listed name can never reach a file outside the folder or another
// profile's file; nor does one that this system opens as a device
// (platform::names_a_device: "NUL" on Windows). The Config's profile_hotkeys
// is always empty: a file that holds the member must still be valid, and the
// member is then dropped.
std::optional<Config> load_profile(const std::filesystem::path& folder, std::string_view listed_name);
std::optional<Config> load_profile(std::string_view listed_name);

// Removes the listed file; a failure is ignored. Never removes any other file.
void delete_profile(const std::filesystem::path& folder, std::string_view listed_name);
void delete_profile(std::string_view listed_name);

}  // namespace tavrin
