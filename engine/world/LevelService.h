#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/Guid.h"
#include "engine/core/Message.h"
#include "engine/core/Service.h"
#include "engine/world/Level.h"

namespace Tamrin {

// The text key of a level: lower case, no braces, 8-4-4-4-12 digits.
std::string GuidToString(const Guid& guid);

// Owns every loaded level and remembers the current one.
class LevelService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::LevelService;
  // The multiplayer level; compared byte for byte with a level's name.
  static constexpr const char* kMultiplayerLevelPath = "../Data/Level/Multi.lvl";

  LevelService() : Service(kId, 0) {}
  ~LevelService() override;

  bool OnUpdate() override;
  void OnRemove() override;

  Level* FindLevel(const Guid& guid) const;
  Level* CreateLevel(const Guid& guid, const std::string& path, bool frozen);
  Level* CreateClonnedLevel(const Level& source);
  Level* CreateEmptyLevel(const Guid& guid, const std::string& name);
  bool SetCurrentLevel(const Guid& guid);
  void DestroyLevel(const Guid& guid);
  Level* GetCurrentLevel() const { return m_pCurrentLevel; }

  // In key order.
  const std::map<std::string, std::unique_ptr<Level>>& GetLevels() const { return m_levels; }

 private:
  std::map<std::string, std::unique_ptr<Level>> m_levels;
  Level* m_pCurrentLevel = nullptr;
};

// Type 17: carries the removed current level, which dies with the message.
using LevelRemovedMsg = SimpleMsg_UPTR<std::unique_ptr<Level>>;

}  // namespace Tamrin
