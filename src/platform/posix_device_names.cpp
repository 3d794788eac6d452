#include "platform/device_names.h"

namespace tavrin::platform {

// Devices live in /dev only: a name means the same file in every other folder.
bool names_a_device(std::string_view) { return false; }

}  // namespace tavrin::platform
