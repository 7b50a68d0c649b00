#pragma once

#include <string>

#include "platform/os/Crash.h"

namespace Tamrin {

// "DumpFile_%m-%d-%Y__%H.%M.%S.dmp" from the local time.
std::string MakeMiniDumpFileName();

// Writes the crash dump into the working folder, named from SignalSafeLocalTime;
// prints the reason and returns false when the file cannot be created. Safe in a
// signal handler.
bool WriteMiniDump(const Platform::EXCEPTION_POINTERS* pointers);

// The crash filter, process-wide: a fatal signal or an uncaught exception writes the
// dump when enabled, then the default action ends the program. Calling again only
// changes the setting. Caches the local time's offset (keep it current with
// Platform::CacheLocalTimeOffset once a pass).
void InstallCrashFilter(bool writeMiniDumps);

}  // namespace Tamrin
