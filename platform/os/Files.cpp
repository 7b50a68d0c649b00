#include "platform/os/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

std::string NativePath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool CreateDirectoryA(const char* path) {
  std::string native = NativePath(path);
  if (mkdir(native.c_str(), 0777) == 0) return true;
  struct stat st{};
  return errno == EEXIST && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetModuleFileNameA(std::string* out) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  out->assign(buffer, size_t(n));
  return true;
}

namespace {

bool MatchNoCase(const char* pattern, const char* name) {
  // Iterative wildcard match with one backtrack point, enough for '*' and '?'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               std::tolower((unsigned char)*pattern) == std::tolower((unsigned char)*name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

std::vector<std::string> FindFiles(const std::string& folderAndPattern) {
  std::string native = NativePath(folderAndPattern);
  std::string folder = ".", pattern = native;
  size_t slash = native.rfind('/');
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : native.substr(0, slash);
    pattern = native.substr(slash + 1);
  }
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (!MatchNoCase(pattern.c_str(), entry->d_name)) continue;
    std::string full = folder + "/" + entry->d_name;
    struct stat st{};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace Platform
