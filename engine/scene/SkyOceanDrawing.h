#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/ScenePaintLevel.h"

namespace Tamrin {

class Camera;
class MeshObject;
class SceneView;

// A painter material: a fresh location and its effect compiled at once.
Material* MakePainterMaterial(const char* effect);
// Sets every texture parameter of that name in the first group; false when none.
bool SetMaterialTexture(Material* material, const char* name, Texture* texture);

// The sky box's drawing state, kept in its component.
class SkyBoxDrawing : public MemObj {
 public:
  ~SkyBoxDrawing() override;
  void Draw(SceneView* view, const SkyBoxSettings& settings);
  void CreateMaterial(const SkyBoxSettings& settings);
  void CreateSkyObject(const SkyBoxSettings& settings);
  void UpdateMaterialTexture(const SkyBoxSettings& settings);

  Material* skyMaterial = nullptr;  // owned
  RefPtr<MeshObject> skyObject;
};

// Draws the ocean as a 200 x 200 grid projected onto the water plane.
class OceanRenderer : public MemObj {
 public:
  static constexpr uint32_t kGridSize = 200;

  OceanRenderer();
  ~OceanRenderer() override;
  OceanRenderer(const OceanRenderer&) = delete;
  OceanRenderer& operator=(const OceanRenderer&) = delete;

  // `skyTexture` is null when the level has no sky box.
  void Render(Texture* depthTexture, const MaterialGlobalEnvironment& environment,
              const AssetLocation* skyTexture);
  // False when no frustum edge meets the wave band: the water is out of sight.
  bool ComputeProjector(Camera* camera, Mat4F& projector);
  bool AimProjector(Camera* camera, Camera& projector);

  RefPtr<MeshObject> gridObject;
  Material* oceanMaterial = nullptr;  // owned
  RefPtr<SourceTexture> noiseTexture;
  bool enable = false;
  float position = 0.0f;
  float waveHeight = 2.0f;
  float patchDist = 1.0f;
};

// The component's draw: a disabled ocean draws nothing and keeps its renderer.
void DrawOcean(const OceanSettings& settings, Texture* depthTexture,
               const MaterialGlobalEnvironment& environment, const AssetLocation* skyTexture);
// The component's draw; the state is made in the settings' slot on first use.
void DrawSkyBox(SceneView* view, const SkyBoxSettings& settings);

}  // namespace Tamrin
