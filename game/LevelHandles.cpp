#include "game/LevelHandles.h"

#include <map>
#include <string>

#include "engine/core/ServiceManager.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

// Keyed by the level's Guid text, which is never reused, so a handle outlives its
// level harmlessly.
struct HandleTable {
  std::map<std::string, int32_t> byLevel;
  std::map<int32_t, std::string> byHandle;
  int32_t next = 1;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

int32_t LevelHandleOf(const void* level) {
  LevelService* levels = GetService<LevelService>();
  if (!levels || !level) return 0;
  // The pointer comes from a script: it is compared with the held levels, never
  // followed, until it is known to be one of them.
  for (const auto& [key, held] : levels->GetLevels()) {
    if (held.get() != level) continue;
    HandleTable& table = Table();
    auto found = table.byLevel.find(key);
    if (found != table.byLevel.end()) return found->second;
    const int32_t handle = table.next++;
    table.byLevel.emplace(key, handle);
    table.byHandle.emplace(handle, key);
    return handle;
  }
  return 0;
}

Level* FindLevelByHandle(int32_t handle) {
  LevelService* levels = GetService<LevelService>();
  if (!levels || handle == 0) return nullptr;
  const HandleTable& table = Table();
  auto found = table.byHandle.find(handle);
  if (found == table.byHandle.end()) return nullptr;
  auto level = levels->GetLevels().find(found->second);
  return level == levels->GetLevels().end() ? nullptr : level->second.get();
}

}  // namespace Tamrin
