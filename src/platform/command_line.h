// The program's command line and its standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// The arguments, the program's own path first, in UTF-8. On Linux they are
// `argv` as given; on Windows they are split from GetCommandLineW with the
// system's rules for quotes and backslashes, since `argv` there holds only
// what the ANSI code page can spell. Main thread.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Writes `text` to standard output or standard error, best effort. A Windows
// program without a console writes to a redirected stream when it has one,
// else to the console of the program that started it, when there is one; text
// that has nowhere to go is lost. Main thread.
void write_standard_output(std::string_view text);
void write_standard_error(std::string_view text);

}  // namespace tavrin::platform
