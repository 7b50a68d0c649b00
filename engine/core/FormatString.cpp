#include "engine/core/FormatString.h"

#include <cstdarg>
#include <cstdio>

namespace Tamrin {

std::string FormatString(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer);
}

}  // namespace Tamrin
