#pragma once

#include <string>
#include <vector>

namespace Platform {

// Paths in content and configuration may be written with '\'; they name the same
// file here with '/'.
std::string NativePath(const std::string& path);

// mkdir; an existing folder counts as success.
bool CreateDirectoryA(const char* path);

// Full path of the running program; false when /proc cannot tell.
bool GetModuleFileNameA(std::string* out);

// Names (without folder) of the regular files in a folder matching a pattern with
// '*' and '?', compared without regard to case; sorted by name. The argument is the
// folder and the pattern joined, as in "Shader/DX11/*.fx".
std::vector<std::string> FindFiles(const std::string& folderAndPattern);

}  // namespace Platform
