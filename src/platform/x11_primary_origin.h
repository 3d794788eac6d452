// The primary RandR output's corner on the root window, and the RandR events
// that tell it may have moved; shared by the X11 synthesizer and the input
// into one window.
#pragma once

#include <X11/Xlib.h>

#include "platform/geometry.h"

namespace tavrin::platform {

// The top-left corner of the primary output; the root's when no output is
// primary, when it is off, or without RandR. Several round trips: callers keep
// it until read_output_change tells of a change.
ScreenPoint query_primary_origin(Display* display, Window root);

// Asks for RandR's change notifications on root. Returns the first event code
// of RandR 1.3 or later on this connection; -1 without it (the corner is then
// always the root's).
int follow_output_changes(Display* display, Window root);

// Whether the event tells of a change to the screen or its outputs; it also
// updates Xlib's view of the screen's size.
bool read_output_change(int randr_event, XEvent& event);

}  // namespace tavrin::platform
