#pragma once

#include "engine/scene/ScenePaintLevel.h"

namespace Tamrin {

class Level;

// What the scene painter reads of a level, taken from its settings components.
class LevelPaintSource : public ScenePaintLevel {
 public:
  explicit LevelPaintSource(Level* level) : m_pLevel(level) {}
  float GetTotalTime() const override;
  float GetFrameTime() const override;
  LightingConfig* GetLightingConfig() const override;
  bool GetAmbient(Vec3F& ambient) const override;
  bool GetSkyBox(SkyBoxSettings& settings) const override;
  bool GetOcean(OceanSettings& settings) const override;
  // The teleport manager's draw hook, when the level has one.
  void DrawTeleportClones() override;

 private:
  Level* m_pLevel;
};

}  // namespace Tamrin
