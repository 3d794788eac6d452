#pragma once

#include <string_view>

namespace tavrin::platform {

// True when Windows opens a file of this name, in any folder, as a device:
// when the name up to its first dot or colon, less the spaces at its end, is
// CON, PRN, AUX, NUL, or COM or LPT followed by one of 1–9, ¹, ² or ³, in any
// case of the ASCII letters (NUL.json, com1.txt, "Aux .json"). Writing such a
// file writes to the device, and opening COM1 may wait on a serial port.
// `file_name` is UTF-8. The same answer on every system, so that names chosen
// with it are plain files wherever a folder is copied. Any thread.
[[nodiscard]] bool is_windows_device_name(std::string_view file_name);

// True when this system opens `file_name` (UTF-8), in any folder, as a device:
// is_windows_device_name on Windows; never on Linux, where such a name is a
// plain file. Any thread.
[[nodiscard]] bool names_a_device(std::string_view file_name);

}  // namespace tavrin::platform
