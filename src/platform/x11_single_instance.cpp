// The one-copy claim on Linux: a lock (flock) on a file in the user's runtime
// folder, named after the X display, that holds the process id of the copy
// that took it. A second copy finds that copy's window by its _NET_WM_PID and
// WM_CLASS and asks the X server to show it.
#include "platform/single_instance.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/posix_fd.h"
#include "platform/x11_connect_lock.h"

namespace tavrin::platform {
namespace {

// The X server that `display` (a DISPLAY value) names, as part of a file name:
// the screen number is dropped and "unix:" is the local server, so ":0",
// ":0.0" and "unix:0" are one server. A '/' (a socket's path) becomes '_'.
std::string server_of(std::string_view display) {
  std::string_view host;
  std::string_view server = display;
  if (const auto colon = display.rfind(':'); colon != std::string_view::npos) {
    host = display.substr(0, colon);
    server = display.substr(colon);
    if (const auto dot = server.find('.'); dot != std::string_view::npos) server = server.substr(0, dot);
  }
  std::string name = host == "unix" ? std::string(server) : std::string(host) + std::string(server);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// The user's runtime folder: $XDG_RUNTIME_DIR when it is set to an absolute
// path, which the session made for this user alone. Else a folder of the
// user's own below $TMPDIR (or /tmp), made when missing and used only when it
// is a real folder (not a link), owned by the user and closed to everyone
// else: another user could have put one there first. Invalid when none fits.
OwnedFd open_runtime_folder(const std::string& app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    return OwnedFd(::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" +
                             app_id + "-" + std::to_string(::getuid());
  static_cast<void>(::mkdir(folder.c_str(), 0700));  // EEXIST when there: checked below
  OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || status.st_uid != ::getuid() ||
      (status.st_mode & 077) != 0) {
    return OwnedFd();
  }
  return fd;
}

// The process id written in the lock file; absent while the holder has not
// written it yet.
std::optional<pid_t> holder_of(const OwnedFd& lock) {
  char text[32];
  const ssize_t n = ::pread(lock.get(), text, sizeof text, 0);
  pid_t pid = 0;
  if (n <= 0 || std::from_chars(text, text + n, pid).ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// The first 32-bit values of a window property, as Xlib hands them (longs).
std::vector<long> property_values(Display* d, Window window, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(d, window, property, 0, 4096, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    XFree(data);
  }
  return values;
}

// The top-level windows: those the window manager lists as its clients, then
// the root window's children, which are the windows themselves when no window
// manager runs (and its frames when one does).
std::vector<Window> top_level_windows(Display* d) {
  const Window root = DefaultRootWindow(d);
  std::vector<Window> windows;
  for (const long client :
       property_values(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
    windows.push_back(static_cast<Window>(client));
  }
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &root_return, &parent, &children, &count) != 0 && children != nullptr) {
    windows.insert(windows.end(), children, children + count);
    XFree(children);
  }
  return windows;
}

bool has_class(Display* d, Window window, const std::string& window_class) {
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint) == 0) return false;
  const bool match = hint.res_class != nullptr && window_class == hint.res_class;
  XFree(hint.res_name);
  XFree(hint.res_class);
  return match;
}

// Whether the window has shown: it is mapped, or a window manager keeps it
// (minimised, or on another desktop). A window that the program has not
// shown yet is neither, and must not be shown before its first frame.
bool has_shown(Display* d, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state != IsUnmapped) {
    return true;
  }
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const std::vector<long> state = property_values(d, window, wm_state, wm_state);
  return !state.empty() && (state[0] == NormalState || state[0] == IconicState);
}

// Maps and raises the window, which undoes a minimise and is all there is to
// showing it without a window manager, and asks the window manager to activate
// it, as a program does for its own window (source 1).
void show_window(Display* d, Window window) {
  XMapRaised(d, window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
}

// Shows the top-level window of process `pid` whose class is `window_class`,
// on the server of DISPLAY. Nothing when there is none, or it has not shown yet.
void show_window_of(pid_t pid, const std::string& window_class) {
  DisplayConnection display;
  {
    const std::lock_guard lock(x11_connect_mutex);
    display.reset(XOpenDisplay(nullptr));
  }
  Display* d = display.get();
  if (d == nullptr) return;
  // A window may be gone between the listing and a request about it. Xlib's
  // own handler would end the process at that error; this one ignores it.
  const XErrorHandler old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  for (const Window window : top_level_windows(d)) {
    const std::vector<long> owner = property_values(d, window, wm_pid, XA_CARDINAL);
    if (owner.empty() || owner[0] != pid || !has_class(d, window, window_class)) continue;
    if (has_shown(d, window)) show_window(d, window);
    break;
  }
  XSync(d, False);  // the requests reach the server, and their errors this handler
  XSetErrorHandler(old_handler);
}

}  // namespace

// The session is the X server: without DISPLAY, no claim is made (and no X11
// window can open).
InstanceClaim claim_single_instance(const std::string& app_id) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return {};
  const OwnedFd folder = open_runtime_folder(app_id);
  if (!folder.valid()) return {};
  const std::string name = app_id + "-" + server_of(display) + ".lock";
  OwnedFd lock(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return {};

  // The lock belongs to this open file, which no child process inherits, and
  // ends with the last descriptor of it: at the latest with the process.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    // Written over the last holder's id, then cut to its length: a reader
    // meanwhile still reads a whole id up to its line break. Unwritten, a
    // second copy finds no window to show, and just ends.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::pwrite(lock.get(), pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size())) {
      static_cast<void>(::ftruncate(lock.get(), static_cast<off_t>(pid.size())));
    }
    return {InstanceClaim::Outcome::Ours, std::make_shared<OwnedFd>(std::move(lock))};
  }
  if (errno != EWOULDBLOCK) return {};
  if (const auto holder = holder_of(lock)) show_window_of(*holder, app_id);
  return {InstanceClaim::Outcome::AnotherCopyRuns, nullptr};
}

}  // namespace tavrin::platform
