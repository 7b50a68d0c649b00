#pragma once

#include <map>
#include <string>

#include "engine/core/MemObj.h"

namespace Tamrin {

// "Config.ini": whitespace-separated key and value tokens taken in pairs.
class INILoader : public MemObj {
 public:
  bool LoadINI(const std::string& path);

  // "" when the key is absent.
  std::string GetString(const std::string& key) const;
  // False only for the exact value "0"; an absent key reads true.
  bool GetBool(const std::string& key) const;

 private:
  std::map<std::string, std::string> m_values;
};

}  // namespace Tamrin
