// Writes the seed inputs of the fuzzers from the program's own documents:
//   fuzz_seeds OUT REPO
//   OUT/config_json/    the writer's documents (the defaults, every field set),
//                       every string literal of the reader's tests and the
//                       config.json of the screenshot script
//   OUT/config_json.dict  the quoted strings of those documents, for -dict
//   OUT/profile_names/  typed names and file names of the profile tests
//   OUT/key_names/      every key name, without and with all modifiers
// Taken from the sources at each run, so the seeds follow the tests.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/key_names.h"
#include "settings/config_json.h"

namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string, not an error, so a caller has to judge the
// result by its content, as main does with the screenshot script and the reader's tests.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seeds are numbered from 0 in list order and written in binary mode, so control bytes and invalid
// UTF-8 reach the disk unchanged. Missing parent folders are created too.
void write_seeds(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  int n = 0;
  for (const std::string& seed : seeds) {
    std::ofstream(folder / ("seed-" + std::to_string(n++)), std::ios::binary) << seed;
  }
}

// The -1 for anything but a hex digit is what ends the \x loop in string_literals.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The string literals of a C++ source, raw and escaped, decoded. Comments and
// character literals are passed over; adjacent literals stay separate.
std::vector<std::string> string_literals(std::string_view source) {
  // One pass, with i at the start of the next token at each turn. The order of the tests matters:
  // comments go first so that quotes inside them open nothing, and the digit separator goes before
  // the character literal, which would otherwise swallow text up to the next apostrophe.
  std::vector<std::string> literals;
  std::size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (source.substr(i, 2) == "//") {
      i = source.find('\n', i);
    } else if (source.substr(i, 2) == "/*") {
      i = source.find("*/", i);
      // Without this test an unclosed comment would wrap npos + 2 round to 1 and scan the source
      // again from near its start.
      if (i != std::string_view::npos) i += 2;
    } else if (c == '\'' && i > 0 && std::isdigit(static_cast<unsigned char>(source[i - 1]))) {
      ++i;  // a digit separator: 200'000
    } else if (c == '\'') {
      // Skipped whole so that '"' does not open a string; a backslash takes the next character
      // with it, so '\'' does not end early.
      for (++i; i < source.size() && source[i] != '\''; ++i) {
        if (source[i] == '\\') ++i;
      }
      ++i;
    } else if (c == 'R' && source.substr(i + 1, 1) == "\"" &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(source[i - 1])) || source[i - 1] == '_'))) {
      // The delimiter lies between the quote and the parenthesis: for R"json(...)json" it is the 4
      // characters from i + 2, and close becomes )json" with its quote. Nothing inside is
      // unescaped. A raw string without its close ends the scan, keeping the literals found so
      // far.
      const std::size_t open = source.find('(', i);
      const std::string close = ")" + std::string(source.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = source.find(close, open);
      if (end == std::string_view::npos) break;
      literals.emplace_back(source.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (c == '"') {
      std::string text;
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] != '\\') {
          text += source[i];
          continue;
        }
        const char e = source[++i];
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case 'r': text += '\r'; break;
          case 'b': text += '\b'; break;
          case 'f': text += '\f'; break;
          case '0': text += '\0'; break;
          case 'x': {
            // Takes as many hex digits as follow, as C++ does: in \xC3\xA9 the second backslash
            // stops the first escape at 12 * 16 + 3 = 195, one byte.
            int value = 0;
            while (i + 1 < source.size() && hex_value(source[i + 1]) >= 0) value = value * 16 + hex_value(source[++i]);
            text += static_cast<char>(value);
            break;
          }
          default: text += e;  // \" \\ \'
        }
      }
      ++i;
      literals.push_back(std::move(text));
    } else {
      ++i;
    }
    if (i == std::string_view::npos) break;
  }
  return literals;
}

// The config.json that scripts/screenshots.sh writes, with the dark theme.
std::string screenshot_config(const std::string& script) {
  const std::size_t start = script.find("<<JSON\n");
  const std::size_t end = script.find("\nJSON\n", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  // 7 is the length of the opening marker with its newline; end is the newline before the closing
  // JSON, so the text has no final newline.
  std::string text = script.substr(start + 7, end - start - 7);
  for (std::size_t at; (at = text.find("$2")) != std::string::npos;) text.replace(at, 2, "true");
  return text;
}

tavrin::Config every_field_set() {
  // Many values sit at the limits of their types, and button and kind are set although the action
  // is Key. Scrolling is left to two of the steps.
  tavrin::Config c;
  c.hours = 18446744073709551615u;
  c.mins = 59;
  c.secs = 7;
  c.ms = 0;
  c.random_ms = 60000;
  c.action = tavrin::Action::Key;
  c.button = tavrin::MouseButton::Middle;
  c.kind = tavrin::ClickKind::Triple;
  c.hold_ms = 600000;
  // A quote, a backslash, a tab, a control byte and a two-byte UTF-8 letter, so the writer has to
  // deal with each of them inside one string.
  c.key = "a\"b\\c\td\x01\xC3\xA9";
  c.target = tavrin::Target::Sequence;
  // Spelled as a subtraction because 2147483648 by itself does not fit a 32-bit int.
  c.fixed_x = -2147483647 - 1;
  c.fixed_y = 2147483647;
  c.jitter_px = 4294967295u;
  // Steps are filled by position; members left off the end keep their defaults, so the first two
  // rows name no action.
  c.steps = {{1, -2, tavrin::MouseButton::Right, tavrin::ClickKind::Double, 3600000},
             {-5, 6, tavrin::MouseButton::Left, tavrin::ClickKind::Single, 0},
             {0, 0, tavrin::MouseButton::Left, tavrin::ClickKind::Single, 250,
              tavrin::Action::Key, "F12", 600000},
             {0, 0, tavrin::MouseButton::Left, tavrin::ClickKind::Single, 0,
              tavrin::Action::Key, "Space", 0},
             {640, 480, tavrin::MouseButton::Left, tavrin::ClickKind::Single, 0,
              tavrin::Action::Scroll, "", 0, 50},
             {-1, -1, tavrin::MouseButton::Middle, tavrin::ClickKind::Triple, 1,
              tavrin::Action::Scroll, "", 0, -3}};
  c.repeat = tavrin::RepeatMode::Times;
  c.repeat_times = 1;
  c.repeat_secs = 86400;
  c.start_delay_s = 60;
  c.hotkey_toggle = {true, false, true, "F12"};
  c.hotkey_record = {false, true, false, "Numpad5"};
  c.always_on_top = true;
  c.dark = false;
  c.failsafe = false;
  c.window = tavrin::ChosenWindow{"Untitled - Notes", "Notes\\Main", "notes.exe"};
  c.hotkey_mode = tavrin::HotkeyMode::Hold;
  c.stop_on_move = true;
  c.record_keys = true;
  c.profile_hotkeys = {{"", {false, false, false, "F1"}},
                       {"Form filling", {true, false, true, "F9"}},
                       {"\xC3\xA9t\xC3\xA9", {false, true, false, "Numpad5"}}};
  return c;
}

// Every quoted token of the documents, as libFuzzer dictionary entries.
std::string dictionary(const std::vector<std::string>& documents) {
  // Bare words and numbers that the search for quotes below cannot find. The set drops duplicates
  // and sorts, so the same documents give the same dictionary.
  std::set<std::string> tokens{"null", "true", "false", "-0", "18446744073709551615", "-2147483648"};
  for (const std::string& document : documents) {
    for (std::size_t open = document.find('"'); open != std::string::npos;) {
      std::size_t close = open + 1;
      while (close < document.size() && document[close] != '"') close += document[close] == '\\' ? 2 : 1;
      if (close >= document.size()) break;
      const std::string_view token(document.data() + open, close - open + 1);
      // The 32 bytes include both quotes, which leaves 30 for the content.
      if (token.size() <= 32) tokens.emplace(token);
      open = document.find('"', close + 1);
    }
  }
  std::ostringstream out;
  for (const std::string& token : tokens) {
    // The outer quotes belong to the dictionary format and the token's own are escaped inside
    // them: "ms" becomes "\"ms\"".
    out << '"';
    for (const char c : token) {
      // Where char is signed, 0xC3 would be passed on as a negative int and print as FFFFFFC3; as
      // an unsigned char it gives \xC3, four characters that fill the buffer with the final zero.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out << escaped;
        continue;
      }
      if (c == '"' || c == '\\') out << '\\';
      out << c;
    }
    out << "\"\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT REPO\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path repo = argv[2];

  std::vector<std::string> documents{tavrin::config_to_json(tavrin::Config{}),
                                     tavrin::config_to_json(every_field_set())};
  const std::string screenshot = screenshot_config(read_text(repo / "scripts/screenshots.sh"));
  if (screenshot.empty()) {
    std::fprintf(stderr, "fuzz_seeds: no config.json in scripts/screenshots.sh\n");
    return 1;
  }
  documents.push_back(screenshot);
  const auto tests = string_literals(read_text(repo / "tests/settings/config_json_test.cpp"));
  // A low count shows that the tests were not found or not scanned properly. Both this check and
  // the one above come before the first write, so a failure leaves OUT untouched.
  if (tests.size() < 50) {
    std::fprintf(stderr, "fuzz_seeds: too few string literals in the reader's tests\n");
    return 1;
  }
  documents.insert(documents.end(), tests.begin(), tests.end());
  write_seeds(out / "config_json", documents);
  // Must follow write_seeds, which creates OUT on the way to its subfolder; ofstream creates no
  // folders.
  std::ofstream(out / "config_json.dict", std::ios::binary) << dictionary(documents);

  // Covers separators, outer spaces, the extension in both cases or alone, names with nothing but
  // spaces or slashes, and a byte that is not UTF-8.
  std::vector<std::string> profiles{"  my/profile:1  ", "Zeta", "alpha", "10", "9", "a.b.json",
                                    "x.JSON", ".json", "notes.txt", "Form filling.json", "\xC3\xA9t\xC3\xA9",
                                    "caf\xC3\xA9.json", "a\xFF.json", "   ", "///"};
  for (const auto& name : string_literals(read_text(repo / "tests/settings/store_test.cpp"))) {
    if (name.size() <= 64) profiles.push_back(name);
  }
  write_seeds(out / "profile_names", profiles);

  std::vector<std::string> keys;
  // Relies on the key ids running from 0 to kKeyIdCount - 1 without gaps.
  for (std::size_t i = 0; i < tavrin::kKeyIdCount; ++i) {
    const std::string name(tavrin::key_name(static_cast<tavrin::KeyId>(i)));
    // The first byte carries the modifiers and the name follows: F12 gives the four bytes 08 46 31
    // 32.
    keys.push_back('\x08' + name);  // the hotkey alone, its key down
    keys.push_back('\xFF' + name);  // all modifiers asked for and down
  }
  // The last two are malformed UTF-8: an encoded surrogate, U+D800, and a value just past
  // U+10FFFF.
  for (const char* text : {"", "f6", "F21", "Ctrl", "\xC3\xA9", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    // Built by count because a "\0" literal would convert to an empty string and lose the leading
    // byte; the empty text thus still gives a seed of one byte.
    keys.push_back(std::string(1, '\0') + text);
  }
  write_seeds(out / "key_names", keys);
  return 0;
}
