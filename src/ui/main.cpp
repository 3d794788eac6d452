// The entry point: the program with the system's own input and devices.
#include "ui/program.h"
#include "platform/command_line.h"
#include "platform/device_poller.h"
#include "platform/input_synthesizer.h"
#include "platform/window_finder.h"

int main(int argc, char** argv) {
  // The program's own path counts as an argument too.
  return tavrin::run_program(tavrin::platform::command_line_arguments(argc, argv),
                             {tavrin::platform::make_input_synthesizer, tavrin::platform::make_device_poller,
                              tavrin::platform::make_window_finder});
}
