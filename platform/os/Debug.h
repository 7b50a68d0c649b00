#pragma once

#include <cstdint>

namespace Platform {

// The debugger output channel: standard error, unbuffered, written only when the
// environment variable TAMRIN_DEBUG_OUTPUT is set to anything but "0" (read at each call).
bool DebugOutputWanted();
void OutputDebugStringA(const char* text);

// A console for log lines. Our programs already have standard streams, so opening
// one only switches them to unbuffered; FreeConsole flushes.
bool AllocConsole();
void FreeConsole();

// Message boxes never block (there may be no one to click them): the caption and
// text go to standard error and the answer is always OK.
constexpr int MB_OK = 0x0;
constexpr int IDOK = 1;
int MessageBoxA(const char* text, const char* caption, int type);

// An audible cue for developers; a terminal bell on standard error.
void Beep(uint32_t frequency, uint32_t durationMs);

// Reserve stack for the crash handler on the calling thread (an alternate signal
// stack of at least that many bytes).
bool SetThreadStackGuarantee(uint32_t bytes);

}  // namespace Platform
