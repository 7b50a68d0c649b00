#include "platform/os/Debug.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Platform {

bool DebugOutputWanted() {
  const char* wanted = std::getenv("TAMRIN_DEBUG_OUTPUT");
  return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}

void OutputDebugStringA(const char* text) {
  // Without a debugger attached the channel reaches no one; on a terminal it would
  // only repeat what the programs already print.
  if (!text || !DebugOutputWanted()) return;
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) break;
    text += n;
    left -= size_t(n);
  }
}

bool AllocConsole() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

void FreeConsole() {
  fflush(stdout);
  fflush(stderr);
}

int MessageBoxA(const char* text, const char* caption, int) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return IDOK;
}

void Beep(uint32_t, uint32_t) { OutputDebugStringA("\a"); }

bool SetThreadStackGuarantee(uint32_t bytes) {
  // One alternate stack per thread, kept for the thread's life.
  thread_local void* stack = nullptr;
  thread_local size_t stackSize = 0;
  size_t wanted = bytes + size_t(SIGSTKSZ);
  if (stack && stackSize >= wanted) return true;
  void* fresh = malloc(wanted);
  if (!fresh) return false;
  stack_t ss{};
  ss.ss_sp = fresh;
  ss.ss_size = wanted;
  if (sigaltstack(&ss, nullptr) != 0) {
    free(fresh);
    return false;
  }
  free(stack);
  stack = fresh;
  stackSize = wanted;
  return true;
}

}  // namespace Platform
