// What the end-to-end tests of the Linux program that act as a person share:
// places on the screen, a person's keys and buttons through XTest, the
// statuses that the program prints, and a fixture that starts the program on
// seeded settings.
#pragma once

#include "ui/e2e_support.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/config_json.h"
#include "settings/store.h"

namespace e2e {

inline double in_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Point {
  int x;
  int y;

  bool operator==(const Point&) const = default;
};

struct Area {
  Point at;
  int width;
  int height;

  Point middle() const { return {at.x + width / 2, at.y + height / 2}; }
  Point plus(Point offset) const { return {at.x + offset.x, at.y + offset.y}; }
};

// A person's keys and buttons, through XTest. Whatever is still down when it
// goes is let go, so that no test after this one starts with a key down.
class Fingers {
 public:
  explicit Fingers(::Display* d) : d_(d) {}
  ~Fingers() {
    for (const KeyCode code : keys_) XTestFakeKeyEvent(d_, code, False, CurrentTime);
    for (const unsigned int button : buttons_) XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XFlush(d_);
  }
  Fingers(const Fingers&) = delete;
  Fingers& operator=(const Fingers&) = delete;

  // Each returns when the event has gone out to the server.
  void key_down(KeySym key) {
    const KeyCode code = XKeysymToKeycode(d_, key);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XFlush(d_);
    keys_.push_back(code);
  }
  void key_up(KeySym key) {
    const KeyCode code = XKeysymToKeycode(d_, key);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    XFlush(d_);
    std::erase(keys_, code);
  }
  void button_down(unsigned int button) {
    XTestFakeButtonEvent(d_, button, True, CurrentTime);
    XFlush(d_);
    buttons_.push_back(button);
  }
  void button_up(unsigned int button) {
    XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XFlush(d_);
    std::erase(buttons_, button);
  }
  // Held 60 ms: several of the watcher's 8 ms polls see it, and far from the
  // 200 ms after which a recording keeps a key's hold.
  void tap_key(KeySym key) {
    key_down(key);
    std::this_thread::sleep_for(60ms);
    key_up(key);
  }
  void tap_button(unsigned int button) {
    button_down(button);
    std::this_thread::sleep_for(60ms);
    button_up(button);
  }
  // The pointer to `to` and a quick click there, sent together, so that a
  // run's own move or click of the same button does not come between them.
  // The poller still sees a press made and let go between two of its polls.
  void click_at(unsigned int button, Point to) {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), to.x, to.y, CurrentTime);
    XTestFakeButtonEvent(d_, button, True, CurrentTime);
    XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XFlush(d_);
  }
  // A press as a finger makes it, held for a while.
  void press_at(unsigned int button, Point to, std::chrono::milliseconds held) {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), to.x, to.y, CurrentTime);
    XTestFakeButtonEvent(d_, button, True, CurrentTime);
    XFlush(d_);
    std::this_thread::sleep_for(held);
    XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XFlush(d_);
  }
  // Returns when the server has moved the pointer.
  void move_to(Point to) {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), to.x, to.y, CurrentTime);
    XSync(d_, False);
  }

 private:
  ::Display* d_;
  std::vector<KeyCode> keys_;
  std::vector<unsigned int> buttons_;
};

inline constexpr const char* kDash = "\xe2\x80\x94";  // the status texts' "—"

// A final status "<prefix> — N <noun>": "Stopped — 42 clicks".
struct Ending {
  std::uint64_t count;
  std::string noun;
};

inline std::optional<Ending> ending(const std::string& status, const std::string& prefix) {
  const std::string head = prefix + " " + kDash + " ";
  if (status.rfind(head, 0) != 0) return std::nullopt;
  const std::string rest = status.substr(head.size());
  const auto space = rest.find(' ');
  if (space == std::string::npos || space == 0 || rest.find_first_not_of("0123456789") != space) {
    return std::nullopt;
  }
  return Ending{std::stoull(rest.substr(0, space)), rest.substr(space + 1)};
}

// The statuses that the program printed ("status: <text>" lines), oldest first.
inline std::vector<std::string> statuses(const Program& program) {
  std::vector<std::string> found;
  std::istringstream lines(program.err());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("status: ", 0) == 0) found.push_back(line.substr(8));
  }
  return found;
}

// The real program on settings of the test's own, on the test script's X
// server, which no window manager runs.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    ASSERT_NE(x_.get(), nullptr) << "cannot open the display";
    fs::create_directories(base_.config_dir());
  }

  void TearDown() override {
    if (program_ && program_->running()) close();
  }

  void seed(const tavrin::Config& config) {
    std::ofstream(base_.config_dir() / "config.json", std::ios::binary | std::ios::trunc)
        << tavrin::config_to_json(config);
  }

  std::optional<tavrin::Config> saved_config() const {
    return tavrin::read_config_file(base_.config_dir() / "config.json");
  }

  // Starts the program with the settings seeded, and waits for its window and
  // the watcher's first polls.
  void start() {
    program_.emplace(std::vector<std::string>{TAVRIN_EXE},
                     std::map<std::string, std::optional<std::string>>{{"XDG_CONFIG_HOME", base_.path().string()},
                                                                       {"TAVRIN_LOG_RENDERER", "1"}});
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 30s)) << program_->err();
    const auto window = x_.window_of(program_->pid(), 5s);
    ASSERT_TRUE(window);
    window_ = *window;
    ends_seen_ = 0;
    std::this_thread::sleep_for(300ms);  // the watcher's first polls
  }

  void close() {
    x_.close_window(window_);
    EXPECT_EQ(program_->wait_exit(15s), 0) << program_->err();
  }

  bool status_shows(const std::string& text, std::chrono::milliseconds timeout) {
    return program_->wait_for_stderr("status: " + text + "\n", timeout);
  }

  // Waits for the next final status "<prefix> — N <noun>" after the last one
  // that this found.
  std::optional<Ending> wait_for_end(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::optional<Ending> found;
    tavrin::poll_until(
        [&] {
          program_->drain(0ms);
          const auto all = statuses(*program_);
          for (; ends_seen_ < all.size() && !found; ++ends_seen_) found = ending(all[ends_seen_], prefix);
          return found.has_value();
        },
        timeout, 5ms);
    return found;
  }

  XServer x_;
  TempDir base_;
  std::optional<Program> program_;
  Window window_ = 0;
  std::size_t ends_seen_ = 0;  // statuses of the program that wait_for_end has looked at
};

}  // namespace e2e
