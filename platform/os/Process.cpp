#include "platform/os/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace Platform {

namespace {

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void Record(int status, ProcessResult& result) {
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         unsigned timeoutMs, size_t maxOutput) {
  ProcessResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child holds none of this program's files or sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return result;
  }
  result.started = true;

  const long long deadline = NowMs() + timeoutMs;
  bool open = true;
  int status = 0;
  bool reaped = false;
  char buffer[4096];
  auto keep = [&](ssize_t n) {
    size_t room = maxOutput > result.output.size() ? maxOutput - result.output.size() : 0;
    if (size_t(n) > room) result.outputCut = true;
    result.output.append(buffer, size_t(n) < room ? size_t(n) : room);
  };
  while (!reaped) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (open) {
      pollfd p{fds[0], POLLIN, 0};
      int ready = poll(&p, 1, int(left < 100 ? left : 100));
      if (ready > 0) {
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n > 0) {
          keep(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          open = false;
        }
      }
    } else {
      // Output closed: the child is ending, or has shut its output and lingers.
      timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) reaped = true;
  }
  if (!reaped && waitpid(pid, &status, 0) == pid) reaped = true;
  // Whatever was written before the end is still in the pipe.
  for (ssize_t n; open && (n = read(fds[0], buffer, sizeof(buffer))) > 0;) keep(n);
  close(fds[0]);
  if (reaped && !result.timedOut) Record(status, result);
  if (result.timedOut) result.signal = SIGKILL;
  return result;
}

}  // namespace Platform
