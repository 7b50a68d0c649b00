#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "engine/scene/SkyOceanDrawing.h"

namespace Tamrin {

namespace {

Vec3F NormalizedColumn(const Mat4F& m, int column) {
  Vec3F v(m.m[0][column], m.m[1][column], m.m[2][column]);
  Vec3Normalize(v);
  return v;
}

}  // namespace

void ShadowMap::FitCamera(const AABBSphereBound& bound, const Light& light) {
  if (!shadowCamera) return;
  const float r = Vec3Length(bound.halfExtents);
  const float d = std::max(r + 10.0f, 10.0f);
  shadowCamera->params.orthographic = 1;
  shadowCamera->params.nearPlane = 10.0f;
  shadowCamera->params.farPlane = 2.0f * d + 10.0f;
  shadowCamera->params.orthoWidth = 2.0f * d;
  shadowCamera->params.orthoHeight = 2.0f * d;
  shadowCamera->UpdateProjection();
  const Vec3F direction = NormalizedColumn(light.worldMatrix, 2);
  const Vec3F eye = bound.centre - direction * (d + 10.0f);
  shadowCamera->worldMatrix = light.worldMatrix;
  shadowCamera->worldMatrix.m[3][0] = eye.x;
  shadowCamera->worldMatrix.m[3][1] = eye.y;
  shadowCamera->worldMatrix.m[3][2] = eye.z;
  shadowCamera->UpdateViewMatrix();
}

void ShadowMap::Begin(const Light& light, const AABBSphereBound& bound) {
  FitCamera(bound, light);
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) {
    ReportAssert("pRenderer", "Shadow", 87);
    return;
  }
  renderer->SetRenderTargetGroup(renderTargetGroup);
  renderer->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0, 1.0f, 0);
  if (shadowCamera) {
    renderer->view = shadowCamera->view;
    renderer->projection = shadowCamera->projection;
  }
  renderer->SetViewportSize(Vec2I(int32_t(width), int32_t(height)));
}

void DefaultScenePainter::RenderShadowDepth(SceneView& view, GraphicsScene* scene) {
  if (!shadowDepthMaterial) shadowDepthMaterial = MakePainterMaterial("ShadowDepth.fx");
  Renderer* renderer = Renderer::GetCurrent();
  if (!shadowDepthMaterial || !renderer) return;
  const RefPtr<RenderTargetGroup> group = renderer->GetCurrentRenderTargetGroup();
  const Vec2I size(renderer->viewportWidth, renderer->viewportHeight);
  MaterialGlobalEnvironment environment;
  environment.renderFlags |= MaterialGlobalEnvironment::Flag::ShadowDepth;
  for (Light* light : view.Lights) {
    if (!light) continue;
    if (!view.Shadow || !light->castShadow) {
      delete light->m_spShadowMap;
      light->m_spShadowMap = nullptr;
      continue;
    }
    light->PrepareShadowMap();
    ShadowMap* map = light->m_spShadowMap;
    if (!map) continue;
    SceneView casters;
    casters.SetCamera(view.GetCamera());
    ShadowCuller culler;
    culler.lightDirection = NormalizedColumn(light->worldMatrix, 2);
    culler.axisA = NormalizedColumn(light->worldMatrix, 0);
    culler.axisB = NormalizedColumn(light->worldMatrix, 1);
    casters.Cull(culler, scene);
    AABBSphereBound bound;
    for (MeshObject* object : casters.GBuffer)
      if (object) bound.Merge(object->worldBound);
    map->Begin(*light, bound);
    environment.camera = map->shadowCamera.Get();
    MeshMaterialSorterManager manager;
    for (MeshObject* object : casters.GBuffer)
      if (object && object->GetMesh())
        MeshMaterialSorterManager::Add(shadowDepthMaterial, object, manager, environment);
    MeshMaterialSorterManager::Render(manager, environment);
  }
  renderer->SetRenderTargetGroup(group);
  renderer->SetViewportSize(size);
}

}  // namespace Tamrin
