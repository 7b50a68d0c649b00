/*
 * Keeps the loaded levels in a map keyed by GUID text and takes them through creation, timing and
 * removal. The creating methods build a level under a local unique_ptr, move it into the map and
 * only then call OnLevelReady, so code run from there can already find it by GUID. The current
 * level is a plain pointer to a level in that map and has to be cleared when that level leaves.
 */
#include "engine/world/LevelService.h"

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/StopWatch.h"
#include "engine/world/GameRuntimeHooks.h"

namespace Tamrin {

std::string GuidToString(const Guid& guid) { return Platform::UuidToString(guid); }

LevelService::~LevelService() { m_levels.clear(); }

Level* LevelService::FindLevel(const Guid& guid) const {
  auto it = m_levels.find(GuidToString(guid));
  return it == m_levels.end() ? nullptr : it->second.get();
}

Level* LevelService::CreateLevel(const Guid& guid, const std::string& path, bool frozen) {
  StopWatch watch("[CreateLevel] " + path, true);
  const std::string key = GuidToString(guid);
  if (FindLevel(guid)) {
    Log::Error("[LevelService::CreateLevel] level[%s,%s] already exists", key.c_str(), path.c_str());
    return nullptr;
  }
  auto level = std::make_unique<Level>(guid, path);
  level->CreateDefaultComponents();
  level->SetFrozen(frozen);
  // Loading works on top of the default components. On failure the unique_ptr frees the level,
  // which never reached the map.
  if (!level->Load(path)) {
    Log::Error("[LevelService::CreateLevel] Level Creation From File[%s] Failed.", path.c_str());
    return nullptr;
  }
  Level* created = level.get();
  m_levels.emplace(key, std::move(level));
  created->OnLevelReady();
  if (created->GetName() == kMultiplayerLevelPath) {
    if (MultiplayerSessionHost* network = FindMultiplayerSessionHost()) {
      // In the editor the host gets the level and begins its sessions before the set-up call,
      // which runs in either case.
      if (ConfigBool("Editor")) {
        network->SetMultiplayerLevel(created);
        network->BeginSessions();
      }
      network->SetUpMultiplayerLevel(created);
    }
  }
  return created;
}

Level* LevelService::CreateClonnedLevel(const Level& source) {
  const Guid guid = NewGuid();
  std::unique_ptr<Level> copy(source.Clone(guid));
  if (!copy) {
    Log::Error("[LevelService::CreateClonnedLevel] Level Clonning Failed");
    return nullptr;
  }
  Level* created = copy.get();
  m_levels.emplace(GuidToString(guid), std::move(copy));
  created->OnLevelReady();
  return created;
}

Level* LevelService::CreateEmptyLevel(const Guid& guid, const std::string& name) {
  const std::string key = GuidToString(guid);
  if (FindLevel(guid)) {
    Log::Error("[LevelService::CreateEmptyLevel] level[%s,%s] already exists", key.c_str(), name.c_str());
    return nullptr;
  }
  auto level = std::make_unique<Level>(guid, name);
  level->CreateDefaultComponents();
  Level* created = level.get();
  m_levels.emplace(key, std::move(level));
  created->OnLevelReady();
  return created;
}

// An unknown GUID leaves the current level as it was; naming the level that is already current
// posts the message again.
bool LevelService::SetCurrentLevel(const Guid& guid) {
  Level* level = FindLevel(guid);
  if (!level) {
    Log::Error("[LevelService::SetCurrentLevel] level[%s] does not exist.", GuidToString(guid).c_str());
    return false;
  }
  m_pCurrentLevel = level;
  PostMsg(SimpleMsg::Create(MessageType::CurrentLevelChanged));
  return true;
}

void LevelService::DestroyLevel(const Guid& guid) {
  auto it = m_levels.find(GuidToString(guid));
  if (it == m_levels.end()) return;
  std::unique_ptr<Level> level = std::move(it->second);
  m_levels.erase(it);
  // Read before the move below, which can leave `level` empty.
  const bool multiplayer = level->GetName() == kMultiplayerLevelPath;
  if (m_pCurrentLevel && m_pCurrentLevel->GetGuid() == guid) {
    // Cleared before the post, so the service no longer names as current a level that now belongs
    // to the message.
    m_pCurrentLevel = nullptr;
    PostMsg(LevelRemovedMsg::Create(MessageType::LevelRemoved, std::move(level)));
  }
  if (multiplayer && ConfigBool("Editor"))
    if (MultiplayerSessionHost* network = FindMultiplayerSessionHost()) network->EndSessions();
  // A level that was not current dies here; `level` is empty when a message took it.
}

bool LevelService::OnUpdate() {
  // Levels that are not current keep their timers running too.
  for (auto& [key, level] : m_levels) level->UpdateTimer();
  return true;
}

void LevelService::OnRemove() {
  // The components of all levels go first, while every Level object still exists; only then does
  // the map free the levels.
  for (auto& [key, level] : m_levels) level->DestroyComponents();
  m_levels.clear();
  m_pCurrentLevel = nullptr;
}

}  // namespace Tamrin
