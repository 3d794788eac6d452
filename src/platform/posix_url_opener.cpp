#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/url_opener.h"

extern char** environ;

namespace tavrin::platform {

bool open_url(const std::string& url) {
  if (!is_web_url(url)) return false;
  // Fixed argument vector, no shell: the address is never parsed as a command.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  // The window thread blocks the signals that close the program (close_signals.h);
  // the opener and the browser it starts must not inherit that mask.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  // xdg-open returns once the browser is started (or fails); reap it off the
  // window thread so that it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace tavrin::platform
