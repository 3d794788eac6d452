// The whole program, from its command line to the end of its window.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_shared.h"

namespace tavrin {

// Runs the program with `args` (its own path first) and returns its exit
// status. The engine and watcher threads reach the system through `system`:
// the system's own in the program, stand-ins in the tests of the whole
// program. Main thread.
int run_program(const std::vector<std::string>& args, const SystemAccess& system);

}  // namespace tavrin
