// Profile names on any bytes, in a private profiles folder under $TMPDIR:
//  - the input as a typed name: sanitised, saved, listed under the sanitised
//    name, loaded back and deleted, leaving the folder as it was;
//  - the input as the name of a file put into the folder by other means:
//    listed by the ".json" rule, and loading or deleting the listed name never
//    reaches another file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_names.h"
#include "settings/config_json.h"
#include "settings/store.h"
#include "settings/unicode.h"

namespace {

namespace fs = std::filesystem;

fs::path folder;  // the profiles folder, made once per process
const std::string sentinel = "sentinel";  // a profile that no input may remove

void require(bool holds, const char* rule, std::string_view input) {
  if (holds) return;
  std::fprintf(stderr, "profile_names: %s\ninput: \"", rule);
  for (const unsigned char c : input) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

bool write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return (::close(fd) == 0) && ok;
}

bool kept_character(char32_t c) {
  return c == U' ' || c == U'-' || c == U'_' || tavrin::is_alphanumeric(c) ||
         tavrin::is_combining_mark(c);
}

void typed_name(std::string_view input) {
  const std::string name = tavrin::sanitize_profile_name(input);
  require(tavrin::is_valid_utf8(name), "the sanitised name is not UTF-8", input);
  for (std::string_view rest = name; !rest.empty();) {
    require(kept_character(tavrin::pop_scalar(rest)), "the sanitised name keeps a dropped character",
            input);
  }
  require(name.empty() || (name.front() != ' ' && name.back() != ' '),
          "the sanitised name has a space at one end", input);
  // A device's name gets one low line: the only byte that a name gains.
  require(name.size() <= input.size() + 1, "the sanitised name is longer than the typed one", input);
  require(!tavrin::platform::is_windows_device_name(name + ".json"),
          "the sanitised name is a Windows device's", input);
  require(tavrin::sanitize_profile_name(name) == name, "sanitising twice changes the name", input);

  tavrin::Config config;
  config.key = name;
  config.ms = input.size();
  const auto result = tavrin::save_profile(folder, input, config);
  if (name.empty()) {
    require(result == tavrin::SaveProfileResult::Skipped, "an empty name was not skipped", input);
    return;
  }
  // A name whose file name fits the file system must save.
  if (name.size() + 5 <= NAME_MAX) {
    require(result == tavrin::SaveProfileResult::Saved, "a sanitised name could not be saved", input);
  }
  if (result != tavrin::SaveProfileResult::Saved) {
    require(entries() == std::vector<std::string>{sentinel + ".json"},
            "a failed save left a file behind", input);
    return;
  }
  const std::vector<std::string> expected_list =
      name < sentinel ? std::vector<std::string>{name, sentinel} : std::vector<std::string>{sentinel, name};
  require(tavrin::list_profiles(folder) ==
              (name == sentinel ? std::vector<std::string>{sentinel} : expected_list),
          "a saved profile is not listed under its sanitised name", input);
  require(tavrin::load_profile(folder, name) == config, "a saved profile does not load back", input);
  if (name == sentinel) return;
  tavrin::delete_profile(folder, name);
  require(tavrin::list_profiles(folder) == std::vector<std::string>{sentinel},
          "deleting a saved profile did not remove exactly its file", input);
}

void file_put_there(std::string_view input) {
  const std::string file(input);
  if (file.empty() || file.size() > NAME_MAX || file == "." || file == ".." ||
      file.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
      file == sentinel + ".json") {
    return;  // no single file name, or the sentinel's own
  }
  require(write_file(folder / file, tavrin::config_to_json(tavrin::Config{})),
          "the file could not be made", input);

  const auto dot = file.rfind('.');
  const bool listed = dot != std::string::npos && dot != 0 && file.substr(dot) == ".json";
  const std::string listed_name = listed ? tavrin::utf8_with_replacement(file.substr(0, dot)) : "";
  std::vector<std::string> expected{sentinel};
  if (listed) expected.push_back(listed_name);
  std::sort(expected.begin(), expected.end());
  require(tavrin::list_profiles(folder) == expected, "the listing does not follow the .json rule",
          input);

  if (listed) {
    // The listed name addresses the listed file itself, or nothing when it
    // cannot be one file name (a replaced byte or U+FFFD, a separator, a
    // control character).
    const bool addressable = listed_name == file.substr(0, dot) &&
                             listed_name.find_first_of("\\:") == std::string::npos &&
                             listed_name.find("\xEF\xBF\xBD") == std::string::npos &&
                             std::none_of(listed_name.begin(), listed_name.end(),
                                          [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    const auto loaded = tavrin::load_profile(folder, listed_name);
    require(addressable ? loaded == tavrin::Config{} : !loaded.has_value(),
            "loading a listed name did not read the listed file", input);
    tavrin::delete_profile(folder, listed_name);
    require(fs::exists(folder / (sentinel + ".json")), "deleting a listed name removed another file",
            input);
    require(fs::exists(folder / file) != addressable, "deleting a listed name missed its own file",
            input);
  }
  fs::remove(folder / file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "tavrin-fuzz-profiles-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("profile_names: mkdtemp");
    std::abort();
  }
  folder = pattern;
  if (!tavrin::write_config_file(folder / (sentinel + ".json"), tavrin::Config{})) std::abort();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  typed_name(input);
  file_put_there(input);
  return 0;
}
