// Loaded into the server program by its crash tests: on SIGUSR1 a thread of ours
// crashes inside malloc; on SIGUSR2 inside a malloc of the C library's time-zone
// loader, which holds the time-zone lock meanwhile. The server's own crash handler
// is installed by then.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

#include "tests/common/CrashInsideMalloc.h"

namespace {

sigset_t Triggers() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

void* WaitThenCrash(void*) {
  const sigset_t set = Triggers();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  if (signal == SIGUSR1) TestSupport::CrashInsideMalloc();
  // A zone other than the one loaded at start-up: tzset copies its text.
  setenv("TZ", "ZMT-5:30", 1);
  TestSupport::BreakTheHeap();
  tzset();
  _exit(0);  // not reached
}

// Before main: every thread the server starts inherits the blocked triggers, so only
// our waiting thread takes them.
__attribute__((constructor)) void Arm() {
  const sigset_t set = Triggers();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, WaitThenCrash, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
