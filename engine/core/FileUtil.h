#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Tamrin {

// Path and text helpers. Paths may use '/' or '\' as separators.
namespace FileUtil {

// The folder of the running program, without a trailing separator.
std::string GetExcutablePath();
// The text after the last '.' of the last path component; empty when it has none.
std::string GetExtension(const std::string& path);
// The text before the last '/' or, with none, before the last '\'.
std::string GetDirectory(const std::string& path);
// Components of a path, ".." removing the one before it.
void SplitPath(const std::string& path, std::vector<std::string>& components);
// The path of `to` relative to the folder `from`, joined with '/'. Components are
// compared exactly, as the file system does; with no common leading component there
// is no relative form and `to` comes back unchanged.
std::string GetRelativePath(const std::string& from, const std::string& to);
std::string GetRelativePathFromExecutable(const std::string& path);
// Appends the names of the files (not folders) matching folder + pattern.
void GetFileList(const std::string& folder, const std::string& pattern,
                 std::vector<std::string>& names);
std::string ToUpper(const std::string& text);
// Opens a regular file for reading and tells its size; null for anything else (a
// folder, a device, a pipe), which would block or never end. The path is native.
FILE* OpenRegularFile(const std::string& nativePath, uint64_t* size);

}  // namespace FileUtil

}  // namespace Tamrin
