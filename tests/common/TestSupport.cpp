#include "tests/common/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace TestSupport {

const char* const kQuietConfig =
    "Editor 0\nFileLog 0\nDebugConsole 0\nWriteMiniDumps 0\nGraphDebug 0\n";

std::filesystem::path WorkDir() { return std::filesystem::current_path(); }

// The environment may point a suite elsewhere; the build's own folders otherwise.
static std::filesystem::path FromEnv(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return value && *value ? value : built;
}

std::filesystem::path SourceDir() { return FromEnv("TAMRIN_SOURCE_DIR", TAMRIN_SOURCE_DIR); }
std::filesystem::path ExeDir() { return FromEnv("TAMRIN_EXE_DIR", TAMRIN_EXE_DIR); }

std::chrono::milliseconds Deadline() {
  constexpr std::chrono::milliseconds kDeadline = std::chrono::minutes(3);
  const char* scale = std::getenv("TAMRIN_TEST_TIME_SCALE");
  const double factor = scale && *scale ? std::atof(scale) : 1.0;
  if (factor <= 1.0) return kDeadline;
  return std::chrono::milliseconds(static_cast<long long>(double(kDeadline.count()) * factor));
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace TestSupport
