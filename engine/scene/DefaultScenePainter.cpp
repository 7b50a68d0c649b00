/*
 * Paints a view in passes that hand their results on through render targets kept in the painter.
 * PaintToTarget culls first, then runs shadow depth, the G-buffer, optional ambient occlusion, the
 * light buffer, the two scene halves, optional glow and the collision outlines. Paint runs a
 * shorter sequence on whatever target is bound, and PaintSimple draws the visible list straight to
 * a target. The passes take their sizes from the renderer's viewport and read paintTarget and
 * paintSize, so both must be set before the first pass and a pass that shrinks the viewport
 * affects those after it.
 */
#include "engine/scene/DefaultScenePainter.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/scene/ScenePaintLevel.h"
#include "engine/scene/SceneView.h"
#include "engine/scene/SkyOceanDrawing.h"

namespace Tamrin {

namespace {

constexpr uint32_t kOutlineGreen = 0xFF00FF00;

// Packs red, green, blue, alpha bytes with alpha in the top byte: {0x10, 0x20, 0x30, 0xFF} becomes
// 0xFF102030.
uint32_t ColorWord(const uint8_t c[4]) {
  return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

// Gives null for a missing group or an index past its end, so passes can ask for a target that has
// not been made yet.
Texture* TargetOf(const RefPtr<RenderTargetGroup>& group, uint32_t index) {
  if (!group || index >= group->renderTargets.size()) return nullptr;
  return group->renderTargets[index].Get();
}

void SetFromCamera(Renderer* renderer, Camera* camera) {
  if (!renderer || !camera) return;
  renderer->view = camera->view;
  renderer->projection = camera->projection;
}

// Matches the name without regard to case and looks only in the first parameter group. A name that
// is not found changes nothing.
void SetFloat4(Material* material, const char* name, float x, float y, float z, float w) {
  if (!material) return;
  for (MaterialParam& param : material->params.groups[0])
    if (strcasecmp(param.name.c_str(), name) == 0) param.value = {x, y, z, w};
}

// Queues the whole list before drawing, so the sorter sees all of it at once. Objects without a
// mesh are dropped, which is why RenderParticles fills a sorter of its own.
void RenderList(const std::vector<MeshObject*>& list, const MaterialGlobalEnvironment& environment,
                Material* overrideMaterial = nullptr) {
  MeshMaterialSorterManager manager;
  for (MeshObject* object : list)
    if (object && object->GetMesh())
      MeshMaterialSorterManager::Add(overrideMaterial, object, manager, environment);
  MeshMaterialSorterManager::Render(manager, environment);
}

// World and frame time and the lighting of the level; `line` names the caller in
// the assertion for a missing lighting config.
void AddLevelInputs(MaterialGlobalEnvironment& environment, ScenePaintLevel* level, int line,
                    bool withAmbient) {
  if (!level) return;
  environment.worldTime = level->GetTotalTime();
  environment.timeStep = level->GetFrameTime();
  environment.lightingConfig = level->GetLightingConfig();
  Vec3F ambient;
  // Times and the lighting config are already set when this fails; only the ambient colour is left
  // at its default. The check also runs when withAmbient is false, so a level without ambient
  // light is reported for particles too.
  if (!environment.lightingConfig || !level->GetAmbient(ambient)) {
    ReportAssert("pLightingConfig", "DefaultScenePainter", line);
    return;
  }
  if (!withAmbient) return;
  environment.ambient[0] = ambient.x;
  environment.ambient[1] = ambient.y;
  environment.ambient[2] = ambient.z;
}

}  // namespace

bool EnsureTargetGroup(RefPtr<RenderTargetGroup>& group, uint32_t count, uint32_t width,
                       uint32_t height, bool withDepth) {
  // Only the first target's size is compared, so a different count or withDepth does not by itself
  // remake an existing group. A remade group is a new object: textures taken from the old one, and
  // any depth-stencil set on it, must be set again by the caller.
  if (group && !group->renderTargets.empty()) {
    const Texture* first = group->renderTargets[0].Get();
    if (first && first->width == width && first->height == height && first->depth == 0)
      return false;
  }
  group = RefPtr<RenderTargetGroup>(new RenderTargetGroup(withDepth ? 0x0101 : 0));
  for (uint32_t i = 0; i < count; ++i) {
    RefPtr<RenderTargetTexture> target =
        RenderTargetTexture::Create({width, height, 0}, TextureFormat::R16G16B16A16F);
    target->surfaceType = TextureSurface::Rectangle;
    group->renderTargets.push_back(RefPtr<Texture>(target.Get()));
  }
  return true;
}

// Materials are held by raw pointer and must be deleted here; those never made are still null,
// which delete accepts. Meshes, textures and targets are released by their RefPtr members.
DefaultScenePainter::~DefaultScenePainter() {
  delete shadowDepthMaterial;
  delete ssaoMaterial;
  delete dirLightMaterial;
  delete pointLightMaterial;
  delete blurMaterial;
  delete copyMaterial;
  delete combineMaterial;
}

// Must run before painting for outlines and point lights to appear: RenderCollision returns early
// without the outline meshes, and RenderLightBuffer passes over point lights without the volume.
// The meshes are shared, and each draw rescales and moves them.
void DefaultScenePainter::Init() {
  boxOutline = RefPtr<MeshObject>(new MeshObject(Mesh::CreateWireBox(kOutlineGreen)));
  boxOutline->flags |= SceneObject::Flag::Unlit;
  boxOutline->Update();
  sphereOutline = RefPtr<MeshObject>(new MeshObject(Mesh::CreateWireSphere(kOutlineGreen)));
  sphereOutline->flags |= SceneObject::Flag::Unlit;
  sphereOutline->Update();
  lightVolume = RefPtr<MeshObject>(new MeshObject(Mesh::CreateSphere(false, false, 10)));
  lightVolume->Update();
}

Texture* DefaultScenePainter::DepthVertexNormal() const { return TargetOf(gBuffer, 0); }
Texture* DefaultScenePainter::SpecularPixelNormal() const { return TargetOf(gBuffer, 1); }

void DefaultScenePainter::EnsureQuad() {
  if (!screenQuad) {
    RefPtr<Mesh> mesh(new Mesh);
    mesh->primitiveType = PrimitiveType::TriangleList;
    mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
    // The quad is 1 by 1 and the camera below sees an orthographic area of 1 by 1, so it fills the
    // viewport exactly: the projection scales x by 2 / 1, taking the corner at 0.5 to the clip
    // edge at 1. Changing either size alone would break this.
    const float v[6][3] = {{-0.5f, 0.5f, 50}, {0.5f, 0.5f, 50},  {0.5f, -0.5f, 50},
                           {-0.5f, 0.5f, 50}, {0.5f, -0.5f, 50}, {-0.5f, -0.5f, 50}};
    std::vector<uint8_t> bytes(sizeof(v));
    std::memcpy(bytes.data(), v, sizeof(v));
    mesh->vertexData.SetData(std::move(bytes));
    mesh->bound.centre = Vec3F(0.0f, 0.0f, 50.0f);
    mesh->bound.halfExtents = Vec3F(0.5f, 0.5f, 0.0001f);
    mesh->bound.radius = Vec3Length(mesh->bound.halfExtents);
    mesh->bound.valid = true;
    screenQuad = RefPtr<MeshObject>(new MeshObject(mesh));
    screenQuad->Update();
  }
  if (!quadCamera) {
    quadCamera = RefPtr<Camera>(new Camera);
    quadCamera->params.orthographic = 1;
    quadCamera->params.nearPlane = 0.0f;
    quadCamera->params.farPlane = 100.0f;
    quadCamera->params.orthoWidth = 1.0f;
    quadCamera->params.orthoHeight = 1.0f;
    // The projection is computed from params, so it has to follow the assignments above.
    quadCamera->UpdateProjection();
    quadCamera->LookAt(Vec3F(0.0f, 0.0f, 50.0f), Vec3F(0.0f, 0.0f, 0.0f), Vec3F(0.0f, 1.0f, 0.0f));
    quadCamera->Update();
  }
}

void DefaultScenePainter::DrawQuad(SceneView& view, Material* material) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  EnsureQuad();
  screenQuad->materialInstance.AssignMaterial(material);
  MaterialGlobalEnvironment environment;
  // The environment carries the scene's camera while the renderer gets the quad's matrices, so a
  // full-screen material can still be given the scene camera's values. The quad's matrices stay in
  // the renderer afterwards; a pass that draws scene geometry next has to call SetFromCamera
  // again.
  environment.camera = view.GetCamera().Get();
  SetFromCamera(renderer, quadCamera.Get());
  renderer->Draw(screenQuad.Get(), environment);
}

void DefaultScenePainter::Copy(SceneView& view, const RefPtr<RenderTargetGroup>& destination,
                               Texture* source) {
  Renderer* renderer = Renderer::GetCurrent();
  Texture* first = TargetOf(destination, 0);
  if (!renderer || !first) return;
  if (!copyMaterial) copyMaterial = MakePainterMaterial("Copy.fx");
  SetMaterialTexture(copyMaterial, "SourceTexture", source);
  renderer->SetRenderTargetGroup(destination);
  // The viewport is set after the bind and stays at the destination's size on return. RenderGlow
  // depends on this for its blurs.
  renderer->SetViewportSize(DrawSize(destination));
  DrawQuad(view, copyMaterial);
}

Vec2I DefaultScenePainter::DrawSize(const RefPtr<RenderTargetGroup>& group) const {
  const Texture* first = TargetOf(group, 0);
  if (!first) return Vec2I(0, 0);
  Vec2I size(int32_t(first->width), int32_t(first->height));
  // Only the paint target is limited to the painted part; other groups are used whole. With a 1920
  // x 1080 target and a paintSize of 800 x 600 the result is 800 x 600, and a paintSize wider than
  // the target is cut to the target's width. A paintSize with a zero or negative side is ignored.
  if (group == paintTarget && paintSize.x > 0 && paintSize.y > 0) {
    size.x = std::min(size.x, paintSize.x);
    size.y = std::min(size.y, paintSize.y);
  }
  return size;
}

// Blurs along one direction, so callers run it twice, with (1, 0) and then (0, 1), going through a
// second target because a pass cannot read the target it writes. It sets no viewport: the caller
// must already have one that fits the destination.
void DefaultScenePainter::Blur(SceneView& view, Texture* source,
                               const RefPtr<RenderTargetGroup>& destination, float dx, float dy) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  if (!blurMaterial) {
    // Without a G-buffer nothing is drawn and no material is made, so a later call tries again.
    if (!DepthVertexNormal()) return;
    blurMaterial = MakePainterMaterial("Blur.fx");
  }
  SetMaterialTexture(blurMaterial, "SourceTexture", source);
  SetFloat4(blurMaterial, "BlurDirection", dx, dy, 0.0f, 0.0f);
  // Set on every call, as the G-buffer may have been remade at another size since the material was
  // created.
  SetMaterialTexture(blurMaterial, "DepthVertexNormalTexture", DepthVertexNormal());
  renderer->SetRenderTargetGroup(destination);
  renderer->Clear(Renderer::kClearColor, 0, 1.0f, 0);
  DrawQuad(view, blurMaterial);
}

void DefaultScenePainter::RenderGBuffer(SceneView& view) {
  Renderer* renderer = Renderer::GetCurrent();
  EnsureTargetGroup(gBuffer, 2, uint32_t(renderer->viewportWidth), uint32_t(renderer->viewportHeight),
                    true);
  // The G-buffer borrows the paint target's depth-stencil, the same one PaintToTarget attaches to
  // sceneTargets, so the G-buffer and scene passes share one depth buffer. The clear below
  // therefore touches colour only.
  gBuffer->SetDepthStencil(paintTarget ? paintTarget->GetDepthStencil() : RefPtr<Texture>());
  renderer->SetRenderTargetGroup(gBuffer);
  renderer->Clear(Renderer::kClearColor, 0, 1.0f, 0);
  SetFromCamera(renderer, view.GetCamera().Get());
  MaterialGlobalEnvironment environment;
  environment.renderFlags |= MaterialGlobalEnvironment::Flag::GBuffer;
  if (view.Wireframe) environment.renderFlags |= MaterialGlobalEnvironment::Flag::Wireframe;
  environment.camera = view.GetCamera().Get();
  RenderList(view.GBuffer, environment);
}

void DefaultScenePainter::RenderSSAO(SceneView& view) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!ssaoMaterial) {
    if (!DepthVertexNormal() || !SpecularPixelNormal()) return;
    if (!randomTexture)
      randomTexture = RefPtr<SourceTexture>(SourceTexture::Create("../Data/Shader/Random.png"));
    // Leaving before the material exists means the texture load is tried again at the next paint.
    if (!randomTexture) return;
    ssaoMaterial = MakePainterMaterial("SSAO.fx");
    SetMaterialTexture(ssaoMaterial, "RandomTexture", randomTexture.Get());
  }
  // Occlusion is computed at half size, with fractions cut off: a viewport of 1281 x 720 gives 640
  // x 360.
  const uint32_t w = uint32_t(float(renderer->viewportWidth) * 0.5f);
  const uint32_t h = uint32_t(float(renderer->viewportHeight) * 0.5f);
  EnsureTargetGroup(ssaoA, 1, w, h, false);
  EnsureTargetGroup(ssaoB, 1, w, h, false);
  EnsureQuad();
  SetMaterialTexture(ssaoMaterial, "DepthVertexNormalTexture", DepthVertexNormal());
  SetMaterialTexture(ssaoMaterial, "RandomTexture", randomTexture.Get());
  // The light buffer and scene targets take their size from the viewport, so the full size has to
  // be put back at the end; otherwise they would be made at half size.
  const Vec2I before(renderer->viewportWidth, renderer->viewportHeight);
  renderer->SetRenderTargetGroup(ssaoA);
  renderer->Clear(Renderer::kClearColor, 0, 1.0f, 0);
  renderer->SetViewportSize(Vec2I(int32_t(w), int32_t(h)));
  DrawQuad(view, ssaoMaterial);
  // The horizontal pass goes from A to B and the vertical one back to A, so the finished result is
  // in ssaoA, where the light and scene passes look for it.
  Blur(view, TargetOf(ssaoA, 0), ssaoB, 1.0f, 0.0f);
  Blur(view, TargetOf(ssaoB, 0), ssaoA, 0.0f, 1.0f);
  SetFromCamera(renderer, view.GetCamera().Get());
  renderer->SetViewportSize(before);
}

void DefaultScenePainter::RenderLightBuffer(SceneView& view) {
  Renderer* renderer = Renderer::GetCurrent();
  EnsureTargetGroup(lightBuffer, 1, uint32_t(renderer->viewportWidth),
                    uint32_t(renderer->viewportHeight), false);
  // The loop draws the quad directly instead of through DrawQuad, so the quad and its camera must
  // be made here.
  EnsureQuad();
  if (!dirLightMaterial) {
    dirLightMaterial = MakePainterMaterial("LightBuffer_DirLight.fx");
    if (!toonTexture)
      toonTexture = RefPtr<SourceTexture>(SourceTexture::Create("../Data/Shader/ToonShader.jpg"));
    SetMaterialTexture(dirLightMaterial, "ToonTexture", toonTexture.Get());
  }
  if (!pointLightMaterial) pointLightMaterial = MakePainterMaterial("LightBuffer_PointLight.fx");
  // The G-buffer textures are set anew at each paint because a size change replaces them.
  for (Material* material : {dirLightMaterial, pointLightMaterial}) {
    SetMaterialTexture(material, "SpecularPixelNormalTexture", SpecularPixelNormal());
    SetMaterialTexture(material, "DepthVertexNormalTexture", DepthVertexNormal());
  }
  renderer->SetRenderTargetGroup(lightBuffer);
  renderer->Clear(Renderer::kClearColor, 0, 1.0f, 0);
  // The quad is shared with the blur and copy passes, which leave their own materials on it, so it
  // has to be given the light material again.
  screenQuad->materialInstance.AssignMaterial(dirLightMaterial);
  if (lightVolume) lightVolume->materialInstance.AssignMaterial(pointLightMaterial);

  MaterialGlobalEnvironment environment;
  environment.camera = view.GetCamera().Get();
  if (view.SSAO) environment.ssaoTexture = TargetOf(ssaoA, 0);
  using Flag = MaterialGlobalEnvironment::Flag;
  // One environment serves all lights, so each flag is cleared as well as set; otherwise a toon
  // directional light would pass its flag on to the next light. The matrices are also set per
  // light, since directional lights use the quad camera and point lights the view's. Other kinds
  // of light draw nothing here.
  for (Light* light : view.Lights) {
    if (!light) continue;
    environment.light = light;
    const uint32_t kind = light->GetType();
    if (kind == SceneObject::Type::PointLight) environment.renderFlags |= Flag::PointLightVolume;
    else environment.renderFlags &= ~uint32_t(Flag::PointLightVolume);
    if (kind == SceneObject::Type::DirectionalLight) {
      if (static_cast<DirectionalLight*>(light)->useToonShader) environment.renderFlags |= Flag::Toon;
      else environment.renderFlags &= ~uint32_t(Flag::Toon);
      SetFromCamera(renderer, quadCamera.Get());
      renderer->Draw(screenQuad.Get(), environment);
    } else if (kind == SceneObject::Type::PointLight && lightVolume) {
      environment.renderFlags &= ~uint32_t(Flag::Toon);
      SetFromCamera(renderer, view.GetCamera().Get());
      // Scaling the sphere by the light's radius limits the drawing to the region the light
      // reaches. Update has to come before the draw so that the new scale and position take
      // effect.
      lightVolume->transform.scale = Vec3F(light->radius, light->radius, light->radius);
      lightVolume->transform.position = light->GetWorldPosition();
      lightVolume->Update();
      renderer->Draw(lightVolume.Get(), environment);
    }
  }
}

void DefaultScenePainter::RenderSceneFirstHalf(SceneView& view, ScenePaintLevel* level) {
  Renderer* renderer = Renderer::GetCurrent();
  SkyBoxSettings sky;
  if (view.ShowSkyBox && level && level->GetSkyBox(sky)) DrawSkyBox(&view, sky);
  // Set after the sky box, so the scene lists do not depend on the matrices its drawing leaves
  // behind.
  SetFromCamera(renderer, view.GetCamera().Get());
  MaterialGlobalEnvironment environment;
  if (view.Wireframe) environment.renderFlags |= MaterialGlobalEnvironment::Flag::Wireframe;
  environment.camera = view.GetCamera().Get();
  if (view.SSAO) environment.ssaoTexture = TargetOf(ssaoA, 0);
  AddLevelInputs(environment, level, 77, true);
  RenderList(view.UnlitOpaque, environment);
  // Set only after the unlit list has been drawn, so unlit objects are rendered without the light
  // buffer.
  environment.lightTexture = TargetOf(lightBuffer, 0);
  RenderList(view.LitOpaque, environment);
}

void DefaultScenePainter::RenderSceneSecondHalf(SceneView& view, ScenePaintLevel* level) {
  Renderer* renderer = Renderer::GetCurrent();
  SetFromCamera(renderer, view.GetCamera().Get());
  MaterialGlobalEnvironment environment;
  if (view.Wireframe) environment.renderFlags |= MaterialGlobalEnvironment::Flag::Wireframe;
  environment.camera = view.GetCamera().Get();
  AddLevelInputs(environment, level, 132, true);
  OceanSettings ocean;
  // The ocean comes after the opaque objects and before the transparent ones, and takes the
  // G-buffer's first target as input. The sky texture is passed by address from a local, so it is
  // valid only during the call.
  if (level && level->GetOcean(ocean)) {
    SkyBoxSettings sky;
    const bool hasSky = level->GetSkyBox(sky);
    DrawOcean(ocean, DepthVertexNormal(), environment, hasSky ? &sky.texture : nullptr);
  }
  RenderList(view.Transparent, environment);
  RenderParticles(view, level);
  if (level) level->DrawTeleportClones();
}

// Sets no matrices of its own and relies on those already in the renderer. Without a level it
// draws nothing.
void DefaultScenePainter::RenderParticles(SceneView& view, ScenePaintLevel* level) {
  if (!level) return;
  MaterialGlobalEnvironment environment;
  environment.camera = view.GetCamera().Get();
  AddLevelInputs(environment, level, 1075, false);
  // Particle managers have no mesh: queueing hands each to Renderer::Draw.
  MeshMaterialSorterManager manager;
  for (MeshObject* object : view.Particles)
    if (object) MeshMaterialSorterManager::Add(nullptr, object, manager, environment);
  MeshMaterialSorterManager::Render(manager, environment);
}

void DefaultScenePainter::RenderGlow(SceneView& view, uint32_t) {
  Renderer* renderer = Renderer::GetCurrent();
  // Glow works at an eighth of the viewport, so 1280 x 720 becomes 160 x 90. The size is read
  // before the first Copy, which shrinks the viewport to that of glowA.
  const uint32_t w = uint32_t(float(renderer->viewportWidth) * 0.125f);
  const uint32_t h = uint32_t(float(renderer->viewportHeight) * 0.125f);
  EnsureTargetGroup(glowA, 1, w, h, false);
  EnsureTargetGroup(glowB, 1, w, h, false);
  renderer->SetRenderTargetGroup(glowA);
  renderer->Clear(Renderer::kClearColor, 0, 1.0f, 0);
  Copy(view, glowA, TargetOf(sceneTargets, 1));
  // Each round ends back in glowA, so the number of rounds can change without affecting which
  // target is read below. The viewport left by Copy fits both glow targets.
  for (int i = 0; i < 4; ++i) {
    Blur(view, TargetOf(glowA, 0), glowB, 1.0f, 0.0f);
    Blur(view, TargetOf(glowB, 0), glowA, 0.0f, 1.0f);
  }
  // The sharp colour image goes into the paint target first and the blurred glow is drawn over it.
  // This Copy also brings the viewport back from the glow size to the painted part.
  Copy(view, paintTarget, TargetOf(sceneTargets, 0));
  if (!combineMaterial) combineMaterial = MakePainterMaterial("ColorBlurCombine.fx");
  SetMaterialTexture(combineMaterial, "SourceBlurTexture", TargetOf(glowA, 0));
  renderer->SetRenderTargetGroup(paintTarget);
  if (TargetOf(paintTarget, 0)) renderer->SetViewportSize(DrawSize(paintTarget));
  DrawQuad(view, combineMaterial);
}

void DefaultScenePainter::RenderCollision(SceneView& view) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer || !boxOutline || !sphereOutline) return;
  // Glow may have left the quad camera's matrices in the renderer, so the view's are set again.
  SetFromCamera(renderer, view.GetCamera().Get());
  MaterialGlobalEnvironment environment;
  for (MeshObject* object : view.Collision) {
    PhysicsShape* shape = object ? object->GetCollisionShape() : nullptr;
    if (!shape) continue;
    if (shape->m_Type == PhysicsShape::Type::AABB) {
      // Half extents are doubled to give the full side lengths: (1, 2, 3) scales the box to 2 x 4
      // x 6.
      boxOutline->transform.scale = shape->m_WorldBound.halfExtents * 2.0f;
      boxOutline->transform.position = shape->m_WorldBound.centre;
      boxOutline->Update();
      renderer->Draw(boxOutline.Get(), environment);
    } else if (shape->m_Type == PhysicsShape::Type::OBB) {
      boxOutline->transform.scale = shape->m_LocalBound.halfExtents * 2.0f;
      boxOutline->transform.position = shape->m_LocalBound.centre;
      boxOutline->Update();
      // The outline is first placed by the shape's local bound, then carried into the world by the
      // shape's own matrix. This must follow Update, which works from the transform alone and
      // knows nothing of the shape's matrix.
      Mat4Multiply(boxOutline->worldMatrix, boxOutline->worldMatrix, shape->m_WorldMatrix);
      renderer->Draw(boxOutline.Get(), environment);
    } else if (shape->m_Type == PhysicsShape::Type::Sphere) {
      const float r = static_cast<PhysicsShapeSphere*>(shape)->m_Radius;
      sphereOutline->transform.scale = Vec3F(r, r, r);
      sphereOutline->transform.position = shape->m_WorldBound.centre;
      sphereOutline->Update();
      renderer->Draw(sphereOutline.Get(), environment);
    }
  }
}

void DefaultScenePainter::PaintToTarget(const RefPtr<RenderTargetGroup>& target,
                                        const uint8_t background[4], SceneView& view,
                                        ScenePaintLevel* level, float clearDepth, const Vec2I& size) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  // The default group is replaced for the length of the paint and must be put back on each way
  // out, including the early return below.
  const RefPtr<RenderTargetGroup> oldDefault = renderer->GetDefaultRenderTargetGroup();
  renderer->SetDefaultRenderTargetGroup(target);
  paintTarget = target;
  paintSize = size;
  if (!TargetOf(target, 0)) {
    renderer->SetDefaultRenderTargetGroup(oldDefault);
    return;
  }
  const uint32_t color = ColorWord(background);
  renderer->SetRenderTargetGroup(target);
  renderer->SetViewportSize(size);
  renderer->Clear(Renderer::kClearColor | Renderer::kClearDepth, color, clearDepth, 0);
  Culler culler;
  // Culling comes first because the passes below draw from the view's lists.
  view.Cull(culler, view.scene);
  RenderShadowDepth(view, view.scene);
  RenderGBuffer(view);
  if (view.SSAO) RenderSSAO(view);
  RenderLightBuffer(view);
  EnsureTargetGroup(sceneTargets, 2, uint32_t(renderer->viewportWidth),
                    uint32_t(renderer->viewportHeight), true);
  // Set at every paint: a new paint target of the same size brings its own depth.
  sceneTargets->SetDepthStencil(target->GetDepthStencil());
  // With glow, the scene is drawn into sceneTargets, colour in the first and glow in the second,
  // and RenderGlow later brings both to the target. The colour target gets the background, while
  // the glow target starts at zero so that empty areas add no glow. Without glow, the scene is
  // drawn straight into the target, whose background was cleared at the start.
  if (view.Glow) {
    renderer->SetRenderTargetGroup(sceneTargets);
    renderer->ClearRenderTarget(color, 0);
    renderer->ClearRenderTarget(0, 1);
  } else {
    renderer->SetRenderTargetGroup(target);
    // A back end whose bind resets the viewport to the whole target keeps this paint's part.
    renderer->SetViewportSize(Vec2I(renderer->viewportWidth, renderer->viewportHeight));
  }
  RenderSceneFirstHalf(view, level);
  RenderSceneSecondHalf(view, level);
  if (view.Glow) RenderGlow(view, color);
  renderer->SetDefaultRenderTargetGroup(oldDefault);
  RenderCollision(view);
}

// Runs none of the light passes and leaves paintTarget and paintSize alone. The given target
// remains bound on return.
void DefaultScenePainter::PaintSimple(const uint8_t background[4], const Vec2I& size,
                                      SceneView& view, GraphicsScene* scene,
                                      const RefPtr<RenderTargetGroup>& target, float clearDepth) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer || !TargetOf(target, 0)) return;
  renderer->SetRenderTargetGroup(target);
  renderer->SetViewportSize(size);
  renderer->Clear(0, ColorWord(background), clearDepth, 0);
  Culler culler;
  view.Cull(culler, scene);
  SetFromCamera(renderer, view.GetCamera().Get());
  MaterialGlobalEnvironment environment;
  environment.camera = view.GetCamera().Get();
  RenderList(view.Visible, environment);
}

void DefaultScenePainter::Paint(SceneView& view, GraphicsScene* scene, bool) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer || !scene) return;
  // The configuration can only switch these effects off, never on. The change is written to the
  // view itself, so it outlasts this paint.
  if (!ConfigBool("SSAO")) view.SSAO = false;
  if (!ConfigBool("Shadow")) view.Shadow = false;
  Culler culler;
  view.Cull(culler, scene);
  RenderShadowDepth(view, scene);
  // No target is passed in, so the bound group and the current viewport become the paint target
  // and its painted part. The G-buffer pass needs paintTarget for its depth-stencil.
  paintTarget = renderer->GetCurrentRenderTargetGroup();
  paintSize = Vec2I(renderer->viewportWidth, renderer->viewportHeight);
  renderer->SetWireframe(view.Wireframe);
  RenderGBuffer(view);
  // Switched off before the full-screen passes, whose quads would otherwise be drawn as lines as
  // well.
  renderer->SetWireframe(false);
  if (view.SSAO) RenderSSAO(view);
  RenderLightBuffer(view);
  if (view.Glow) {
    EnsureTargetGroup(sceneTargets, 2, uint32_t(renderer->viewportWidth),
                      uint32_t(renderer->viewportHeight), true);
    RenderGlow(view, 0);
  }
  RenderParticles(view, nullptr);
  RenderCollision(view);
}

void DefaultScenePainter::PaintView(SceneView& view) { Paint(view, view.scene, true); }

}  // namespace Tamrin
