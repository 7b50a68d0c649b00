#include "engine/scene/SkyOceanDrawing.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"

namespace Tamrin {

namespace {

template <class Fn> bool ForParams(Material* material, const char* name, Fn fn) {
  bool found = false;
  for (MaterialParam& param : material->params.groups[0]) {
    if (strcasecmp(param.name.c_str(), name) != 0) continue;
    fn(param);
    found = true;
  }
  return found;
}

Vec3F Column2(const Mat4F& m) { return Vec3F(m.m[0][2], m.m[1][2], m.m[2][2]); }

}  // namespace

Material* MakePainterMaterial(const char* effect) {
  Material* material = Material::Create(AssetLocation::MakeEmpty(0));
  // A failed compile is logged there; the material is kept all the same.
  material->SetShaderCodePath(effect);
  return material;
}

bool SetMaterialTexture(Material* material, const char* name, Texture* texture) {
  if (!material) return false;
  return ForParams(material, name, [&](MaterialParam& param) {
    if (param.binding == MaterialParam::Binding::Texture) param.texture = RefPtr<Texture>(texture);
  });
}

SkyBoxDrawing::~SkyBoxDrawing() { delete skyMaterial; }

void SkyBoxDrawing::CreateMaterial(const SkyBoxSettings& settings) {
  if (skyMaterial) return;
  skyMaterial = MakePainterMaterial("SkyBox.fx");
  UpdateMaterialTexture(settings);
}

void SkyBoxDrawing::UpdateMaterialTexture(const SkyBoxSettings& settings) {
  if (!skyMaterial) return;
  ForParams(skyMaterial, "SkyboxTexture", [&](MaterialParam& param) {
    if (param.binding == MaterialParam::Binding::Texture) param.textureLocation = settings.texture;
  });
}

void SkyBoxDrawing::CreateSkyObject(const SkyBoxSettings& settings) {
  skyObject = RefPtr<MeshObject>();
  if (settings.texture.index == -1) return;
  skyObject = RefPtr<MeshObject>(new MeshObject(Mesh::CreateSphere(true, false, 30)));
  skyObject->materialInstance.AssignMaterial(skyMaterial);
  skyObject->transform.scale = Vec3F(1.0f, 1.0f, 1.0f);
  skyObject->Update();
}

void SkyBoxDrawing::Draw(SceneView* view, const SkyBoxSettings& settings) {
  if (!skyObject) {
    CreateMaterial(settings);
    CreateSkyObject(settings);
    if (!skyObject) return;
  }
  if (!view) ReportAssert("pSceneView", "SkyBox", 62);
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) {
    ReportAssert("pRenderer", "SkyBox", 67);
    return;
  }
  skyObject->transform.position = settings.translation;
  skyObject->Update();
  Camera* camera = view ? view->GetCamera().Get() : nullptr;
  if (camera) {
    // The view matrix, not the world matrix: the world matrix turns the sky the
    // wrong way whenever the camera turns.
    Mat4F orientation = camera->view;
    orientation.m[3][0] = orientation.m[3][1] = orientation.m[3][2] = 0.0f;
    renderer->view = orientation;
    renderer->projection = camera->projection;
  }
  MaterialGlobalEnvironment environment;
  renderer->Draw(skyObject.Get(), environment);
}

void DrawSkyBox(SceneView* view, const SkyBoxSettings& settings) {
  if (!settings.drawing) return;
  if (!*settings.drawing) *settings.drawing = new SkyBoxDrawing;
  SkyBoxDrawing* drawing = dynamic_cast<SkyBoxDrawing*>(*settings.drawing);
  if (drawing) drawing->Draw(view, settings);
}

OceanRenderer::OceanRenderer() {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float2);
  std::vector<uint8_t> bytes(size_t(kGridSize) * kGridSize * 8);
  uint8_t* out = bytes.data();
  for (uint32_t i = 0; i < kGridSize; ++i) {
    for (uint32_t j = 0; j < kGridSize; ++j) {
      const float v[2] = {float(j) / float(kGridSize - 1), float(i) / float(kGridSize - 1)};
      std::memcpy(out, v, 8);
      out += 8;
    }
  }
  mesh->vertexData.SetData(std::move(bytes));
  mesh->indices16.reserve(size_t(kGridSize - 1) * (kGridSize - 1) * 6);
  for (uint32_t r = 0; r + 1 < kGridSize; ++r) {
    for (uint32_t c = 0; c + 1 < kGridSize; ++c) {
      const uint16_t b = uint16_t(r * kGridSize + c);
      const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + kGridSize + 1),
                               b, uint16_t(b + kGridSize + 1), uint16_t(b + kGridSize)};
      mesh->indices16.insert(mesh->indices16.end(), tri, tri + 6);
    }
  }
  gridObject = RefPtr<MeshObject>(new MeshObject(mesh));
  gridObject->Update();
  oceanMaterial = MakePainterMaterial("Ocean.fx");
  gridObject->materialInstance.AssignMaterial(oceanMaterial);
  noiseTexture = RefPtr<SourceTexture>(SourceTexture::Create("../Data/Shader/XZNoise.png"));
}

OceanRenderer::~OceanRenderer() {
  gridObject = RefPtr<MeshObject>();
  delete oceanMaterial;
}

bool OceanRenderer::AimProjector(Camera* camera, Camera& projector) {
  if (!camera) {
    ReportAssert("pCamera", "OceanRenderer", 117);
    return false;
  }
  const float upper = position + waveHeight;
  Vec3F eye = camera->GetWorldPosition();
  const Vec3F d = Column2(camera->worldMatrix);
  const float range = camera->params.farPlane - camera->params.nearPlane;
  Vec3F target;
  const float denominator = d.y * range;
  const float t = denominator != 0.0f ? (position - eye.y) / denominator : -1.0f;
  if (t >= 0.0f && t <= 1.0f) target = eye + d * (range * t);
  else target = Vec3F(eye.x + d.x * 5000.0f, position, eye.z + d.z * 5000.0f);
  if (eye.y < upper) eye.y = upper;
  projector.params = camera->params;
  projector.transform = camera->transform;
  projector.UpdateProjection();
  projector.Update();
  projector.LookAt(target, eye, Vec3F(0.0f, 1.0f, 0.0f));
  projector.Update();
  return true;
}

bool OceanRenderer::ComputeProjector(Camera* camera, Mat4F& projector) {
  Mat4F vp, inverse;
  Mat4Multiply(vp, camera->view, camera->projection);
  Mat4Inverse(inverse, vp);
  auto corner = [&](float x, float y, float z) {
    Vec3F p;
    Vec3TransformCoord(p, Vec3F(x, y, z), inverse);
    return p;
  };
  const Vec3F n[4] = {corner(1, 1, 0), corner(1, -1, 0), corner(-1, -1, 0), corner(-1, 1, 0)};
  const Vec3F f[4] = {corner(1, 1, 1), corner(1, -1, 1), corner(-1, -1, 1), corner(-1, 1, 1)};
  const Vec3F* edges[12][2] = {
      {&n[0], &f[0]}, {&n[1], &f[1]}, {&n[2], &f[2]}, {&n[3], &f[3]},
      {&n[0], &n[1]}, {&n[1], &n[2]}, {&n[2], &n[3]}, {&n[3], &n[0]},
      {&f[3], &f[0]}, {&f[0], &f[1]}, {&f[1], &f[2]}, {&f[2], &f[3]}};
  const float planes[2] = {position + waveHeight, position - waveHeight};
  std::vector<Vec3F> points;
  for (const auto& edge : edges) {
    const Vec3F& p0 = *edge[0];
    const Vec3F& p1 = *edge[1];
    const float dy = p1.y - p0.y;
    if (dy == 0.0f) continue;
    for (float height : planes) {
      const float t = (height - p0.y) / dy;
      if (t >= 0.0f && t <= 1.0f) points.push_back(p0 + (p1 - p0) * t);
    }
  }
  if (points.empty()) return false;
  for (Vec3F& p : points) p.y = position;
  Camera aim;
  AimProjector(camera, aim);
  Mat4F m;
  Mat4Multiply(m, aim.view, camera->projection);
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    Vec3F q;
    Vec3TransformCoord(q, points[i], m);
    if (i == 0 || q.x < minX) minX = q.x;
    if (i == 0 || q.x > maxX) maxX = q.x;
    if (i == 0 || q.y < minY) minY = q.y;
    if (i == 0 || q.y > maxY) maxY = q.y;
  }
  Mat4F rangeMatrix = Mat4F::Identity();
  rangeMatrix.m[0][0] = maxX - minX;
  rangeMatrix.m[1][1] = maxY - minY;
  rangeMatrix.m[3][0] = minX;
  rangeMatrix.m[3][1] = minY;
  Mat4F inverseM;
  Mat4Inverse(inverseM, m);
  Mat4Multiply(projector, rangeMatrix, inverseM);
  return true;
}

void OceanRenderer::Render(Texture* depthTexture, const MaterialGlobalEnvironment& environment,
                           const AssetLocation* skyTexture) {
  // The painter's environments carry scene cameras.
  auto* camera = dynamic_cast<Camera*>(environment.camera);
  if (!camera) return;
  const CameraParams saved = camera->params;
  camera->params.fov *= 1.3f;
  camera->UpdateProjection();
  Mat4F projector;
  const bool visible = ComputeProjector(camera, projector);
  camera->params = saved;
  camera->UpdateProjection();
  if (!visible) return;
  Material* material = oceanMaterial;
  ForParams(material, "g_mProjector", [&](MaterialParam& p) {
    std::memcpy(p.matrix.data(), &projector.m[0][0], 64);
  });
  SetMaterialTexture(material, "NoiseMap", noiseTexture.Get());
  ForParams(material, "OceanParam", [&](MaterialParam& p) {
    p.value = {position, position + waveHeight, 1.0f, patchDist};
  });
  SetMaterialTexture(material, "DepthVertexNormalTexture", depthTexture);
  if (skyTexture) {
    ForParams(material, "SkyboxTexture", [&](MaterialParam& p) {
      if (p.binding == MaterialParam::Binding::Texture) p.textureLocation = *skyTexture;
    });
  }
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  renderer->view = camera->view;
  renderer->projection = camera->projection;
  renderer->Draw(gridObject.Get(), environment);
}

void DrawOcean(const OceanSettings& settings, Texture* depthTexture,
               const MaterialGlobalEnvironment& environment, const AssetLocation* skyTexture) {
  if (!settings.enable || !settings.renderer) return;
  if (!*settings.renderer) *settings.renderer = new OceanRenderer;
  OceanRenderer* ocean = dynamic_cast<OceanRenderer*>(*settings.renderer);
  if (!ocean) return;
  ocean->enable = settings.enable;
  ocean->position = settings.position;
  ocean->waveHeight = settings.waveHeight;
  ocean->patchDist = settings.patchDist;
  ocean->Render(depthTexture, environment, skyTexture);
}

}  // namespace Tamrin
