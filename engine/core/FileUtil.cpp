#include "engine/core/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Log.h"
#include "platform/os/Files.h"

namespace Tamrin {
namespace FileUtil {

FILE* OpenRegularFile(const std::string& nativePath, uint64_t* size) {
  // Non-blocking, so that opening a pipe with no writer returns at once.
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  if (size) *size = uint64_t(info.st_size);
  return file;
}

std::string GetExcutablePath() {
  std::string module;
  if (!Platform::GetModuleFileNameA(&module)) {
    Log::Error("[FileUtil::GetExcutablePath] GetModuleFileNameA Failed");
    return std::string();
  }
  size_t cut = module.rfind('/');
  if (cut == std::string::npos) cut = module.rfind('\\');
  if (cut == std::string::npos) return std::string();
  return module.substr(0, cut);
}

std::string GetExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  size_t separator = path.find_last_of("/\\");
  if (separator != std::string::npos && separator > dot) return std::string();
  return path.substr(dot + 1);
}

std::string GetDirectory(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  if (cut == std::string::npos) return std::string();
  return path.substr(0, cut);
}

void SplitPath(const std::string& path, std::vector<std::string>& components) {
  size_t position = 0;
  while (position < path.size()) {
    size_t separator = path.find('\\', position);
    if (separator == std::string::npos) separator = path.find('/', position);
    if (separator == std::string::npos) {
      components.push_back(path.substr(position));
      return;
    }
    std::string component = path.substr(position, separator - position);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else {
      components.push_back(std::move(component));
    }
    position = separator + 1;
  }
}

std::string GetRelativePath(const std::string& from, const std::string& to) {
  std::vector<std::string> folder, target;
  SplitPath(from, folder);
  SplitPath(to, target);
  if (folder.empty() || target.empty()) return to;
  size_t common = 0;
  while (common < folder.size() && common < target.size() && folder[common] == target[common])
    ++common;
  if (common == 0) return to;
  std::string result;
  for (size_t i = common; i < folder.size(); ++i) result += "../";
  for (size_t i = common; i < target.size(); ++i) {
    if (i > common) result += '/';
    result += target[i];
  }
  return result;
}

std::string GetRelativePathFromExecutable(const std::string& path) {
  return GetRelativePath(GetExcutablePath(), path);
}

void GetFileList(const std::string& folder, const std::string& pattern,
                 std::vector<std::string>& names) {
  for (std::string& name : Platform::FindFiles(folder + pattern)) names.push_back(std::move(name));
}

std::string ToUpper(const std::string& text) {
  std::string result = text;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return result;
}

}  // namespace FileUtil
}  // namespace Tamrin
