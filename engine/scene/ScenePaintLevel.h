#pragma once

#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"
#include "engine/render/AssetLocation.h"

namespace Tamrin {

class LightingConfig;

// The sky-box component's values that its drawing needs.
struct SkyBoxSettings {
  AssetLocation texture;
  Vec3F translation;
  // The component's slot for its drawing state, which it deletes.
  MemObj** drawing = nullptr;
};

// The ocean component's values that its drawing needs.
struct OceanSettings {
  bool enable = false;
  float position = 0.0f;
  float waveHeight = 2.0f;
  float patchDist = 1.0f;
  // The component's slot for its ocean renderer, which it deletes.
  MemObj** renderer = nullptr;
};

// What the painter reads of a level. The world layer implements it over its Level,
// so the scene layer never includes the world.
class ScenePaintLevel {
 public:
  virtual ~ScenePaintLevel() = default;
  virtual float GetTotalTime() const = 0;
  virtual float GetFrameTime() const = 0;
  // Null when the level has no lighting config.
  virtual LightingConfig* GetLightingConfig() const = 0;
  // The lighting config's colour times its dimmer; false without a config.
  virtual bool GetAmbient(Vec3F& ambient) const = 0;
  // False when the level has no such component.
  virtual bool GetSkyBox(SkyBoxSettings& settings) const = 0;
  virtual bool GetOcean(OceanSettings& settings) const = 0;
  // The teleport manager's clones; nothing without one.
  virtual void DrawTeleportClones() = 0;
};

}  // namespace Tamrin
