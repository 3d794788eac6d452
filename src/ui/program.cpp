// The program as main runs it: prints the version, or opens the window with
// the first renderer that works, and writes error.log when none does or when
// the program cannot start its threads.
#include "ui/program.h"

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
#include "platform/process_end.h"
#include "platform/single_instance.h"
#include "platform/timing.h"
#include "settings/store.h"

namespace tavrin {
namespace {

constexpr std::string_view kVersion = TAVRIN_VERSION;
constexpr RendererKind kRendererOrder[] = {RendererKind::Modern, RendererKind::OpenGl};
// From the start of the close to the end of the process, whatever hangs on the
// way: the Application's own bounded waits, the window's teardown.
constexpr std::chrono::milliseconds kCloseDeadline{1800};

// The Application, with a deadline on its close: once the window starts to
// close, the process ends within kCloseDeadline even if the rest of the close
// never returns.
class ClosesInTime final : public WindowContent {
 public:
  explicit ClosesInTime(std::unique_ptr<Application> application)
      : application_(std::move(application)) {}

  void update() override { application_->update(); }

  // Once the Application has released what it held and saved, the process
  // ends here: the engine and watcher threads are still running and may be
  // stuck inside a call to the system, and the window's teardown that would
  // follow can hang inside the graphics driver (wine's Direct3D did, for
  // minutes). The system takes the window and the device with the process.
  void on_exit() override {
    static_cast<void>(platform::end_process_after(
        kCloseDeadline, 0, "The close took too long; the process ends without waiting for it."));
    application_->on_exit();
    platform::end_process_now(0);
  }

 private:
  std::unique_ptr<Application> application_;
};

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

}  // namespace

int run_program(const std::vector<std::string>& args, const SystemAccess& system) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      platform::write_standard_output("tavrin " + std::string(kVersion) + "\n");
      return 0;
    }
  }
  // Held until the process ends. A second start shows this copy's window
  // instead of opening another: two copies would both answer the hotkeys and
  // overwrite each other's settings.
  const platform::InstanceClaim claim = platform::claim_single_instance(window_options().app_id);
  if (claim.outcome == platform::InstanceClaim::Outcome::AnotherCopyRuns) return 0;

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
    const ContentFactory create = [&](WindowHost& host, UiFonts fonts) {
      return std::make_unique<ClosesInTime>(
          std::make_unique<Application>(host, fonts, system));
    };
    const WindowResult result = run_native_window(options, renderer, create, started);
    switch (result.outcome) {
      case WindowOutcome::Closed:
        // Not reached: the close ends the process (ClosesInTime::on_exit).
        platform::end_process_now(0);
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
        platform::end_process_now(1);
    }
  }

  write_error_log(failures);
  platform::write_standard_error(join(failures, "\n") + "\n");
  platform::write_standard_error("Error: the window could not be opened: " + join(failures, "; ") +
                                 "\n");
  return 1;
}

}  // namespace tavrin
