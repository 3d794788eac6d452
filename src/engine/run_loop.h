#pragma once

#include "engine/engine_shared.h"
#include "platform/input_synthesizer.h"

namespace tavrin {

// Body of the engine thread: waits for running, performs runs, writes the final
// status. Creates its synthesizer with make_synthesizer on its own thread.
// Never returns and lets no exception out.
[[noreturn]] void run_engine(Engine engine, platform::InputSynthesizerFactory make_synthesizer);

}  // namespace tavrin
