// The settings reader on any bytes: it must end in a Config or a rejection,
// and every document it accepts must survive the trip that config.json takes
// through the program: written back by config_to_json, stored as UTF-8 and
// read again, equal to what was read first but for what the writer leaves out
// on purpose.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/config_json.h"
#include "settings/store.h"
#include "settings/unicode.h"

namespace {

void require(bool holds, const char* rule, std::string_view written) {
  if (holds) return;
  std::fprintf(stderr, "config_json: %s\nwritten:\n%.*s\n", rule, static_cast<int>(written.size()),
               written.data());
  std::abort();
}

// What config_to_json leaves out of a Config it is given: the notches of one
// that does not scroll, and of each step what its action does not use.
tavrin::Config as_written(tavrin::Config config) {
  if (config.action != tavrin::Action::Scroll) config.notches = tavrin::Config{}.notches;
  for (tavrin::Step& step : config.steps) {
    if (step.action != tavrin::Action::Key) {
      step.key.clear();
      step.hold_ms = 0;
    }
    if (step.action != tavrin::Action::Scroll) step.notches = 0;
  }
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = tavrin::config_from_json(text);
  if (!read) return 0;

  const std::string written = tavrin::config_to_json(*read);
  // read_config_file takes only UTF-8 within its size cap; anything else would
  // make the next start fall back to the defaults.
  require(tavrin::is_valid_utf8(written), "the written text is not UTF-8", written);
  require(written.size() <= tavrin::kMaxSettingsFileBytes, "the written text is too large",
          written);
  std::string failure;
  const auto again = tavrin::config_from_json(written, failure);
  require(again.has_value(), ("the written text is rejected: " + failure).c_str(), written);
  require(*again == as_written(*read), "the written text reads back different", written);
  require(tavrin::config_to_json(*again) == written, "writing again gives another text", written);
  return 0;
}
