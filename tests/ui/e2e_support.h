// What the end-to-end tests share: a private settings base, a program started
// as a child process with its output read through pipes, and the X server the
// test script starts.
#pragma once

// gtest first: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include "test_support.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A fresh settings base (XDG_CONFIG_HOME), removed afterwards.
class TempDir : public tavrin::TempDir {
 public:
  TempDir() : tavrin::TempDir("tavrin-e2e") {}
  fs::path config_dir() const { return path() / "tavrin" / "Tavrin" / "config"; }
};

using tavrin::read_file;

// A program with its standard output and error read through pipes.
class Program {
 public:
  // `command` is the executable's path and its arguments. `env` overrides (a
  // value) or removes (absent) variables of this process's environment.
  Program(const std::vector<std::string>& command,
          const std::map<std::string, std::optional<std::string>>& env)
      : command_(command) {
    live_programs().push_back(this);
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        vars[name] = *value;
      } else {
        vars.erase(name);
      }
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : vars) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings = command;
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The default action for the signals that close the program, and none
    // blocked, whatever this test inherited (a shell's background job ignores
    // SIGINT, and the program keeps an ignored signal ignored).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  ~Program() {
    std::erase(live_programs(), this);
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_fd_);
    close(err_fd_);
  }

  // Every Program not yet destroyed, oldest first: what a failing test's
  // diagnosis looks at. Test thread only.
  static std::vector<Program*>& live_programs() {
    static std::vector<Program*> programs;
    return programs;
  }

  // Text that, once any program prints it on either stream, means that program
  // has failed (a crash report): a wait for anything else ends there. Set once,
  // before the tests start.
  static std::vector<std::string>& failure_marks() {
    static std::vector<std::string> marks;
    return marks;
  }

  pid_t pid() const { return pid_; }
  const std::vector<std::string>& command() const { return command_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // The failure mark the program printed, if any.
  std::optional<std::string> failure() const {
    for (const std::string& mark : failure_marks()) {
      if (out_.find(mark) != std::string::npos || err_.find(mark) != std::string::npos) return mark;
    }
    return std::nullopt;
  }

  // The exit status once the process has ended and was reaped (128 plus the
  // signal's number when a signal ended it).
  std::optional<int> status() const { return status_; }

  // Whether the process is still there (not yet ended and reaped); never waits.
  bool running() {
    reap();
    return pid_ > 0 && !status_;
  }

  // Reads what the program writes until both pipes close (its helpers may keep
  // them open after it ended) or the timeout passes.
  void drain(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (pump(until)) {
    }
  }

  // Reads what the program wrote until `text` shows in its standard error (or
  // output), it ends or prints a failure mark, or the timeout passes.
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for(err_, text, timeout);
  }
  bool wait_for_stdout(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for(out_, text, timeout);
  }

  // The exit status, or absent when the program still runs after the timeout.
  // Looks at the process between reads: a helper that inherited its pipes
  // (wine's) may keep them open long after it ended.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!status_ && Clock::now() < until) {
      if (!pump(std::min(until, Clock::now() + kSlice))) std::this_thread::sleep_for(10ms);
      reap();
    }
    // What it wrote last, unless its pipes outlive it.
    if (status_) drain(std::min(kAfterExit, remaining(until)));
    return status_;
  }

 private:
  // Between two looks at the process while waiting on its pipes.
  static constexpr std::chrono::milliseconds kSlice{50};
  // How long the pipes are still read once the process has ended: its last
  // words, unless a helper holds them open.
  static constexpr std::chrono::milliseconds kAfterExit{500};

  static std::chrono::milliseconds remaining(Clock::time_point until) {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
  }

  void reap() {
    if (pid_ <= 0 || status_) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }

  bool wait_for(const std::string& stream, const std::string& text,
                std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    std::optional<Clock::time_point> ended;
    while (stream.find(text) == std::string::npos) {
      const auto now = Clock::now();
      if (now >= until || failure()) return false;
      reap();
      if (status_ && !ended) ended = now;
      if (ended && now - *ended >= kAfterExit) return false;
      if (!pump(std::min(until, now + kSlice)) && !out_open_ && !err_open_) return false;
    }
    return true;
  }

  // Reads from whichever pipe has data, waiting until `until` at most; false
  // once both pipes are closed or nothing came before the deadline.
  bool pump(Clock::time_point until) {
    if (out_open_ == false && err_open_ == false) return false;
    pollfd fds[2] = {{out_open_ ? out_fd_ : -1, POLLIN, 0}, {err_open_ ? err_fd_ : -1, POLLIN, 0}};
    const auto left = remaining(until);
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? out_open_ : err_open_) = false;
      }
    }
    return true;
  }

  std::vector<std::string> command_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool out_open_ = true;
  bool err_open_ = true;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

// ---- With the X server that the test script starts.

// A connection to the X server, with what the tests ask of it.
class XServer {
 public:
  // The server of DISPLAY, or the one named.
  explicit XServer(const char* name = nullptr) : display_(XOpenDisplay(name)) {}
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ::Display* get() const { return display_; }

  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // The top-level window whose _NET_WM_PID is `pid`, once one is there.
  std::optional<Window> window_of(pid_t pid, std::chrono::milliseconds timeout) const {
    return find_top_level(timeout, [&](Window window) {
      const auto value = cardinals(window, "_NET_WM_PID");
      return !value.empty() && value[0] == pid;
    });
  }

  // The first mapped top-level window titled `title`, once one is there.
  std::optional<Window> window_named(const std::string& title,
                                     std::chrono::milliseconds timeout) const {
    return find_top_level(timeout, [&](Window window) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, window, &attributes) ||
          attributes.map_state != IsViewable) {
        return false;
      }
      char* name = nullptr;
      const bool match = XFetchName(display_, window, &name) && name != nullptr && title == name;
      if (name != nullptr) XFree(name);
      return match;
    });
  }

  std::vector<long> cardinals(Window window, const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, atom(property), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
      }
      XFree(data);
    }
    return values;
  }

  // What a window manager sends when the user clicks the close box.
  void close_window(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  void tap_key(KeySym key) const {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(60ms);  // several of the watcher's 8 ms polls
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

 private:
  template <typename Match>
  std::optional<Window> find_top_level(std::chrono::milliseconds timeout, Match match) const {
    const auto look = [&]() -> std::optional<Window> {
      Window root_return = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      std::optional<Window> found;
      if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
          if (match(children[i])) found = children[i];
        }
        if (children != nullptr) XFree(children);
      }
      return found;
    };
    return tavrin::read_until(look, [](const std::optional<Window>& found) { return found.has_value(); },
                              timeout, 20ms);
  }

  ::Display* display_;
};

// The top-level windows mapped from its making on: what a person would have
// seen come up, however briefly. Its own connection, so that no other reader
// takes the events. Under the x_server lock every window mapped is the
// program's under test.
class MapWatch {
 public:
  struct Mapped {
    Window window;
    std::string title;  // empty when the window was gone before it could be read
  };

  MapWatch() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
    XSetErrorHandler(old_handler_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The windows mapped since the last call, up to the first titled `title`,
  // or all of them once `timeout` has passed without it. Titles are read at
  // the map, since a window that failed may be gone a moment later.
  std::vector<Mapped> until(const std::string& title, std::chrono::milliseconds timeout) {
    std::vector<Mapped> mapped;
    if (display_ == nullptr) return mapped;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        mapped.push_back({event.xmap.window, title_of(event.xmap.window)});
        if (mapped.back().title == title) return mapped;
      }
      if (Clock::now() >= deadline) return mapped;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::string title_of(Window window) const {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
  }

  // A window may be gone by the time its title is asked for: Xlib's own
  // handler would end the test at that BadWindow.
  XErrorHandler old_handler_ = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  ::Display* display_;
};

// The first window that shows is the one that `renderer` drew, and a close
// request sent to it at once ends the program cleanly: no window showed
// before it (a renderer that failed), and none after.
inline void expect_only_the_drawn_window_shows(const XServer& x, MapWatch& maps, Program& program,
                                               const std::string& renderer,
                                               std::chrono::milliseconds start_timeout,
                                               std::chrono::milliseconds exit_timeout) {
  const auto shown = maps.until("Tavrin", start_timeout);
  ASSERT_FALSE(shown.empty()) << program.err();
  EXPECT_EQ(shown.size(), 1U) << "a window showed before the one drawn";
  x.close_window(shown.back().window);
  ASSERT_EQ(program.wait_exit(exit_timeout), 0) << program.err();
  EXPECT_NE(program.err().find("renderer: " + renderer + " "), std::string::npos) << program.err();
  EXPECT_TRUE(maps.until("Tavrin", 100ms).empty()) << "a window showed after the close";
}

// A window of the test's own at (x, y), placed there whatever manages windows,
// selecting `events` (ButtonPressMask, …) as well as StructureNotifyMask.
inline Window override_window(::Display* d, int x, int y, unsigned int size, long events) {
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, size, size, 0, 0, 0);
  XSetWindowAttributes override{};
  override.override_redirect = True;
  XChangeWindowAttributes(d, window, CWOverrideRedirect, &override);
  XSelectInput(d, window, events | StructureNotifyMask);
  XMapRaised(d, window);
  return window;
}

// How long the runs at 1 ms over far-apart steps with "Stop when I move the
// mouse" go on: TAVRIN_MOVE_RUN_SECONDS, 20 s when unset (ten minutes by
// hand: TAVRIN_MOVE_RUN_SECONDS=600).
inline std::chrono::seconds move_run_length() {
  const char* value = std::getenv("TAVRIN_MOVE_RUN_SECONDS");
  const long seconds = value != nullptr ? std::atol(value) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

// With default settings, F6 starts a run (a left click every 100 ms where the
// pointer is) and F6 again stops it. `clicks_within(span)` counts the clicks
// that arrive where the pointer rests during `span`.
template <typename CountClicks>
void expect_f6_starts_and_stops_a_run(const XServer& x, CountClicks clicks_within) {
  EXPECT_EQ(clicks_within(300ms), 0) << "clicks before the hotkey";

  x.tap_key(XK_F6);
  const int during = clicks_within(1500ms);
  EXPECT_GE(during, 5) << during;
  EXPECT_LE(during, 20) << during;

  x.tap_key(XK_F6);
  clicks_within(300ms);  // a click in flight when the stop came
  EXPECT_EQ(clicks_within(700ms), 0) << "clicks after the second F6";
}

}  // namespace e2e
