// The whole program, from its command line to the end of its window.
#pragma once

#include <string>
#include <vector>

#include "platform/device_poller.h"
#include "platform/input_synthesizer.h"

namespace tavrin {

// Runs the program with `args` (its own path first) and returns its exit
// status. The engine thread makes its input synthesizer and the watcher its
// device poller through the given factories: the system's own in the program,
// stand-ins in the tests of the whole program. Main thread.
int run_program(const std::vector<std::string>& args,
                platform::InputSynthesizerFactory make_synthesizer,
                platform::DevicePollerFactory make_poller);

}  // namespace tavrin
