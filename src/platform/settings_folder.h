#pragma once

#include <filesystem>
#include <optional>

namespace tavrin::platform {

// The per-user folder that roaming settings live under: on Windows the known
// folder RoamingAppData; on Linux $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config. Absent when it cannot be determined.
[[nodiscard]] std::optional<std::filesystem::path> user_settings_base();

}  // namespace tavrin::platform
