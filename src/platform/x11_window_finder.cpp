// X11 window finder and input into one window.
//
// Every request that names another program's window goes through XCB on
// Xlib's connection and takes its error with the reply (or, for SendEvent,
// through a checked request): the window may vanish at any moment, and an
// error left to Xlib would reach its process-wide error handler, which by
// default ends the process. Xlib itself is used only for what cannot fail:
// keysym lookup, text conversion, and a window of our own on the root.
//
// Input goes out with SendEvent: the server marks each event as sent by a
// client (send_event), moves no pointer and changes no focus, and delivers it
// to a window that is covered or unmapped just the same. Some programs ignore
// such events (xterm unless allowSendEvents is set).

// First: Xlib's macros (None) would break it.
#include "platform/window_finder.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_read.h"
#include "platform/x11_display.h"
#include "platform/x11_keys.h"
#include "platform/x11_primary_origin.h"

// Xlib's None would rename the enumerators of that name (WindowRefusal::None,
// DeliveryFault::None); X's own None is spelt XCB_NONE here.
#undef None

namespace tavrin::platform {

namespace {

// Takes a reply; absent on an error (the window is gone) or a broken connection.
template <typename T, typename Cookie, typename Take>
Reply<T> take(xcb_connection_t* connection, Cookie cookie, Take take_reply) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(take_reply(connection, cookie, &error));
  std::free(error);
  return reply;
}

// Atoms this code asks about, in the order of kAtomNames.
enum Atom : std::size_t {
  WmState,
  NetWmName,
  Utf8String,
  CompoundText,
  NetWmPid,
  NetClientList,
  NetWmWindowType,
  NetWmWindowTypeDesktop,
  NetWmWindowTypeDock,
  AtomCount,
};
constexpr std::array<std::string_view, AtomCount> kAtomNames = {
    "WM_STATE",        "_NET_WM_NAME",        "UTF8_STRING",
    "COMPOUND_TEXT",   "_NET_WM_PID",         "_NET_CLIENT_LIST",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
};
using Atoms = std::array<xcb_atom_t, AtomCount>;

Atoms intern_atoms(xcb_connection_t* connection) {
  std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
  for (std::size_t i = 0; i < AtomCount; ++i) {
    cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(kAtomNames[i].size()),
                                 kAtomNames[i].data());
  }
  Atoms atoms{};
  for (std::size_t i = 0; i < AtomCount; ++i) {
    const auto reply = take<xcb_intern_atom_reply_t>(connection, cookies[i], xcb_intern_atom_reply);
    atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  return atoms;
}

// WM_STATE's first field (ICCCM 4.1.3.1).
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

// A window property as it was read; type is None where the window has none.
struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;

  bool present() const { return type != XCB_ATOM_NONE; }
  // The 32-bit items of a format-32 property (CARDINAL, ATOM, WINDOW).
  std::vector<std::uint32_t> items() const {
    std::vector<std::uint32_t> out;
    if (format != 32) return out;
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
};

// Properties longer than this are cut: titles and window lists are far shorter.
constexpr std::uint32_t kPropertyMaxBytes = 1 << 16;

xcb_get_property_cookie_t ask_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
  return xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, kPropertyMaxBytes / 4);
}

// Absent when the window is gone.
std::optional<Property> take_property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  const auto reply = take<xcb_get_property_reply_t>(connection, cookie, xcb_get_property_reply);
  if (!reply) return std::nullopt;
  Property property{reply->type, reply->format, {}};
  const int length = xcb_get_property_value_length(reply.get());
  if (length > 0) {
    property.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          static_cast<std::size_t>(length));
  }
  return property;
}

std::optional<Property> read_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
  return take_property(connection, ask_property(connection, window, name));
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The file name of the program that runs as pid: its executable's, else the
// name the kernel keeps for it (another user's process hides its executable).
std::string program_of(std::uint32_t pid) {
  const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(proc / "exe", error);
  if (!error && exe.has_filename()) {
    std::string name = exe.filename().string();
    // An executable replaced on disk (a package upgrade) while it runs.
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
  }
  std::string comm = read_regular_file(proc / "comm", 256).value_or("");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  return comm;
}

// One Xlib connection, spoken to through XCB wherever a window may be gone.
class Connection {
 public:
  Connection() : display_(open_display()) {
    if (!display_) return;
    xcb_ = XGetXCBConnection(display_.get());
    root_ = static_cast<xcb_window_t>(DefaultRootWindow(display_.get()));
    atoms_ = intern_atoms(xcb_);
  }

  bool connected() const { return display_ != nullptr; }
  Display* display() const { return display_.get(); }
  xcb_connection_t* xcb() const { return xcb_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(Atom which) const { return atoms_[which]; }

  // The window's top-left corner on the root; absent when it is gone.
  std::optional<ScreenPoint> origin_on_root(xcb_window_t window, ScreenPoint at = {}) const {
    const auto reply = take<xcb_translate_coordinates_reply_t>(
        xcb_, xcb_translate_coordinates(xcb_, window, root_, clamp16(at.x), clamp16(at.y)),
        xcb_translate_coordinates_reply);
    if (!reply) return std::nullopt;
    return ScreenPoint{reply->dst_x, reply->dst_y};
  }

  // Where the window's client area is on the root; absent when it is gone.
  std::optional<ClientArea> client_area(xcb_window_t window) const {
    const auto geometry_cookie = xcb_get_geometry(xcb_, window);
    const std::optional<ScreenPoint> origin = origin_on_root(window);
    const auto geometry = take<xcb_get_geometry_reply_t>(xcb_, geometry_cookie, xcb_get_geometry_reply);
    if (!origin || !geometry) return std::nullopt;
    return ClientArea{*origin, geometry->width, geometry->height};
  }

  // The protocol carries 16-bit coordinates.
  static std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
  }

 private:
  DisplayPtr display_;
  xcb_connection_t* xcb_ = nullptr;
  xcb_window_t root_ = 0;
  Atoms atoms_{};
};

// ---------------------------------------------------------------------------
// Input into one window.

constexpr std::uint16_t button_mask(unsigned int number) {
  return static_cast<std::uint16_t>(XCB_BUTTON_MASK_1 << (number - 1));
}

// A position as the protocol carries it.
struct Point16 {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// The windows from the top-level down to the deepest mapped one under the
// pointer, each with the pointer's position in it.
struct PointerPath {
  struct Step {
    xcb_window_t window;
    Point16 at;
    std::uint32_t listening;       // every client's event mask on it
    std::uint32_t not_propagated;  // its do-not-propagate mask
  };
  std::vector<Step> steps;  // steps[0] is the top-level
  Point16 on_root;
};

// Deeper than this, a window tree is not a program's own.
constexpr std::size_t kMaxDepth = 64;

class X11WindowInput final : public WindowInput {
 public:
  explicit X11WindowInput(xcb_window_t window) : window_(window) {
    if (!connection_.connected()) {
      // No server: nothing can reach the window, as if it were gone.
      fault_ = DeliveryFault::WindowGone;
      return;
    }
    Display* display = connection_.display();
    if (!connection_.origin_on_root(window_)) {
      fault_ = DeliveryFault::WindowGone;
      return;
    }
    xkb_event_ = follow_keyboard_changes(display);
    randr_event_ = follow_output_changes(display, connection_.root());
    sync_server_time();
  }

  ~X11WindowInput() override {
    if (!connection_.connected()) return;
    drop_pointer_answer();
    for (const xcb_void_cookie_t cookie : unchecked_) xcb_discard_reply(connection_.xcb(), cookie.sequence);
  }

  DeliveryFault fault() override {
    settle(false);
    return fault_;
  }

  std::optional<ClientArea> client_area() override {
    if (fault_ != DeliveryFault::None) return std::nullopt;
    std::optional<ClientArea> area = connection_.client_area(window_);
    if (!area) check_gone();
    return area;
  }

  void expect_pointer_position() override {
    if (fault_ != DeliveryFault::None || pointer_asked_) return;
    pointer_cookie_ = xcb_query_pointer(connection_.xcb(), window_);
    pointer_asked_ = true;
    xcb_flush(connection_.xcb());
  }

  std::optional<ScreenPoint> pointer_position() override {
    if (fault_ != DeliveryFault::None) return std::nullopt;
    xcb_connection_t* xcb = connection_.xcb();
    const auto cookie = pointer_asked_ ? pointer_cookie_ : xcb_query_pointer(xcb, window_);
    pointer_asked_ = false;
    const auto reply = take<xcb_query_pointer_reply_t>(xcb, cookie, xcb_query_pointer_reply);
    // The answer came after the events sent before the question: checking
    // them waits for nothing more.
    settle(true);
    if (!reply) {
      check_gone();
      return std::nullopt;
    }
    // On another screen of the display win_x and win_y mean nothing.
    if (!reply->same_screen) return std::nullopt;
    origin_from_pointer_ = ScreenPoint{reply->root_x - reply->win_x, reply->root_y - reply->win_y};
    return ScreenPoint{reply->win_x, reply->win_y};
  }

  ScreenPoint primary_origin() override {
    if (fault_ != DeliveryFault::None) return {};
    read_events();
    // Right after a pointer query (the fail-safe's test) its answer has told
    // where the window is; otherwise it is asked.
    std::optional<ScreenPoint> origin = std::exchange(origin_from_pointer_, std::nullopt);
    if (!origin) origin = connection_.origin_on_root(window_);
    if (!origin) {
      check_gone();
      return {};
    }
    // Asked once, and again only after RandR tells of a change: the fail-safe
    // reads it before every click.
    if (!primary_on_root_) {
      primary_on_root_ = randr_event_ < 0 ? ScreenPoint{}
                                          : query_primary_origin(connection_.display(), connection_.root());
    }
    return ScreenPoint{primary_on_root_->x - origin->x, primary_on_root_->y - origin->y};
  }

  bool move_to(ScreenPoint point) override {
    if (!ready_to_send()) return false;
    const Point16 to{Connection::clamp16(point.x), Connection::clamp16(point.y)};
    // Back to the same place soon after (a fixed point clicked at 1 ms): the
    // path found there serves again, and is found anew every kPathLife.
    const bool same_place = moved_ && to.x == at_.x && to.y == at_.y;
    if (!same_place || Steady::now() - path_found_ >= kPathLife) path_.reset();
    at_ = to;
    moved_ = true;
    return send_motion();
  }

  bool mouse_button(PointerButton button, Direction direction) override {
    const std::optional<PointerPath> path = path_to_send();
    if (!path) return false;
    return send_button(*path, x_button(button), direction);
  }

  // Each notch a click of button 4 or 5, as the server reports a real wheel.
  bool wheel(std::int32_t notches) override {
    if (notches == 0) return ready_to_send();
    const std::optional<PointerPath> path = path_to_send();
    if (!path) return false;
    const unsigned int number = x_wheel_button(notches);
    for (std::int64_t i = 0; i < std::abs(std::int64_t{notches}); ++i) {
      if (!send_button(*path, number, Direction::Click)) return false;
    }
    return true;
  }

  bool key(KeyStroke stroke, Direction direction) override {
    if (!ready_to_send()) return false;
    // The release of a held key goes to the key that went down, even when the
    // keyboard mapping changed meanwhile.
    std::optional<ResolvedKey> resolved;
    if (direction == Direction::Release && held_ && held_->stroke == stroke) {
      resolved = held_->key;
      held_.reset();
    } else {
      resolved = resolve(stroke);
    }
    // A character on no key of the mapping cannot be typed this way.
    if (!resolved) return false;
    const std::uint16_t state = buttons_ | (resolved->with_shift ? XCB_MOD_MASK_SHIFT : 0);
    bool sent = true;
    if (direction != Direction::Release) {
      sent = send_key(XCB_KEY_PRESS, resolved->code, state, XCB_EVENT_MASK_KEY_PRESS) && sent;
    }
    if (direction == Direction::Press) held_ = Held{stroke, *resolved};
    if (direction != Direction::Press) {
      sent = send_key(XCB_KEY_RELEASE, resolved->code, state, XCB_EVENT_MASK_KEY_RELEASE) && sent;
    }
    return sent;
  }

 private:
  using Steady = std::chrono::steady_clock;

  struct ResolvedKey {
    xcb_keycode_t code;
    bool with_shift;
  };
  struct Held {
    KeyStroke stroke;
    ResolvedKey key;
  };

  // The server's time stamps count milliseconds. Toolkits tell a double click
  // from two clicks, and order events, by them, so CurrentTime (0) will not
  // do: the server's clock is read once, from the PropertyNotify of a window
  // of our own, and followed with the local monotonic clock from there.
  // Counted from before the question and rounded up, so that a stamp is never
  // older than the server's clock at that moment, as a real event's never is.
  void sync_server_time() {
    Display* display = connection_.display();
    synced_ = Steady::now();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0,
                                       InputOnly, CopyFromParent, CWEventMask, &attributes);
    XChangeProperty(display, clock, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, clock, PropertyChangeMask, &event);
    server_time_ = static_cast<xcb_timestamp_t>(event.xproperty.time);
    XDestroyWindow(display, clock);
    XFlush(display);
  }

  xcb_timestamp_t server_time() const {
    const auto elapsed = std::chrono::ceil<std::chrono::milliseconds>(Steady::now() - synced_);
    // Wraps after 49.7 days, as the server's own does.
    return static_cast<xcb_timestamp_t>(server_time_ + static_cast<std::uint64_t>(elapsed.count()));
  }

  // The only events this connection receives tell of keyboard mapping and
  // RandR changes; reading them keeps the keysym lookup and the primary's
  // corner current, and the queue short.
  void read_events() {
    Display* display = connection_.display();
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (!read_keyboard_change(xkb_event_, event) && read_output_change(randr_event_, event)) {
        primary_on_root_.reset();
      }
    }
  }

  std::optional<ResolvedKey> resolve(KeyStroke stroke) {
    const KeySym keysym = stroke_keysym(stroke);
    if (keysym == NoSymbol) return std::nullopt;
    read_events();
    const KeyCode code = XKeysymToKeycode(connection_.display(), keysym);
    if (code == 0) return std::nullopt;
    // Named keys are always sent bare.
    const bool with_shift = !stroke.is_named && needs_shift(connection_.display(), code, keysym);
    return ResolvedKey{code, with_shift};
  }

  // Before anything goes out: a pointer answer not taken is dropped, the
  // events sent a while ago are checked; false once a fault is known.
  bool ready_to_send() {
    drop_pointer_answer();
    settle(false);
    return fault_ == DeliveryFault::None;
  }

  void drop_pointer_answer() {
    if (!pointer_asked_) return;
    xcb_discard_reply(connection_.xcb(), pointer_cookie_.sequence);
    pointer_asked_ = false;
  }

  // Checks the events sent and not yet checked: always when `now`, otherwise
  // only once the oldest has waited kSettleAfter, so that a click does not
  // wait for the server's answer to the one before. A check waits for the
  // server unless an answer to a later request has come.
  void settle(bool now) {
    if (unchecked_.empty()) return;
    if (!now && Steady::now() - unchecked_since_ < kSettleAfter) return;
    xcb_connection_t* xcb = connection_.xcb();
    bool failed = xcb_connection_has_error(xcb) != 0;
    for (const xcb_void_cookie_t cookie : unchecked_) {
      if (Reply<xcb_generic_error_t>(xcb_request_check(xcb, cookie))) failed = true;
    }
    unchecked_.clear();
    if (failed) {
      path_.reset();  // a window on the way may have gone
      check_gone();
    }
  }

  // After a request about window_ failed: whether it is gone (then the fault
  // is set), or only a child went away under the pointer meanwhile.
  void check_gone() {
    if (fault_ == DeliveryFault::None && !connection_.origin_on_root(window_)) {
      fault_ = DeliveryFault::WindowGone;
    }
  }

  // Walks down from the top-level as the server does to find the window a
  // real event at this point would come from. Absent when window_ (then the
  // fault is set) or a window of the path went away.
  std::optional<PointerPath> pointer_path() {
    xcb_connection_t* xcb = connection_.xcb();
    PointerPath path;
    const auto on_root = xcb_translate_coordinates(xcb, window_, connection_.root(), at_.x, at_.y);
    xcb_window_t window = window_;
    Point16 at = at_;
    for (;;) {
      // From window_ to `window`: the point in it, and its mapped child there.
      const auto reply = take<xcb_translate_coordinates_reply_t>(
          xcb, xcb_translate_coordinates(xcb, window_, window, at_.x, at_.y), xcb_translate_coordinates_reply);
      if (!reply) break;
      if (window != window_) at = {reply->dst_x, reply->dst_y};
      path.steps.push_back({window, at, 0, 0});
      if (reply->child == XCB_WINDOW_NONE || path.steps.size() >= kMaxDepth) break;
      window = reply->child;
    }
    const auto root = take<xcb_translate_coordinates_reply_t>(xcb, on_root, xcb_translate_coordinates_reply);
    if (!root || path.steps.empty()) {
      check_gone();
      return std::nullopt;
    }
    path.on_root = {root->dst_x, root->dst_y};
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(path.steps.size());
    for (const PointerPath::Step& step : path.steps) {
      cookies.push_back(xcb_get_window_attributes(xcb, step.window));
    }
    bool complete = true;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      const auto attributes = take<xcb_get_window_attributes_reply_t>(xcb, cookies[i],
                                                                        xcb_get_window_attributes_reply);
      if (!attributes) {
        complete = false;
        continue;
      }
      path.steps[i].listening = attributes->all_event_masks;
      path.steps[i].not_propagated = attributes->do_not_propagate_mask;
    }
    if (!complete) {
      check_gone();
      return std::nullopt;
    }
    return path;
  }

  bool send_motion() {
    const std::optional<PointerPath> path = current_path();
    if (!path) return false;
    // Held buttons make it a drag, which clients may ask for alone.
    std::uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
    if (buttons_ != 0) mask |= XCB_EVENT_MASK_BUTTON_MOTION;
    for (unsigned int number = 1; number <= 5; ++number) {
      if ((buttons_ & button_mask(number)) != 0) mask |= XCB_EVENT_MASK_BUTTON_1_MOTION << (number - 1);
    }
    return send_pointer(*path, XCB_MOTION_NOTIFY, XCB_MOTION_NORMAL, buttons_, mask);
  }

  // The path to this input's pointer, for a button or the wheel there; absent
  // (and nothing sent) when it cannot be had or a fault is known.
  std::optional<PointerPath> path_to_send() {
    if (!ready_to_send()) return std::nullopt;
    // The window has not yet seen the pointer where it starts.
    if (!moved_) {
      moved_ = true;
      if (!send_motion()) return std::nullopt;
    }
    // The path that the move to this place found serves the click there too:
    // a click at 1 ms should not walk the window tree twice.
    return current_path();
  }

  bool send_button(const PointerPath& path, unsigned int number, Direction direction) {
    bool sent = true;
    if (direction != Direction::Release) {
      // A press carries the buttons down before it.
      sent = send_pointer(path, XCB_BUTTON_PRESS, static_cast<std::uint8_t>(number), buttons_,
                          XCB_EVENT_MASK_BUTTON_PRESS) && sent;
      buttons_ |= button_mask(number);
    }
    if (direction != Direction::Press) {
      // A release carries its own button too: it was down until then.
      sent = send_pointer(path, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(number),
                          buttons_ | button_mask(number), XCB_EVENT_MASK_BUTTON_RELEASE) && sent;
      buttons_ &= static_cast<std::uint16_t>(~button_mask(number));
    }
    return sent;
  }

  const std::optional<PointerPath>& current_path() {
    if (!path_) {
      path_ = pointer_path();
      path_found_ = Steady::now();
    }
    return path_;
  }

  // Sends the event as the server would deliver a real one: from the deepest
  // window up to the first that a client listens on for it, unless a window
  // on the way stops it; x and y in that window, child the next window down
  // towards the deepest. An event that nobody would receive is not sent.
  bool send_pointer(const PointerPath& path, std::uint8_t type, std::uint8_t detail, std::uint16_t state,
                    std::uint32_t mask) {
    std::size_t at = path.steps.size();
    bool found = false;
    while (at > 0) {
      const PointerPath::Step& step = path.steps[at - 1];
      if ((step.listening & mask) != 0) {
        found = true;
        break;
      }
      if ((step.not_propagated & mask) != 0) break;
      --at;
    }
    if (!found) return true;
    const PointerPath::Step& target = path.steps[at - 1];
    const xcb_window_t child = at < path.steps.size() ? path.steps[at].window : xcb_window_t{XCB_WINDOW_NONE};
    return send(target.window, mask,
                device_event(type, detail, target.window, child, path.on_root, target.at, state));
  }

  // A device event as the server makes it; key, button and motion events
  // share this layout. Positions on the root and in `window`.
  xcb_button_press_event_t device_event(std::uint8_t type, std::uint8_t detail, xcb_window_t window,
                                        xcb_window_t child, Point16 on_root, Point16 in_window,
                                        std::uint16_t state) const {
    xcb_button_press_event_t event{};
    event.response_type = type;
    event.detail = detail;
    event.time = server_time();
    event.root = connection_.root();
    event.event = window;
    event.child = child;
    event.root_x = on_root.x;
    event.root_y = on_root.y;
    event.event_x = in_window.x;
    event.event_y = in_window.y;
    event.state = state;
    event.same_screen = 1;
    return event;
  }

  // Keys go to the top-level itself, whose toolkit passes them on to its
  // focused control, as it does when it has the focus.
  bool send_key(std::uint8_t type, xcb_keycode_t code, std::uint16_t state, std::uint32_t mask) {
    xcb_connection_t* xcb = connection_.xcb();
    const auto on_root = xcb_translate_coordinates(xcb, window_, connection_.root(), at_.x, at_.y);
    const auto attributes_cookie = xcb_get_window_attributes(xcb, window_);
    const auto root = take<xcb_translate_coordinates_reply_t>(xcb, on_root, xcb_translate_coordinates_reply);
    const auto attributes = take<xcb_get_window_attributes_reply_t>(xcb, attributes_cookie,
                                                                    xcb_get_window_attributes_reply);
    if (!root || !attributes) {
      check_gone();
      return false;
    }
    const xcb_button_press_event_t event = device_event(type, code, window_, XCB_WINDOW_NONE,
                                                        {root->dst_x, root->dst_y}, at_, state);
    // A program that takes keys only through a child of its own (its focus
    // window) does not listen on the top-level: an empty mask sends the event
    // to the client that made the window, whatever it listens for.
    return send(window_, (attributes->all_event_masks & mask) != 0 ? mask : 0, event);
  }

  // Sends one 32-byte event now. It is checked later (settle): a window gone
  // shows in fault() a little after the send, not before it returns.
  bool send(xcb_window_t destination, std::uint32_t mask, const xcb_button_press_event_t& event) {
    static_assert(sizeof event == 32);
    xcb_connection_t* xcb = connection_.xcb();
    if (unchecked_.empty()) unchecked_since_ = Steady::now();
    unchecked_.push_back(
        xcb_send_event_checked(xcb, 0, destination, mask, reinterpret_cast<const char*>(&event)));
    xcb_flush(xcb);
    if (xcb_connection_has_error(xcb) != 0) {
      check_gone();
      return false;
    }
    return true;
  }

  Connection connection_;
  xcb_window_t window_;
  DeliveryFault fault_ = DeliveryFault::None;
  int xkb_event_ = -1;    // XKB's event code on this connection; -1 without XKB
  int randr_event_ = -1;  // RandR's first event code; -1 without RandR 1.3
  std::optional<ScreenPoint> primary_on_root_;  // absent until asked, and after a change
  xcb_timestamp_t server_time_ = 0;  // the server's clock at synced_
  Steady::time_point synced_;
  static constexpr std::chrono::milliseconds kSettleAfter{20};

  std::vector<xcb_void_cookie_t> unchecked_;  // events sent, not yet checked
  Steady::time_point unchecked_since_;        // when the oldest of them went out
  xcb_query_pointer_cookie_t pointer_cookie_{};
  bool pointer_asked_ = false;                     // pointer_cookie_ awaits its answer
  std::optional<ScreenPoint> origin_from_pointer_;  // the window's corner on the root, by the last pointer answer
  static constexpr std::chrono::milliseconds kPathLife{100};
  std::optional<PointerPath> path_;  // the path at at_, found at path_found_
  Steady::time_point path_found_;
  Point16 at_;                 // this input's own pointer, in client coordinates
  bool moved_ = false;         // whether the window has seen the pointer move
  std::uint16_t buttons_ = 0;  // the buttons this input holds down, as state bits
  std::optional<Held> held_;   // the last key pressed and not yet released
};

// ---------------------------------------------------------------------------
// Finding windows.

class X11WindowFinder final : public WindowFinder {
 public:
  WindowAtPoint top_level_at(ScreenPoint point) override {
    if (!connection_.connected()) return {};
    xcb_connection_t* xcb = connection_.xcb();
    const xcb_window_t root = connection_.root();
    const auto reply = take<xcb_translate_coordinates_reply_t>(
        xcb, xcb_translate_coordinates(xcb, root, root, Connection::clamp16(point.x), Connection::clamp16(point.y)),
        xcb_translate_coordinates_reply);
    if (!reply || reply->child == XCB_WINDOW_NONE) return {};
    const std::optional<xcb_window_t> client = client_of(reply->child);
    if (!client) return {};
    const auto type_cookie = ask_property(xcb, *client, connection_.atom(NetWmWindowType));
    const auto pid_cookie = ask_property(xcb, *client, connection_.atom(NetWmPid));
    const std::optional<Property> type = take_property(xcb, type_cookie);
    const std::optional<Property> pid = take_property(xcb, pid_cookie);
    if (!type || !pid) return {};
    for (const std::uint32_t atom : type->items()) {
      if (atom == connection_.atom(NetWmWindowTypeDesktop)) return {kNoWindow, WindowRefusal::Desktop};
      if (atom == connection_.atom(NetWmWindowTypeDock)) return {kNoWindow, WindowRefusal::Taskbar};
    }
    const std::vector<std::uint32_t> pids = pid->items();
    if (!pids.empty() && pids[0] == static_cast<std::uint32_t>(::getpid())) {
      return {kNoWindow, WindowRefusal::OwnWindow};
    }
    return {*client, WindowRefusal::None};
  }

  std::optional<WindowIdentity> identify(WindowHandle window) override {
    if (!connection_.connected() || !fits(window)) return std::nullopt;
    xcb_connection_t* xcb = connection_.xcb();
    const auto w = static_cast<xcb_window_t>(window);
    const auto class_cookie = ask_property(xcb, w, XCB_ATOM_WM_CLASS);
    const auto net_name_cookie = ask_property(xcb, w, connection_.atom(NetWmName));
    const auto name_cookie = ask_property(xcb, w, XCB_ATOM_WM_NAME);
    const auto pid_cookie = ask_property(xcb, w, connection_.atom(NetWmPid));
    const std::optional<Property> wm_class = take_property(xcb, class_cookie);
    const std::optional<Property> net_name = take_property(xcb, net_name_cookie);
    const std::optional<Property> name = take_property(xcb, name_cookie);
    const std::optional<Property> pid = take_property(xcb, pid_cookie);
    if (!wm_class || !net_name || !name || !pid) return std::nullopt;

    WindowIdentity identity;
    // "instance\0class\0"
    const std::string_view classes = wm_class->bytes;
    if (const std::size_t nul = classes.find('\0'); nul != std::string_view::npos) {
      identity.class_name = up_to_nul(classes.substr(nul + 1));
    }
    if (net_name->present() && net_name->type == connection_.atom(Utf8String)) {
      identity.title = up_to_nul(net_name->bytes);
    } else {
      identity.title = title_text(*name);
    }
    if (const std::vector<std::uint32_t> pids = pid->items(); !pids.empty() && pids[0] != 0) {
      identity.program = program_of(pids[0]);
    }
    return identity;
  }

  std::optional<WindowHandle> find(const WindowIdentity& identity) override {
    if (!connection_.connected()) return std::nullopt;
    std::vector<WindowCandidate> same_kind;
    for (const Candidate& candidate : top_level_clients()) {
      if (!candidate.visible) continue;
      std::optional<WindowIdentity> found = identify(candidate.window);
      if (!found || found->program != identity.program || found->class_name != identity.class_name) continue;
      same_kind.push_back({candidate.window, std::move(found->title)});
    }
    return choose_window(same_kind, identity.title);
  }

  std::optional<ClientArea> client_area(WindowHandle window) override {
    if (!connection_.connected() || !fits(window)) return std::nullopt;
    return connection_.client_area(static_cast<xcb_window_t>(window));
  }

  std::unique_ptr<WindowInput> input_for(WindowHandle window) override {
    // An id beyond 32 bits names no X window; 0 (None) names none either.
    return std::make_unique<X11WindowInput>(fits(window) ? static_cast<xcb_window_t>(window)
                                                                 : xcb_window_t{XCB_WINDOW_NONE});
  }

 private:
  struct Candidate {
    xcb_window_t window;
    bool visible;  // viewable, or minimised under a window manager
  };

  static bool fits(WindowHandle window) { return window != kNoWindow && window <= UINT32_MAX; }

  // WM_NAME in the encoding its type names.
  std::string title_text(const Property& name) const {
    if (!name.present() || name.format != 8) return {};
    if (name.type == connection_.atom(Utf8String)) return std::string(up_to_nul(name.bytes));
    if (name.type == XCB_ATOM_STRING) return latin1_to_utf8(up_to_nul(name.bytes));
    if (name.type != connection_.atom(CompoundText)) return {};
    XTextProperty text{};
    text.value = reinterpret_cast<unsigned char*>(const_cast<char*>(name.bytes.data()));
    text.encoding = name.type;
    text.format = 8;
    text.nitems = name.bytes.size();
    char** list = nullptr;
    int count = 0;
    std::string out;
    if (Xutf8TextPropertyToTextList(connection_.display(), &text, &list, &count) >= Success && list != nullptr) {
      for (int i = 0; i < count; ++i) out += list[i];
      XFreeStringList(list);
    }
    return out;
  }

  // The client window at or below a child of the root: the one with WM_STATE,
  // which a window manager sets on the windows it manages inside its frames;
  // the child itself where none has it (no window manager). Absent when the
  // child is gone.
  std::optional<xcb_window_t> client_of(xcb_window_t top) {
    xcb_connection_t* xcb = connection_.xcb();
    std::vector<xcb_window_t> level{top};
    // A frame holds its client one or two levels down.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
      std::vector<xcb_get_property_cookie_t> cookies;
      for (const xcb_window_t w : level) cookies.push_back(ask_property(xcb, w, connection_.atom(WmState)));
      std::optional<xcb_window_t> found;
      for (std::size_t i = 0; i < level.size(); ++i) {
        const std::optional<Property> state = take_property(xcb, cookies[i]);
        if (!state && depth == 0) return std::nullopt;  // the only window of the first level
        if (!found && state && state->present()) found = level[i];
      }
      if (found) return found;
      std::vector<xcb_window_t> next;
      for (const xcb_window_t w : level) {
        const auto tree = take<xcb_query_tree_reply_t>(xcb, xcb_query_tree(xcb, w), xcb_query_tree_reply);
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
      }
      level = std::move(next);
    }
    return top;
  }

  std::uint32_t wm_state(xcb_window_t window) {
    const std::optional<Property> state = read_property(connection_.xcb(), window, connection_.atom(WmState));
    if (!state) return 0;
    const std::vector<std::uint32_t> items = state->items();
    return items.empty() ? 0 : items[0];
  }

  bool viewable(xcb_window_t window) {
    xcb_connection_t* xcb = connection_.xcb();
    const auto attributes = take<xcb_get_window_attributes_reply_t>(
        xcb, xcb_get_window_attributes(xcb, window), xcb_get_window_attributes_reply);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // The top-level windows of programs: the window manager's list where it
  // keeps one, else the children of the root that are mapped or managed,
  // leaving out menus and tooltips (override-redirect) and input-only windows.
  std::vector<Candidate> top_level_clients() {
    xcb_connection_t* xcb = connection_.xcb();
    std::vector<Candidate> out;
    const std::optional<Property> list = read_property(xcb, connection_.root(), connection_.atom(NetClientList));
    if (list && list->present() && list->type == XCB_ATOM_WINDOW) {
      for (const std::uint32_t w : list->items()) {
        out.push_back({w, viewable(w) || wm_state(w) == kIconicState});
      }
      return out;
    }
    const auto tree = take<xcb_query_tree_reply_t>(xcb, xcb_query_tree(xcb, connection_.root()),
                                                   xcb_query_tree_reply);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
      const auto attributes = take<xcb_get_window_attributes_reply_t>(
          xcb, xcb_get_window_attributes(xcb, children[i]), xcb_get_window_attributes_reply);
      if (!attributes || attributes->override_redirect != 0 || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
        continue;
      }
      const bool mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      const std::optional<xcb_window_t> client = client_of(children[i]);
      if (!client) continue;
      const std::uint32_t state = wm_state(*client);
      if (state == kNormalState || state == kIconicState || (state == 0 && mapped)) {
        out.push_back({*client, mapped || state == kIconicState});
      }
    }
    return out;
  }

  Connection connection_;
};

}  // namespace

std::unique_ptr<WindowFinder> make_window_finder() { return std::make_unique<X11WindowFinder>(); }

}  // namespace tavrin::platform
