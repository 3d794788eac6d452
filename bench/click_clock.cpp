// The benchmark's own X client: it watches what another program does to the X
// server and acts as the user, with every event stamped on CLOCK_MONOTONIC as
// it is received (the clock of Python's time.monotonic_ns, so the driver can
// compare its own readings).
//
//   click_clock cover            a window over the whole screen; reports every
//                                ButtonPress and KeyPress that reaches it
//   click_clock window           the same as an ordinary top-level window (not
//                                override-redirect, as popups are), which a run
//                                can send to: title "click clock", class
//                                "ClickClock", its pid; sent events count too
//   click_clock frames WINDOW    reports every repaint (XDamage) of WINDOW, an
//                                X window id in decimal or 0x hex
//
// Commands, one per line on standard input:
//   key KEYSYM HOLD_MS           presses the key with XTest, releases it HOLD_MS
//                                later; prints "press <ns>" as the press goes out
//                                and "release <ns>" as the release does
//   button N HOLD_MS             the same with mouse button N (8 and 9 are the
//                                side buttons)
//   sweep X0 X1 Y COUNT PER_S    moves the pointer with XTest COUNT times, PER_S
//                                moves a second, back and forth between X0 and
//                                X1 on row Y; prints "swept <ns>" after the last
//   quit
// Output lines: "ready", "button <ns> <server ms> <button>", "key <ns> <server ms>",
// "damage <ns>", "press <ns>", "release <ns>", "swept <ns>". Nothing waits on standard output
// while an event is due: the key release and the moves are timed in the same
// loop that receives the events, so no stamp is late because of them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// A key (code) or a mouse button (button) to let go of at at_ns; none pending
// when both are 0.
struct PendingRelease {
  KeyCode code = 0;
  unsigned int button = 0;
  std::int64_t at_ns = 0;

  bool pending() const { return code != 0 || button != 0; }
};

struct Sweep {
  int x0 = 0;
  int x1 = 0;
  int y = 0;
  int left = 0;       // moves still to make; none when 0
  int step = 1;       // pixels per move
  int x = 0;          // current column
  int direction = 1;  // +1 or -1
  std::int64_t period_ns = 0;
  std::int64_t next_ns = 0;
};

int fail(const char* what) {
  std::fprintf(stderr, "click_clock: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: click_clock cover | window | frames WINDOW");
  const std::string mode = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot open the display");
  int ignored = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &ignored, &ignored, &major, &minor) == False) {
    return fail("no XTest extension");
  }
  int damage_event = 0;

  if (mode == "cover" || mode == "window") {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = mode == "cover" ? True : False;
    attributes.event_mask = ButtonPressMask | KeyPressMask | StructureNotifyMask;
    const Window window = XCreateWindow(
        display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
        static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XStoreName(display, window, "click clock");
    XClassHint hint{const_cast<char*>("click_clock"), const_cast<char*>("ClickClock")};
    XSetClassHint(display, window, &hint);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    // Keys go to the window under the pointer only while the focus follows it.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  } else if (mode == "frames" && argc == 3) {
    const Window window = std::strtoul(argv[2], nullptr, 0);
    int damage_error = 0;
    if (XDamageQueryExtension(display, &damage_event, &damage_error) == False) {
      return fail("no DAMAGE extension");
    }
    XDamageCreate(display, window, XDamageReportNonEmpty);
  } else {
    return fail("usage: click_clock cover | window | frames WINDOW");
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  PendingRelease release;
  Sweep sweep;
  std::string input;
  bool input_open = true;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      const std::int64_t at = now_ns();
      if (event.type == ButtonPress) {
        std::printf("button %lld %lu %u\n", static_cast<long long>(at), event.xbutton.time, event.xbutton.button);
      } else if (event.type == KeyPress) {
        std::printf("key %lld %lu\n", static_cast<long long>(at), event.xkey.time);
      } else if (damage_event != 0 && event.type == damage_event + XDamageNotify) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        // Cleared at once, so that the next repaint reports again.
        XDamageSubtract(display, damage.damage, None, None);
        std::printf("damage %lld\n", static_cast<long long>(at));
      }
    }
    std::fflush(stdout);

    const std::int64_t now = now_ns();
    if (release.pending() && now >= release.at_ns) {
      if (release.code != 0) {
        XTestFakeKeyEvent(display, release.code, False, CurrentTime);
      } else {
        XTestFakeButtonEvent(display, release.button, False, CurrentTime);
      }
      XFlush(display);
      std::printf("release %lld\n", static_cast<long long>(now_ns()));
      std::fflush(stdout);
      release = PendingRelease{};
    }
    if (sweep.left > 0 && now >= sweep.next_ns) {
      XTestFakeMotionEvent(display, -1, sweep.x, sweep.y, CurrentTime);
      XFlush(display);
      sweep.x += sweep.direction * sweep.step;
      if (sweep.x >= sweep.x1 || sweep.x <= sweep.x0) sweep.direction = -sweep.direction;
      sweep.next_ns += sweep.period_ns;
      if (--sweep.left == 0) {
        std::printf("swept %lld\n", static_cast<long long>(now_ns()));
        std::fflush(stdout);
      }
    }
    if (!input_open && !release.pending() && sweep.left == 0) break;

    std::int64_t wait_ns = 100'000'000;
    if (release.pending()) wait_ns = std::min(wait_ns, release.at_ns - now_ns());
    if (sweep.left > 0) wait_ns = std::min(wait_ns, sweep.next_ns - now_ns());
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    wait_ns = std::max<std::int64_t>(wait_ns, 0);
    const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000),
                           static_cast<long>(wait_ns % 1'000'000'000)};
    ppoll(fds, input_open ? 2 : 1, &timeout, nullptr);
    if (!input_open || (fds[1].revents & (POLLIN | POLLHUP)) == 0) continue;

    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input_open = false;
      continue;
    }
    input.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      std::istringstream line(input.substr(0, end));
      std::string command;
      line >> command;
      if (command == "quit") {
        input_open = false;
      } else if (command == "key") {
        std::string name;
        int hold_ms = 30;
        line >> name >> hold_ms;
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
        if (code == 0) return fail("unknown key");
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XFlush(display);
        const std::int64_t pressed = now_ns();
        std::printf("press %lld\n", static_cast<long long>(pressed));
        std::fflush(stdout);
        release = PendingRelease{code, 0, pressed + std::int64_t{hold_ms} * 1'000'000};
      } else if (command == "button") {
        unsigned int button = 0;
        int hold_ms = 30;
        line >> button >> hold_ms;
        if (button == 0) return fail("bad button");
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XFlush(display);
        const std::int64_t pressed = now_ns();
        std::printf("press %lld\n", static_cast<long long>(pressed));
        std::fflush(stdout);
        release = PendingRelease{0, button, pressed + std::int64_t{hold_ms} * 1'000'000};
      } else if (command == "sweep") {
        Sweep s{};
        int per_second = 100;
        line >> s.x0 >> s.x1 >> s.y >> s.left >> per_second;
        if (s.left <= 0 || per_second <= 0 || s.x1 <= s.x0) return fail("bad sweep");
        s.step = std::max(1, (s.x1 - s.x0) / 50);
        s.x = s.x0;
        s.direction = 1;
        s.period_ns = 1'000'000'000 / per_second;
        s.next_ns = now_ns();
        sweep = s;
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
