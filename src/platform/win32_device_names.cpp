/*
 * Hands the name unchanged to is_windows_device_name and returns its answer.
 */
#include "platform/device_names.h"

namespace tavrin::platform {

bool names_a_device(std::string_view file_name) { return is_windows_device_name(file_name); }

}  // namespace tavrin::platform
