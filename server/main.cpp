// ZemtalGameServer: starts the completion-port server on port 11550 and runs until
// the operator presses Enter. Standard input at its end, SIGINT and SIGTERM stop it
// the same way, since a server run by a service manager has no console. A stop by
// signal also ends the process: nobody is at a console to press the second key.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/net/iocp/CompletionPort.h"
#include "platform/os/Crash.h"
#include "platform/os/Time.h"
#include "server/GameIocp.h"
#include "server/Log.h"

using namespace ZemtalServer;

namespace {

int g_wakePipe[2] = {-1, -1};
volatile sig_atomic_t g_stopSignalled = 0;

void Wake() {
  char byte = 1;
  ssize_t ignored = ::write(g_wakePipe[1], &byte, 1);
  (void)ignored;
}

void OnStopSignal(int) {
  int saved = errno;
  g_stopSignalled = 1;
  Wake();
  errno = saved;
}

// Runs inside the crash handler, perhaps with the heap's lock held: nothing here may
// allocate, lock or read the time-zone file.
void WriteCrashDump(const Platform::EXCEPTION_POINTERS* pointers) {
  char name[64];
  Platform::FormatTime(Platform::SignalSafeLocalTime(), "%-Y-%-m-%-d %-H_%-M_%-S.dmp", name, sizeof name);
  int error = 0;
  Platform::WriteCrashDump(name, pointers, &error);
}

// How often the idle main thread refreshes the local time's offset for the crash
// handler, so that a dump after a change of daylight saving time is named right.
constexpr int kTimeOffsetRefreshMs = 60 * 1000;

// One key from the console, the end of standard input, a stop signal or the worker's
// call for a stop, whichever comes first.
void WaitForKey() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, kTimeOffsetRefreshMs);
    if (n == 0) {
      Platform::CacheLocalTimeOffset();
      continue;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      char byte;
      ssize_t ignored = ::read(g_wakePipe[0], &byte, 1);
      (void)ignored;
      return;
    }
    if (fds[0].revents & POLLNVAL) {
      fds[0].fd = -1;  // no standard input at all: only a signal can stop us
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char c;
      ssize_t got = ::read(STDIN_FILENO, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      return;  // a key, or the end of the input
    }
  }
}

}  // namespace

int main(int, char**) {
  if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  PrintLog("# Zemtal Game Server Startup #\n\n");
  PrintLog("+ Prepare Startup\n");
  PrintLog("\t- Winsock2 DLL loading\t:");
  WSADATA data{};
  WSAStartup(0x0202, &data);
  PrintLogPlain("[ OK ]\n");

  PrintLogPlain("\t- MiniDump System Begin\t:");
  Platform::CacheLocalTimeOffset();
  Platform::InstallCrashHandler(WriteCrashDump);
  PrintLogPlain("[ OK ]\n");

  int exitCode = 0;
  GameIocp* server = new GameIocp;
  server->setFatalStopHandler(Wake);
  PrintLogPlain("+ GameIocp Startup\n");
  PrintLogPlain("\t- GameIocp Begin\t:");
  if (server->begin()) {
    PrintLogPlain("[ OK ]\n");
    PrintLogPlain("\n");
    PrintLog("# Zemtal Game Server Running... #\n");
    WaitForKey();
    PrintLogPlain("+ Prepare Stop\n");
    server->end();
    PrintLogPlain("\t- GameIocp End\t: [ OK ]\n");
    WSACleanup();
    PrintLogPlain("\t- Winsock2 DLL unloading\t: [ OK ]\n");
    Platform::InstallCrashHandler(nullptr);
    PrintLogPlain("\t- MiniDump System End\t: [ OK ]\n\n");
    PrintLog("# Zemtal Game Server Stopped... #\n");
    PrintLogPlain("Press any key... \n");
  } else {
    WSACleanup();
    Platform::InstallCrashHandler(nullptr);
    PrintLogPlain("[ FAIL ]\n\n");
    // The console line names only the step; the operator needs the system's why.
    const std::string& reason = server->beginFailureReason();
    std::fprintf(stderr, "ZemtalGameServer: cannot start on TCP port %u: %s\n", unsigned(kServerPort),
                 reason.empty() ? "no reason given by the system" : reason.c_str());
    std::fflush(stderr);
    PrintLog("# Zemtal Game Server Stopped... #\n");
    PrintLogPlain("Press any key... \n");
    exitCode = 1;
  }
  if (!g_stopSignalled) WaitForKey();
  delete server;
  return exitCode;
}
