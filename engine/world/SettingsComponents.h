#pragma once

#include <string>

#include "engine/core/Vec.h"
#include "engine/render/AssetLocation.h"
#include "engine/scene/LevelComponent.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

// The level's Lua script, run by the game window when the level starts.
class LevelSetting : public LevelComponent {
 public:
  explicit LevelSetting(Level* level);
  Type::Enum GetType() const override { return Type::LevelSetting; }
  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;
  bool CopyTo(LevelComponent* dest) override;

  std::string scriptName;
};

// The ambient light: colour times dimmer.
class LightingConfig : public LevelComponent {
 public:
  explicit LightingConfig(Level* level);
  Type::Enum GetType() const override { return Type::LightingConfig; }
  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;
  bool CopyTo(LevelComponent* dest) override;
  Vec3F GetAmbient() const { return Vec3F(color.x * dimmer, color.y * dimmer, color.z * dimmer); }

  Vec3F color{1.0f, 1.0f, 1.0f};
  float dimmer = 0.5f;
};

// The sky-box texture; the drawing objects belong to the sky-box drawing.
class SkyBox : public LevelComponent {
 public:
  explicit SkyBox(Level* level);
  ~SkyBox() override;
  Type::Enum GetType() const override { return Type::SkyBox; }
  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;
  bool CopyTo(LevelComponent* dest) override;

  AssetLocation texture;
  RefPtr<SceneObject> skyObject;
  Vec3F translation{0.0f, 0.0f, 0.0f};
  MemObj* drawingObject = nullptr;  // owned
};

class OceanComp : public LevelComponent {
 public:
  explicit OceanComp(Level* level);
  ~OceanComp() override;
  Type::Enum GetType() const override { return Type::OceanComp; }
  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;
  bool CopyTo(LevelComponent* dest) override;

  bool Enable = false;
  float Position = 0.0f;
  float WaveHeight = 2.0f;
  float PatchDist = 1.0f;
  MemObj* renderer = nullptr;  // owned by the ocean drawing's object
};

}  // namespace Tamrin
