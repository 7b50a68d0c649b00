#include "engine/scene/Light.h"

#include "engine/core/Log.h"
#include "engine/core/Stream.h"

namespace Tamrin {

void ShadowMap::Init() {
  shadowCamera = RefPtr<Camera>(new Camera);
  secondCamera = RefPtr<Camera>(new Camera);
  renderTargetTexture = RenderTargetTexture::Create({width, height, 0}, TextureFormat::R16F);
  // Uses a depth-stencil target of its own, which the back end makes on first binding.
  renderTargetGroup = RefPtr<RenderTargetGroup>(new RenderTargetGroup(0x0001));
  renderTargetGroup->renderTargets.push_back(RefPtr<Texture>(renderTargetTexture.Get()));
  secondCamera->params.orthographic = 1;
  secondCamera->params.nearPlane = 100.0f;
  secondCamera->params.farPlane = 1000.0f;
  secondCamera->params.orthoWidth = 1000.0f;
  secondCamera->params.orthoHeight = 1000.0f;
  secondCamera->UpdateProjection();
}

Light::~Light() { delete m_spShadowMap; }

const RenderCamera* Light::GetShadowCamera() const {
  return m_spShadowMap ? m_spShadowMap->shadowCamera.Get() : nullptr;
}

Texture* Light::GetShadowTexture() const {
  return m_spShadowMap ? m_spShadowMap->renderTargetTexture.Get() : nullptr;
}

bool Light::IsKindOf(uint32_t kind) const {
  return kind == GetType() || kind == Type::Light || kind == Type::SceneObject;
}

bool Light::Illuminates(SceneObject*) const { return false; }

bool Light::SaveLightPart(Stream& stream) const {
  if (!SaveObjectPart(stream)) return false;
  bool ok = StreamWrite(stream, intensity);
  ok = StreamWrite(stream, radius) && ok;
  for (uint8_t b : diffuseColor) ok = StreamWrite(stream, b) && ok;
  for (uint8_t b : specularColor) ok = StreamWrite(stream, b) && ok;
  ok = StreamWrite(stream, uint8_t(castShadow ? 1 : 0)) && ok;
  if (!ok) Log::Error("[Light::Save] Write Failed");
  return ok;
}

bool Light::LoadLightPart(Stream& stream) {
  if (!LoadObjectPart(stream)) return false;
  float readIntensity = 0, readRadius = radius;
  std::array<uint8_t, 3> diffuse{}, specular{};
  uint8_t cast = 0;
  bool ok = StreamRead(stream, &readIntensity);
  if (ok && stream.GetVersion() >= 24) ok = StreamRead(stream, &readRadius);
  for (uint8_t& b : diffuse) ok = ok && StreamRead(stream, &b);
  for (uint8_t& b : specular) ok = ok && StreamRead(stream, &b);
  ok = ok && StreamRead(stream, &cast);
  if (!ok) {
    Log::Error("[Light::Load] Record Cut Short");
    return false;
  }
  intensity = readIntensity;
  radius = readRadius;
  diffuseColor = diffuse;
  specularColor = specular;
  castShadow = cast != 0;
  return true;
}

bool Light::Save(Stream& stream) const { return SaveLightPart(stream); }

bool Light::Load(Stream& stream) { return LoadLightPart(stream); }

RefPtr<SceneObject> Light::Clone() const {
  RefPtr<Light> copy(new Light);
  CopyTo(copy);
  return copy;
}

void Light::CopyTo(const RefPtr<SceneObject>& target) const {
  SceneObject::CopyTo(target);
  auto* light = dynamic_cast<Light*>(target.Get());
  if (!light) return;
  light->radius = radius;
  light->intensity = intensity;
  light->diffuseColor = diffuseColor;
  light->specularColor = specularColor;
  light->castShadow = castShadow;
}

bool PointLight::Save(Stream& stream) const {
  if (!SaveLightPart(stream)) return false;
  if (!StreamWrite(stream, fallOff)) {
    Log::Error("[Light::Save] Write Failed");
    return false;
  }
  return true;
}

bool PointLight::Load(Stream& stream) {
  if (!LoadLightPart(stream)) return false;
  float readRadius = radius, readFallOff = 0;
  // Older records keep the radius after the cast-shadow byte.
  bool ok = stream.GetVersion() >= 24 || StreamRead(stream, &readRadius);
  ok = ok && StreamRead(stream, &readFallOff);
  if (!ok) {
    Log::Error("[Light::Load] Record Cut Short");
    return false;
  }
  radius = readRadius;
  fallOff = readFallOff;
  return true;
}

RefPtr<SceneObject> PointLight::Clone() const {
  RefPtr<PointLight> copy(new PointLight);
  CopyTo(copy);
  return copy;
}

void PointLight::CopyTo(const RefPtr<SceneObject>& target) const {
  Light::CopyTo(target);
  if (auto* light = dynamic_cast<PointLight*>(target.Get())) light->fallOff = fallOff;
}

bool PointLight::Illuminates(SceneObject* object) const {
  if (!object) return false;
  const float reach = object->worldBound.radius + radius;
  return reach * reach > Vec3LengthSq(object->worldBound.centre - GetWorldPosition());
}

RefPtr<SceneObject> DirectionalLight::Clone() const {
  RefPtr<DirectionalLight> copy(new DirectionalLight);
  CopyTo(copy);
  return copy;
}

void DirectionalLight::CopyTo(const RefPtr<SceneObject>& target) const {
  Light::CopyTo(target);
  if (auto* light = dynamic_cast<DirectionalLight*>(target.Get())) light->useToonShader = useToonShader;
}

bool DirectionalLight::PrepareShadowMap() {
  if (m_spShadowMap && m_spShadowMap->width == shadowMapWidth && m_spShadowMap->height == shadowMapHeight)
    return true;
  ShadowMap* made = new ShadowMap(shadowMapWidth, shadowMapHeight);
  made->Init();
  delete m_spShadowMap;
  m_spShadowMap = made;
  if (!m_spShadowMap) ReportAssert("m_spShadowMap.get()", "Light", 104);
  return true;
}

}  // namespace Tamrin
