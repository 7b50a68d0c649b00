#pragma once

#include <cstdint>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"

namespace Tamrin {

class Camera;
class GraphicsScene;
class MeshObject;
class SceneView;
class ScenePaintLevel;

// Paints a scene view with the light pre-pass: G-buffer, optional ambient
// occlusion, light buffer, then the lit scene, glow and collision outlines. Every
// target, material and helper mesh is made on first use and kept; size-dependent
// targets are remade only when the viewport size changes.
class DefaultScenePainter : public MemObj {
 public:
  DefaultScenePainter() = default;
  ~DefaultScenePainter() override;
  DefaultScenePainter(const DefaultScenePainter&) = delete;
  DefaultScenePainter& operator=(const DefaultScenePainter&) = delete;

  virtual void Paint(SceneView& view, GraphicsScene* scene, bool flag);
  virtual void PaintView(SceneView& view);

  void Init();
  // `background` is the viewport's four colour bytes (red, green, blue, alpha);
  // `level` may be null.
  void PaintToTarget(const RefPtr<RenderTargetGroup>& target, const uint8_t background[4],
                     SceneView& view, ScenePaintLevel* level, float clearDepth, const Vec2I& size);
  void PaintSimple(const uint8_t background[4], const Vec2I& size, SceneView& view,
                   GraphicsScene* scene, const RefPtr<RenderTargetGroup>& target, float clearDepth);
  void RenderShadowDepth(SceneView& view, GraphicsScene* scene);

  // The outlines and the light volume are made by Init, the quad and its camera on
  // the first full-screen draw.
  RefPtr<MeshObject> boxOutline;
  RefPtr<MeshObject> sphereOutline;
  RefPtr<MeshObject> lightVolume;
  RefPtr<MeshObject> screenQuad;
  RefPtr<Camera> quadCamera;

  Material* shadowDepthMaterial = nullptr;  // owned, as every material below
  Material* ssaoMaterial = nullptr;
  Material* dirLightMaterial = nullptr;
  Material* pointLightMaterial = nullptr;
  Material* blurMaterial = nullptr;
  Material* copyMaterial = nullptr;
  Material* combineMaterial = nullptr;
  RefPtr<SourceTexture> randomTexture;
  RefPtr<SourceTexture> toonTexture;

  RefPtr<RenderTargetGroup> gBuffer;  // depth and vertex normal, specular and pixel normal
  RefPtr<RenderTargetGroup> ssaoA;
  RefPtr<RenderTargetGroup> ssaoB;
  RefPtr<RenderTargetGroup> lightBuffer;
  RefPtr<RenderTargetGroup> sceneTargets;  // colour and glow
  RefPtr<RenderTargetGroup> glowA;
  RefPtr<RenderTargetGroup> glowB;
  RefPtr<RenderTargetGroup> paintTarget;
  // The part of the paint target a paint covers: less than all of it where one back
  // buffer serves every window.
  Vec2I paintSize;

 private:
  void RenderGBuffer(SceneView& view);
  void RenderSSAO(SceneView& view);
  void RenderLightBuffer(SceneView& view);
  void RenderSceneFirstHalf(SceneView& view, ScenePaintLevel* level);
  void RenderSceneSecondHalf(SceneView& view, ScenePaintLevel* level);
  void RenderParticles(SceneView& view, ScenePaintLevel* level);
  void RenderGlow(SceneView& view, uint32_t background);
  void RenderCollision(SceneView& view);
  void Copy(SceneView& view, const RefPtr<RenderTargetGroup>& destination, Texture* source);
  void Blur(SceneView& view, Texture* source, const RefPtr<RenderTargetGroup>& destination,
            float dx, float dy);
  void DrawQuad(SceneView& view, Material* material);
  Vec2I DrawSize(const RefPtr<RenderTargetGroup>& group) const;
  void EnsureQuad();
  Texture* DepthVertexNormal() const;
  Texture* SpecularPixelNormal() const;
};

// A target group of `count` float targets of the wanted size, remade only when the
// first target's size differs; `withDepth` sets both depth-stencil flags. True when made.
bool EnsureTargetGroup(RefPtr<RenderTargetGroup>& group, uint32_t count, uint32_t width,
                       uint32_t height, bool withDepth);

}  // namespace Tamrin
