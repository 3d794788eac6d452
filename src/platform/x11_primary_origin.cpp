/*
 * Walks RandR's ids from the primary output to its CRTC to find a position, and recognises the
 * events after which that position must be asked again. The event base from follow_output_changes
 * is what read_output_change matches against, so the two must use the same connection.
 */
#include "platform/x11_primary_origin.h"

#include <X11/extensions/Xrandr.h>

#include <memory>

namespace tavrin::platform {

namespace {

// The pointer's type picks the overload, since each RandR structure has its own free function.
struct RandrFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
  void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
  void operator()(XRRCrtcInfo* crtc) const { XRRFreeCrtcInfo(crtc); }
};
template <typename T>
using RandrPtr = std::unique_ptr<T, RandrFree>;

}  // namespace

ScreenPoint query_primary_origin(Display* display, Window root) {
  const RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary == None) return {};
  // The Current variant returns what the server already knows, without a slow probe of the
  // hardware.
  const RandrPtr<XRRScreenResources> resources(XRRGetScreenResourcesCurrent(display, root));
  if (!resources) return {};
  const RandrPtr<XRROutputInfo> output(XRRGetOutputInfo(display, resources.get(), primary));
  if (!output || output->crtc == None) return {};
  const RandrPtr<XRRCrtcInfo> crtc(XRRGetCrtcInfo(display, resources.get(), output->crtc));
  if (!crtc) return {};
  return ScreenPoint{crtc->x, crtc->y};
}

int follow_output_changes(Display* display, Window root) {
  int event = 0, error = 0, major = 0, minor = 0;
  // The primary output request arrived in RandR 1.3, so 1.2 is refused while 1.3 and 2.0 pass.
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      !(major > 1 || (major == 1 && minor >= 3))) {
    return -1;
  }
  XRRSelectInput(display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  return event;
}

bool read_output_change(int randr_event, XEvent& event) {
  // CRTC and output changes both arrive as RRNotify, so two types cover the three masks: with base
  // 89, 89 and 90.
  if (randr_event < 0 ||
      (event.type != randr_event + RRScreenChangeNotify && event.type != randr_event + RRNotify)) {
    return false;
  }
  XRRUpdateConfiguration(&event);
  return true;
}

}  // namespace tavrin::platform
