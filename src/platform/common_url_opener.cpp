#include "platform/url_opener.h"

namespace tavrin::platform {

bool is_web_url(const std::string& url) {
  // Control characters never belong in an address; refusing them keeps the
  // opener from seeing anything that could read as a second argument or line.
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  const auto starts_with = [&](const char* prefix) { return url.rfind(prefix, 0) == 0; };
  return (starts_with("https://") && url.size() > 8) || (starts_with("http://") && url.size() > 7);
}

}  // namespace tavrin::platform
