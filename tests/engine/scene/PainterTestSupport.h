/*
 * Provides a renderer that notes down what a painter asks of it, together with a ready paint
 * target and camera. Each call it overrides appends one event with the view, projection and target
 * group in force at that moment. Target and viewport changes are also passed on to the base
 * renderer, so later events see the new state, while clears and draws go no further. Tests read
 * the events in order or pick them out with DrawsInto and Count.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "tests/engine/scene/SceneTestSupport.h"

namespace SceneTest {

// One thing the painter asked of the renderer, with the state it asked it in.
struct RenderEvent {
  // The kind decides which fields are filled: size for Viewport, flags and color for Clear, color
  // and index for ClearTarget, object and world for Draw, objects for Batch. Draw and Batch also
  // set material and env. The rest keep their defaults.
  enum Kind { Bind, Viewport, Clear, ClearTarget, Draw, Batch } kind = Bind;
  // For a Bind this is the group being set, for other kinds the one already bound. It holds no
  // reference.
  RenderTargetGroup* group = nullptr;
  Vec2I size;
  uint32_t flags = 0;
  uint32_t color = 0;
  uint32_t index = 0;
  RenderMeshObject* object = nullptr;
  std::vector<RenderMeshObject*> objects;
  Material* material = nullptr;  // the draw's material, or the batch's
  MaterialGlobalEnvironment env;
  Mat4F view;
  Mat4F projection;
  Mat4F world;  // the drawn object's, at the draw
};

// Records passes, targets, clears and draws with the renderer state at each.
class RecordingRenderer : public RenderTest::FakeRenderer {
 public:
  RecordingRenderer() {
    using B = MaterialParam::Binding;
    for (const char* name :
         {"SourceTexture", "DepthVertexNormalTexture", "SpecularPixelNormalTexture", "RandomTexture",
          "ToonTexture", "SourceBlurTexture", "SkyboxTexture", "NoiseMap"})
      variables.push_back({name, B::Texture, 0.0f});
    variables.push_back({"BlurDirection", B::Float4, 0.0f});
    variables.push_back({"OceanParam", B::Float4, 0.0f});
    variables.push_back({"g_mProjector", B::Matrix, 0.0f});
  }
  bool SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) override {
    // Noted before the base call, so view and projection are those from before the change. The
    // group is filled in here because the current one is still the old one.
    Record(RenderEvent::Bind).group = group.Get();
    return Renderer::SetRenderTargetGroup(group);
  }
  bool SetViewportSize(const Vec2I& size) override {
    Record(RenderEvent::Viewport).size = size;
    return Renderer::SetViewportSize(size);
  }
  bool Clear(uint32_t flags, uint32_t color, float, uint32_t) override {
    RenderEvent& e = Record(RenderEvent::Clear);
    e.flags = flags;
    e.color = color;
    return true;
  }
  bool ClearRenderTarget(uint32_t color, uint32_t index) override {
    RenderEvent& e = Record(RenderEvent::ClearTarget);
    e.color = color;
    e.index = index;
    return true;
  }
  bool Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& env) override {
    RenderEvent& e = Record(RenderEvent::Draw);
    e.object = object;
    e.material = object->GetMaterialInstance().GetMaterial();
    e.env = env;
    // The matrix is copied, so moving the object later does not change the event. If the object is
    // not a SceneObject, world keeps its default.
    if (auto* object3d = dynamic_cast<SceneObject*>(object)) e.world = object3d->worldMatrix;
    return true;
  }
  bool DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& env) override {
    RenderEvent& e = Record(RenderEvent::Batch);
    // A copy of the list, so the event stays the same if the batch is refilled later.
    e.objects = batch->objects;
    e.material = batch->owner ? batch->owner->owner : nullptr;
    e.env = env;
    return true;
  }
  // Draws and batches that went into the group.
  std::vector<RenderEvent> DrawsInto(const RenderTargetGroup* group) const {
    // Returns copies in call order. A null group picks the draws made while no group was bound.
    std::vector<RenderEvent> out;
    for (const RenderEvent& e : events)
      if ((e.kind == RenderEvent::Draw || e.kind == RenderEvent::Batch) && e.group == group)
        out.push_back(e);
    return out;
  }
  size_t Count(RenderEvent::Kind kind) const {
    size_t n = 0;
    for (const RenderEvent& e : events) n += e.kind == kind;
    return n;
  }
  std::vector<RenderEvent> events;

 private:
  RenderEvent& Record(RenderEvent::Kind kind) {
    events.emplace_back();
    events.back().kind = kind;
    // Good until the next Record call, which may move the vector's storage, so callers fill in
    // their fields at once.
    RenderEvent& e = events.back();
    if (kind != RenderEvent::Bind) e.group = GetCurrentRenderTargetGroup().Get();
    e.view = view;
    e.projection = projection;
    return e;
  }
};

// A paint target as a swap chain gives it: one colour target and a depth-stencil.
inline RefPtr<RenderTargetGroup> MakePaintTarget(uint32_t width, uint32_t height) {
  RefPtr<RenderTargetGroup> group(new RenderTargetGroup(0x0001));
  RefPtr<RenderTargetTexture> colour = RenderTargetTexture::Create({width, height, 0}, TextureFormat::R8G8B8A8);
  group->renderTargets.push_back(RefPtr<Texture>(colour.Get()));
  RefPtr<RenderTargetTexture> depth = RenderTargetTexture::Create({width, height, 0}, TextureFormat::R32F);
  group->SetDepthStencil(RefPtr<Texture>(depth.Get()));
  return group;
}

// A perspective camera at (0, 0, -20) looking along +z.
inline RefPtr<Camera> MakeViewCamera() {
  RefPtr<Camera> camera(new Camera);
  camera->params.nearPlane = 1.0f;
  camera->params.farPlane = 200.0f;
  camera->params.fov = 1.2f;
  camera->params.aspect = 0.75f;
  // The params are plain fields and do not touch the matrix themselves, so this must follow them.
  // In the same way Update must follow the position.
  camera->UpdateProjection();
  camera->transform.position = Vec3F(0.0f, 0.0f, -20.0f);
  camera->Update();
  return camera;
}

}  // namespace SceneTest
