#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Platform {

// How a child program ended.
struct ProcessResult {
  bool started = false;
  bool timedOut = false;  // killed when its time ran out
  int exitCode = -1;      // when it exited
  int signal = 0;         // when a signal ended it
  bool outputCut = false;  // it wrote more than the bound; the rest was dropped
  std::string output;      // standard output and error, interleaved
};

// Runs `program` with `args` (argv[1..]) and waits at most `timeoutMs`, keeping the
// first `maxOutput` bytes it writes. A child still running at the time-out is killed.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         unsigned timeoutMs, size_t maxOutput);

}  // namespace Platform
