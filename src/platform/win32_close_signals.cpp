/*
 * Drops the callback uncalled and returns false: nothing is listened for.
 */
#include "platform/close_signals.h"

namespace tavrin::platform {

bool listen_for_close_signals(std::function<void()> /*on_close*/) { return false; }

}  // namespace tavrin::platform
