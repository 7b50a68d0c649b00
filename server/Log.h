// The server's log: every text goes to the hourly file "LOG_<y>-<m>-<d> <h>.log" in
// the working folder, to the debugger output and to standard output.
#pragma once

namespace ZemtalServer {

// The console gets "[<time text>] <text>"; the file gets the text alone.
bool PrintLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The console gets the text unchanged.
bool PrintLogPlain(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ZemtalServer
