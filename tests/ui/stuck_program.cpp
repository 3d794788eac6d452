// tavrin as it is, except that its engine thread's input goes to the fake
// synthesizer and one call of the engine or the watcher never returns, as a
// call stuck inside the system would. TAVRIN_STUCK says which:
//   press    the first key or button press
//   pointer  the first pointer query (the fail-safe's, before each action)
//   poll     the watcher's device polls, from half a second after the start
// Each call of the synthesizer is written to standard error as
// "input: <call>", so that the tests see the releases that the close sends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/command_line.h"
#include "platform/device_poller.h"
#include "platform/fake_input_synthesizer.h"
#include "ui/program.h"

namespace {

using tavrin::platform::Direction;
using tavrin::platform::InputEvent;

const char* direction_name(Direction direction) {
  switch (direction) {
    case Direction::Press: return "press";
    case Direction::Release: return "release";
    case Direction::Click: return "click";
  }
  return "?";
}

void write_event(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::PointerQuery: std::fprintf(stderr, "input: pointer\n"); break;
    case InputEvent::Kind::Move: std::fprintf(stderr, "input: move\n"); break;
    case InputEvent::Kind::Button:
      std::fprintf(stderr, "input: button %s\n", direction_name(event.direction));
      break;
    case InputEvent::Kind::Key:
      std::fprintf(stderr, "input: key %s\n", direction_name(event.direction));
      break;
    case InputEvent::Kind::Wheel: std::fprintf(stderr, "input: wheel %d\n", event.notches); break;
  }
  std::fflush(stderr);
}

// The system's poller, until its polls stop returning after `working_for`.
class StuckPoller final : public tavrin::platform::DevicePoller {
 public:
  explicit StuckPoller(std::chrono::milliseconds working_for)
      : until_(std::chrono::steady_clock::now() + working_for) {}

  tavrin::platform::DeviceState poll() override {
    if (std::chrono::steady_clock::now() >= until_) {
      std::fprintf(stderr, "poll: stuck\n");
      std::fflush(stderr);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return real_->poll();
  }

 private:
  std::chrono::steady_clock::time_point until_;
  std::unique_ptr<tavrin::platform::DevicePoller> real_ = tavrin::platform::make_device_poller();
};

}  // namespace

int main(int argc, char** argv) {
  const char* stuck = std::getenv("TAVRIN_STUCK");
  const std::string_view mode = stuck != nullptr ? stuck : "";
  const auto input = tavrin::platform::FakeInput::create();
  input->watch(write_event);
  if (mode == "press") input->block_next_press();
  if (mode == "pointer") input->block_next_pointer_query();
  tavrin::platform::DevicePollerFactory make_poller = tavrin::platform::make_device_poller;
  if (mode == "poll") {
    make_poller = [] { return std::make_unique<StuckPoller>(std::chrono::milliseconds(500)); };
  }
  return tavrin::run_program(tavrin::platform::command_line_arguments(argc, argv),
                             {input->factory(), make_poller, {}});
}
