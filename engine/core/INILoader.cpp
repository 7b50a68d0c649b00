#include "engine/core/INILoader.h"

#include <cctype>
#include <cstdio>

#include "engine/core/Log.h"

namespace Tamrin {

namespace {

constexpr size_t kMaxToken = 1023;

// Reads one whitespace-separated token of at most kMaxToken bytes. A longer token
// is a failure, like a read past the end.
bool ReadToken(FILE* file, std::string* out) {
  int c;
  do {
    c = fgetc(file);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  out->clear();
  while (c != EOF && !std::isspace(c)) {
    if (out->size() == kMaxToken) return false;
    out->push_back(char(c));
    c = fgetc(file);
  }
  return true;
}

}  // namespace

bool INILoader::LoadINI(const std::string& path) {
  Log::Info("[INILoader::LoadINI] %s", path.c_str());
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    Log::Error("[INILoader::LoadINI] INI File Open Failed");
    return false;
  }
  std::string key, value;
  while (ReadToken(file, &key) && ReadToken(file, &value)) m_values[key] = value;
  fclose(file);
  Log::Info("[INILoader::LoadINI] %s succeeded", path.c_str());
  return true;
}

std::string INILoader::GetString(const std::string& key) const {
  auto it = m_values.find(key);
  return it == m_values.end() ? std::string() : it->second;
}

bool INILoader::GetBool(const std::string& key) const {
  auto it = m_values.find(key);
  return it == m_values.end() || it->second != "0";
}

}  // namespace Tamrin
