#pragma once

#include <string>

namespace Tamrin {

// printf-style formatting; the result is cut at 1023 characters.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Tamrin
