#include <pthread.h>
#include <unistd.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

#include "platform/close_signals.h"

namespace tavrin::platform {

namespace {

bool ignored_at_start(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool listen_for_close_signals(std::function<void()> on_close) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM}) {
    if (!ignored_at_start(signal)) sigaddset(&set, signal);
  }
  if (sigismember(&set, SIGINT) == 0 && sigismember(&set, SIGTERM) == 0) return false;

  // Blocked before the listener exists, so a signal that comes meanwhile waits
  // for it instead of ending the process.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  try {
    std::thread([set, on_close = std::move(on_close)] {
      int received = 0;
      while (sigwait(&set, &received) != 0) {
      }
      on_close();
      // The default action is to end the process; unblocked in this thread
      // alone, a second signal does so while the window is still closing.
      for (const int signal : {SIGINT, SIGTERM}) {
        if (sigismember(&set, signal) == 1) ::signal(signal, SIG_DFL);
      }
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      for (;;) pause();
    }).detach();
  } catch (const std::system_error&) {
    // No listener: let the signals end the process as they did before.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
  return true;
}

}  // namespace tavrin::platform
