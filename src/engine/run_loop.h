#pragma once

#include "engine/engine_shared.h"
#include "platform/input_synthesizer.h"
#include "platform/window_finder.h"

namespace tavrin {

// Body of the engine thread: waits for running, performs runs, writes the final
// status. Creates its synthesizer and its window finder on its own thread; a
// run with a chosen window sends to it through the finder's input instead of
// the screen's. Never returns and lets no exception out.
[[noreturn]] void run_engine(Engine engine, platform::InputSynthesizerFactory make_synthesizer,
                             platform::WindowFinderFactory make_window_finder);

}  // namespace tavrin
