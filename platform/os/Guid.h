#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

// A GUID in the Windows layout: Data1..Data3 little-endian words, then 8 bytes.
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  bool operator==(const GUID&) const = default;
  auto operator<=>(const GUID&) const = default;
};

// A random (version 4) GUID from this thread's generator, seeded once from getrandom;
// 0 is success.
int32_t CoCreateGuid(GUID* out);

// The RPC text form: lower case, no braces, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string UuidToString(const GUID& guid);
// Parses the RPC text form (either case, no braces); false on anything else.
bool UuidFromString(const std::string& text, GUID* out);

// Test seam: replaces the generator; an empty function restores it.
void SetGuidSource(std::function<GUID()> source);

}  // namespace Platform
