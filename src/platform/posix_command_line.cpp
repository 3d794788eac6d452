/*
 * Copies the arguments into owned strings and writes text to the standard streams.
 */
#include <cstdio>

#include "platform/command_line.h"

namespace tavrin::platform {
namespace {

void write_all(std::FILE* stream, std::string_view text) {
  // Written by length, since a string_view need not end in a null character.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void write_standard_output(std::string_view text) { write_all(stdout, text); }
void write_standard_error(std::string_view text) { write_all(stderr, text); }

}  // namespace tavrin::platform
