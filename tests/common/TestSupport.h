#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace TestSupport {

// The fresh working folder the current test runs in.
std::filesystem::path WorkDir();

// The repository root and the programs' working folder, as the build recorded them.
std::filesystem::path SourceDir();
std::filesystem::path ExeDir();

// Writes a file (creating its folders) relative to the working folder unless absolute.
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);

// How long a test waits for what it checks before it fails: one deadline, generous
// enough for the sanitizer build on a busy machine. TAMRIN_TEST_TIME_SCALE (a factor)
// stretches it on a slower machine.
std::chrono::milliseconds Deadline();

// The Config.ini every test starts with: nothing opens, nothing is logged.
extern const char* const kQuietConfig;

}  // namespace TestSupport
