#pragma once

#include <string>

#include "platform/os/Crash.h"

namespace Tamrin {

// "DumpFile_%m-%d-%Y__%H.%M.%S.dmp" from the local time.
std::string MakeMiniDumpFileName();

// Writes the crash dump into the working folder; prints the reason and returns
// false when the file cannot be created.
bool WriteMiniDump(const Platform::EXCEPTION_POINTERS* pointers);

}  // namespace Tamrin
