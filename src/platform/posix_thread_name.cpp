#include <pthread.h>

#include <cstring>

#include "platform/thread_name.h"

namespace tavrin::platform {

void name_this_thread(const char* name) {
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  (void)pthread_setname_np(pthread_self(), cut);  // a refusal only leaves the old name
}

}  // namespace tavrin::platform
