// Names for the program's threads, as debuggers, profilers and the system's
// process tools show them.
#pragma once

namespace tavrin::platform {

// Names the calling thread. `name`: ASCII, at most 15 characters (the Linux
// limit; a longer name is cut). Where the system refuses, the thread keeps the
// name it had, which only tools see. Any thread, for itself.
void name_this_thread(const char* name);

}  // namespace tavrin::platform
