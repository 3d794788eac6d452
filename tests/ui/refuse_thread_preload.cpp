// Loaded into the real program with LD_PRELOAD by the end-to-end tests: the
// std::thread numbered by REFUSE_STD_THREAD (1 for the first one the program
// starts) fails to start with EAGAIN, as on a system out of threads. Threads
// that do not come from std::thread (the graphics drivers' own) are not
// counted and always start: a thread counts when its start routine lies in
// libstdc++.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool from_std_thread(void* (*start)(void*)) {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(start), &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libstdc++") != nullptr;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  static std::atomic<int> std_threads{0};
  if (from_std_thread(start)) {
    const char* refused = std::getenv("REFUSE_STD_THREAD");
    if (std_threads.fetch_add(1) + 1 == (refused != nullptr ? std::atoi(refused) : 0)) return EAGAIN;
  }
  return real(thread, attributes, start, argument);
}
