// The time to write and to read back a settings file that holds a long click
// sequence, through the same calls the program makes for config.json.
//   settings_bench [steps (default 10000)] [rounds (default 21)]
// Prints "bytes N", then "write_ms" and "read_ms", each the median of the rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "settings/store.h"

namespace {

using Steady = std::chrono::steady_clock;

double median_ms(std::vector<Steady::duration> times) {
  std::sort(times.begin(), times.end());
  return std::chrono::duration<double, std::milli>(times[times.size() / 2]).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  if (steps < 0 || rounds < 1) return 2;

  tavrin::Config config;
  config.target = tavrin::Target::Sequence;
  for (long i = 0; i < steps; ++i) {
    config.steps.push_back(tavrin::Step{static_cast<std::int32_t>(i % 1920),
                                        static_cast<std::int32_t>(i % 1080),
                                        tavrin::MouseButton::Left, tavrin::ClickKind::Single,
                                        static_cast<std::uint64_t>(i % 500)});
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("settings_bench." + std::to_string(::getpid()));
  const std::filesystem::path file = folder / "config.json";

  std::vector<Steady::duration> writes;
  std::vector<Steady::duration> reads;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Steady::now();
    const bool written = tavrin::write_config_file(file, config);
    const auto t1 = Steady::now();
    const std::optional<tavrin::Config> read = tavrin::read_config_file(file);
    const auto t2 = Steady::now();
    if (!written || !read || read->steps.size() != config.steps.size()) {
      std::fprintf(stderr, "settings_bench: the file did not read back\n");
      std::filesystem::remove_all(folder);
      return 1;
    }
    writes.push_back(t1 - t0);
    reads.push_back(t2 - t1);
  }
  std::printf("bytes %ju\n", static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
  std::printf("write_ms %.2f\nread_ms %.2f\n", median_ms(writes), median_ms(reads));
  std::filesystem::remove_all(folder);
  return 0;
}
