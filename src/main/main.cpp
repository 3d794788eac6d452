/*
 * Prints the version if an argument is --version; otherwise does nothing.
 */
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("tavrin %s\n", TAVRIN_VERSION);
      return 0;
    }
  }
  return 0;
}
