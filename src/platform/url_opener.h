// Opens a web address in the user's browser.
#pragma once

#include <string>

namespace tavrin::platform {

// Hands `url` to the system's opener: on Linux `xdg-open` started directly
// (posix_spawnp, no shell, the address as its only argument), on Windows
// ShellExecuteW. Only "https://" and "http://" addresses are passed on; anything
// else is refused. Returns whether the opener was started; whether a browser then
// shows the page is not known. Window thread; does not wait for the browser.
[[nodiscard]] bool open_url(const std::string& url);

// Whether open_url would pass the address on (scheme check only).
bool is_web_url(const std::string& url);

}  // namespace tavrin::platform
