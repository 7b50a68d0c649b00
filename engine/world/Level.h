#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Guid.h"
#include "engine/scene/LevelComponent.h"

namespace Tamrin {

class Stream;

// One loaded game world: its file, its frame timer and one component of each kind.
// It has one owner at a time: the level service, or the message that carries it
// after removal.
class Level : public LevelBase {
 public:
  static constexpr uint32_t kFileVersion = 34;

  Level(const Guid& guid, const std::string& name);
  ~Level() override;
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  void CreateDefaultComponents();
  void OnLevelReady();
  void DestroyComponents();
  void UpdateTimer();
  Level* Clone(const Guid& newGuid) const;

  bool Save(const std::string& path);
  bool Load(const std::string& path);
  bool LoadAssetManagerInfo(Stream& stream);
  bool SaveAssetManagerInfo(Stream& stream);

  const std::string& GetName() const { return m_name; }
  const std::string& GetPath() const { return m_path; }
  float GetFrameTime() const { return m_frameTime; }
  float GetTotalTime() const { return m_totalTime; }
  float GetFPS() const { return m_fps; }
  bool IsFrozen() const { return m_frozen; }
  void SetFrozen(bool frozen) { m_frozen = frozen; }
  bool IsPaused() const { return m_paused; }
  // The paused interval never enters the frame time.
  void SetPaused(bool paused);
  // Null for a kind out of range or a slot not filled.
  LevelComponent* GetComponent(uint32_t kind) const;
  uint32_t GetComponentSlotCount() const { return uint32_t(m_components.size()); }

 private:
  // Creates the kind's component; null (logged) when the kind has no creator.
  LevelComponent* MakeComponent(uint32_t kind, const char* operation);
  void StoreComponent(uint32_t slot, LevelComponent* component);
  bool ReadPackagePaths(Stream& stream, std::vector<std::string>& paths);
  bool ApplyPackagePaths(const std::vector<std::string>& paths);

  std::string m_name;
  std::string m_path;
  float m_totalTime = 0.0f;
  float m_frameTime = 0.0f;
  float m_fps = 0.0f;
  float m_lastFPSTime = 0.0f;
  uint32_t m_frameCount = 0;
  bool m_frozen = true;
  bool m_paused = false;
  int64_t m_lastCounter = 0;
  int64_t m_counterNow = 0;
  int64_t m_frequency = 0;
  std::vector<std::unique_ptr<LevelComponent>> m_components;
};

inline Level* LevelComponent::GetLevel() const { return static_cast<Level*>(m_pLevel); }

}  // namespace Tamrin
