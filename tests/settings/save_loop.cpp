// Saves config.json and two profiles again and again, with a new version of
// the settings each time, until it is killed. The crash-safe save test kills
// it at random moments and reads what it left.
//   save_loop CONFIG_FOLDER FIRST_VERSION
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "settings/save_versions.h"
#include "settings/store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: save_loop CONFIG_FOLDER FIRST_VERSION\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // The test's clock for the kill starts here, not at the exec: starting takes
  // long and varies (a sanitizer's start-up, a loaded machine).
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
  for (std::uint64_t version = std::strtoull(argv[2], nullptr, 10);; ++version) {
    const tavrin::Config config = tavrin::test::versioned_config(version);
    // A failed write is a fault of the store here: the folder is the test's own.
    if (!tavrin::write_config_file(folder / "config.json", config) ||
        tavrin::save_profile(folder / "profiles", "alpha", config) != tavrin::SaveProfileResult::Saved ||
        tavrin::save_profile(folder / "profiles", "beta", config) != tavrin::SaveProfileResult::Saved) {
      return 1;
    }
  }
}
