#pragma once

#include "engine/engine_shared.h"
#include "platform/device_poller.h"

namespace tavrin {

// Body of the watcher thread: polls the devices every 8 ms, fires the hotkeys,
// records clicks, completes picks and tracks the pointer. Creates its poller with
// make_poller on its own thread. Never returns and lets no exception out.
[[noreturn]] void run_watcher(Engine engine, platform::DevicePollerFactory make_poller);

}  // namespace tavrin
