// The entry point: prints the version, or opens the window with the first
// renderer that works, and writes error.log when none does or when the program
// cannot start its threads.
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/application.h"
#include "ui/icon.h"
#include "window/window_shell.h"
#include "platform/close_signals.h"
#include "platform/command_line.h"
#include "platform/device_poller.h"
#include "platform/input_synthesizer.h"
#include "platform/timing.h"
#include "settings/store.h"

namespace tavrin {
namespace {

constexpr std::string_view kVersion = TAVRIN_VERSION;
constexpr RendererKind kRendererOrder[] = {RendererKind::Modern, RendererKind::OpenGl};

WindowOptions window_options() {
  WindowOptions options;
  options.title = "Tavrin";
  options.app_id = "tavrin";
  options.icon_rgba = draw_icon(kIconSize);
  options.icon_width = kIconSize;
  options.icon_height = kIconSize;
  options.width = 540;
  options.height = 640;
  options.min_width = 420;
  options.min_height = 460;
  return options;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Best effort: without a settings base there is no log, and a folder or file
// that cannot be written is ignored. Written in place, so a linked error.log
// stays a link and keeps its permissions.
void write_error_log(const std::vector<std::string>& failures) {
  const auto path = error_log_path();
  if (!path) return;
  static_cast<void>(create_folders(path->parent_path()));
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out << join(failures, "\n");  // no line break after the last entry
}

int run(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      platform::write_standard_output("tavrin " + std::string(kVersion) + "\n");
      return 0;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  // Ignored when refused: the program works as before, only less exactly
  // while in the background.
  static_cast<void>(platform::keep_full_speed_in_background());
  // Before the window starts any thread, which then inherits the blocked
  // signals. Without a listener the signals end the process as usual.
  static_cast<void>(platform::listen_for_close_signals(request_window_close));
  const WindowOptions options = window_options();
  std::vector<std::string> failures;
  for (const RendererKind renderer : kRendererOrder) {
    const ContentFactory create = [](WindowHost& host, UiFonts fonts) {
      return std::make_unique<Application>(host, fonts, platform::make_input_synthesizer,
                                           platform::make_device_poller);
    };
    const WindowResult result = run_native_window(options, renderer, create, started);
    switch (result.outcome) {
      case WindowOutcome::Closed:
        return 0;
      case WindowOutcome::FailedToOpen:
        failures.push_back(std::string(renderer_label(renderer)) + ": " + result.error);
        continue;
      case WindowOutcome::FailedToStart:
        // Fatal: the program cannot work without its threads, and another
        // renderer would only make a second Application fail the same way.
        failures.push_back(result.error);
        write_error_log(failures);
        platform::write_standard_error("Error: " + result.error + "\n");
        return 1;
      case WindowOutcome::FailedWhileOpen:
        // The Application has run and saved its settings at exit. Another
        // renderer would start a second engine beside the first one's threads,
        // which live until the process ends: give up instead.
        platform::write_standard_error(std::string(renderer_label(renderer)) + ": " + result.error +
                                       "\n");
        return 1;
    }
  }

  write_error_log(failures);
  platform::write_standard_error(join(failures, "\n") + "\n");
  platform::write_standard_error("Error: the window could not be opened: " + join(failures, "; ") +
                                 "\n");
  return 1;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  // The program's own path counts as an argument too.
  return tavrin::run(tavrin::platform::command_line_arguments(argc, argv));
}
