#pragma once

#include <csignal>

namespace Platform {

// What a crash callback learns about the fault. For an uncaught exception the
// signal is SIGABRT, info and context are null and note holds the exception text.
struct EXCEPTION_POINTERS {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const void* context = nullptr;  // ucontext_t*
  const char* note = nullptr;
};

using CrashCallback = void (*)(const EXCEPTION_POINTERS*);

// Process-wide: fatal signals (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) run on an
// alternate stack and call the callback once; an uncaught exception calls it through
// std::terminate. Afterwards the default action runs, so the system's own core dump
// still happens. Installing again replaces the callback.
void InstallCrashHandler(CrashCallback callback);

// Writes our text dump (signal, fault address, registers, backtrace, thread ids,
// memory map) to a new file, replacing any file of that name. Uses only
// async-signal-safe calls. On failure returns false and stores errno in *error.
bool WriteCrashDump(const char* path, const EXCEPTION_POINTERS* pointers, int* error);

}  // namespace Platform
