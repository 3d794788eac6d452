#include "settings/store.h"

#include <algorithm>
#include <cassert>
#include <system_error>

#include "platform/device_names.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/settings_folder.h"
#include "settings/config_json.h"
#include "settings/unicode.h"

namespace tavrin {
namespace {

// Links that create_folders follows before it gives up (a loop), as the
// kernel's own limit for one lookup.
constexpr int kMaxFolderLinks = 40;

// Paths are built from UTF-8 through char8_t, which Windows turns into UTF-16;
// a plain char string would go through the ANSI code page there.
std::filesystem::path path_from_utf8(std::string_view utf8) {
  assert(is_valid_utf8(utf8));
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Native file names to UTF-8: UTF-16 on Windows, bytes elsewhere. Whatever
// does not convert becomes U+FFFD, so listed names are always valid UTF-8.
[[maybe_unused]] std::string to_utf8(const std::string& bytes) { return utf8_with_replacement(bytes); }
[[maybe_unused]] std::string to_utf8(const std::wstring& units) {
  return utf8_from_utf16(std::u16string(units.begin(), units.end()));
}

// The file of a listed profile name; absent when the name cannot be a single
// file name inside the folder (see load_profile).
std::optional<std::filesystem::path> listed_profile_path(const std::filesystem::path& folder,
                                                         std::string_view listed_name) {
  if (listed_name.empty() || !is_valid_utf8(listed_name)) return std::nullopt;
  for (std::string_view rest = listed_name; !rest.empty();) {
    const char32_t c = pop_scalar(rest);
    if (c < 0x20 || c == U'/' || c == U'\\' || c == U':' || c == kReplacementCharacter) {
      return std::nullopt;
    }
  }
  // A file put there on another system as "nul.json" would open the device here.
  const std::string file_name = std::string(listed_name) + ".json";
  if (platform::names_a_device(file_name)) return std::nullopt;
  return folder / path_from_utf8(file_name);
}

// create_folders, with one budget of links for the whole walk, so that links
// leading into each other end it.
bool create_folders_following(std::filesystem::path at, int& links_left) {
  namespace fs = std::filesystem;
  for (;;) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    if (fs::is_directory(status)) return true;
    if (status.type() == fs::file_type::not_found) {
      // The folders above first, then this one.
      const fs::path above = at.parent_path();
      if (!above.empty() && above != at && !create_folders_following(above, links_left)) return false;
      return fs::create_directory(at, error) || fs::is_directory(at, error);
    }
    if (!fs::is_symlink(status)) return false;  // a file, or a path that cannot be looked at
    if (fs::is_directory(fs::status(at, error))) return true;
    // A link to nothing yet: the folder it names is made. Read from the link's
    // own folder and joined, not normalised, as the system reads a link.
    const fs::path next = fs::read_symlink(at, error);
    if (error || --links_left < 0) return false;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

}  // namespace

std::filesystem::path config_dir_under(const std::filesystem::path& base) {
  return base / "tavrin" / "Tavrin" / "config";
}

std::optional<std::filesystem::path> config_dir() {
  const auto base = platform::user_settings_base();
  if (!base) return std::nullopt;
  return config_dir_under(*base);
}

std::optional<std::filesystem::path> config_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "config.json";
}

std::optional<std::filesystem::path> profiles_dir() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "profiles";
}

std::optional<std::filesystem::path> error_log_path() {
  auto path = config_path();
  if (!path) return std::nullopt;
  return path->parent_path() / "error.log";
}

std::optional<Config> read_config_file(const std::filesystem::path& path) {
  // Never blocks on a named pipe, never reads a device or a file over the cap.
  const std::optional<std::string> text = platform::read_regular_file(path, kMaxSettingsFileBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return config_from_json(*text);  // the reason of a rejection is dropped
}

bool create_folders(const std::filesystem::path& folder) {
  int links_left = kMaxFolderLinks;
  return create_folders_following(folder, links_left);
}

bool write_config_file(const std::filesystem::path& path, const Config& config) {
  // A failure shows when the file cannot be written.
  static_cast<void>(create_folders(path.parent_path()));
  return platform::replace_file(path, config_to_json(config));
}

Config load_config() {
  const auto path = config_path();
  if (!path) return Config{};
  return read_config_file(*path).value_or(Config{});
}

bool save_config(const Config& config) {
  const auto path = config_path();
  return path && write_config_file(*path, config);
}

std::string sanitize_profile_name(std::string_view text) {
  std::string kept;
  kept.reserve(text.size() + 1);
  // The last character was a letter or digit, or a mark kept on one: a mark
  // that follows is kept with it. A mark after anything dropped would land on
  // another character, and one after a space on none.
  bool marks_follow = false;
  for (std::string_view rest = text; !rest.empty();) {
    const char32_t c = pop_scalar(rest);  // ill-formed bytes come out as U+FFFD: dropped
    const bool base = is_alphanumeric(c);
    const bool mark = marks_follow && is_combining_mark(c);
    if (base || mark || c == U' ' || c == U'-' || c == U'_') append_utf8(kept, c);
    marks_follow = base || mark;
  }
  // Spaces are the only white space left to trim.
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string name = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  // The name has no dot, so it is the whole stem that Windows looks at: a low
  // line after it makes "nul" the plain file nul_.json on every system.
  if (platform::is_windows_device_name(name)) name += '_';
  return name;
}

std::vector<std::string> list_profiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  // "." and ".." never come out of a directory_iterator.
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    std::string name = to_utf8(it->path().filename().native());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;  // no extension
    if (std::string_view(name).substr(dot + 1) != "json") continue;
    name.resize(dot);
    names.push_back(std::move(name));
  }
  // std::string compares as unsigned bytes: UTF-8 byte order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> list_profiles() {
  const auto folder = profiles_dir();
  return folder ? list_profiles(*folder) : std::vector<std::string>{};
}

SaveProfileResult save_profile(const std::filesystem::path& folder, std::string_view typed_name,
                               const Config& config) {
  const std::string name = sanitize_profile_name(typed_name);
  if (name.empty()) return SaveProfileResult::Skipped;
  Config saved = config;
  saved.profile_hotkeys.clear();  // kept in config.json only
  return write_config_file(folder / path_from_utf8(name + ".json"), saved) ? SaveProfileResult::Saved
                                                                             : SaveProfileResult::Failed;
}

SaveProfileResult save_profile(std::string_view typed_name, const Config& config) {
  const auto folder = profiles_dir();
  return folder ? save_profile(*folder, typed_name, config) : SaveProfileResult::Skipped;
}

std::optional<Config> load_profile(const std::filesystem::path& folder, std::string_view listed_name) {
  const auto path = listed_profile_path(folder, listed_name);
  if (!path) return std::nullopt;
  std::optional<Config> config = read_config_file(*path);
  // A hand-edited file may hold them; loading a profile must not replace the
  // hotkeys of every profile.
  if (config) config->profile_hotkeys.clear();
  return config;
}

std::optional<Config> load_profile(std::string_view listed_name) {
  const auto folder = profiles_dir();
  return folder ? load_profile(*folder, listed_name) : std::nullopt;
}

void delete_profile(const std::filesystem::path& folder, std::string_view listed_name) {
  const auto path = listed_profile_path(folder, listed_name);
  if (!path) return;
  // A folder named like a profile is listed but is no profile's file: kept.
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(*path, error))) return;
  static_cast<void>(std::filesystem::remove(*path, error));  // a failure is ignored
}

void delete_profile(std::string_view listed_name) {
  if (const auto folder = profiles_dir()) delete_profile(*folder, listed_name);
}

}  // namespace tavrin
