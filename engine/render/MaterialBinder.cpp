/*
 * Feeds shader effects with the values their parameters ask for. The public binders pick which
 * parameter tables apply to a whole draw, to a batch or to one object, and pass them one group at
 * a time to BindMaterialParamGroup. That function switches on each parameter's binding, fetches
 * the value from the renderer, the environment, the object or the parameter itself, and hands it
 * to the sink. Nothing is remembered between calls, so the result depends on call order: tables
 * bound later overwrite variables set earlier under the same name.
 */
#include "engine/render/MaterialBinder.h"

#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderService.h"

namespace Tamrin {

namespace {

// The translation sits in the fourth row of the world matrix, so positions come from m[3][0..2].
Vec3F PositionOf(const RenderWorldTransform& placed) {
  const Mat4F& w = placed.GetWorldMatrix();
  return Vec3F(w.m[3][0], w.m[3][1], w.m[3][2]);
}

// The third column, normalised: where a light or a view looks.
Vec3F ThirdColumn(const Mat4F& m) {
  Vec3F direction(m.m[0][2], m.m[1][2], m.m[2][2]);
  Vec3Normalize(direction);
  return direction;
}

// Colour bytes are stored blue, green, red.
Vec3F ColorOf(const std::array<uint8_t, 3>& bytes) {
  // The order is reversed here so that x is red: bytes {0, 51, 255} become (1.0, 0.2, 0.0).
  return Vec3F(float(bytes[2]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[0]) / 255.0f);
}

bool SetVec3(MaterialParamSink& sink, const char* name, const Vec3F& v) {
  const float values[3] = {v.x, v.y, v.z};
  return sink.SetVector(name, values, 3);
}

// Fills the companion variable of a texture: a parameter named "Diffuse" also sets "Diffuse_Size"
// to width and height in texels. The callers drop the result, so an effect without that variable
// draws no warning from the binder.
bool SetSize(MaterialParamSink& sink, const std::string& name, const Texture& texture) {
  const float size[2] = {float(texture.width), float(texture.height)};
  return sink.SetVector((name + "_Size").c_str(), size, 2);
}

TextureAssetResolver* FindTextureResolver() {
  auto* render = GetService<RenderService>();
  return render ? render->GetTextureAssetResolver() : nullptr;
}

}  // namespace

const Mat4F& WorldMatrixOf(RenderMeshObject* object) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Mat4F kIdentity = Mat4F::Identity();
  // RenderMeshObject does not derive from RenderWorldTransform, so this is a cast across the
  // object's other bases. A null object gives a null transform and so the identity, which the
  // batch-wide binding relies on.
  auto* transform = dynamic_cast<RenderWorldTransform*>(object);
  return transform ? transform->GetWorldMatrix() : kIdentity;
}

Texture* ResolveParamTexture(const MaterialParam& param) {
  if (param.texture) return param.texture.Get();
  // Checked before the service lookup, so a parameter that names no texture costs no search.
  if (param.textureLocation.type != AssetLocation::kTextureType) return nullptr;
  TextureAssetResolver* resolver = FindTextureResolver();
  return resolver ? resolver->ResolveTexture(param.textureLocation) : nullptr;
}

void BindMaterialParamGroup(MaterialParamSink& sink, const Renderer& renderer, RenderMeshObject* object,
                            const MaterialGlobalEnvironment& environment, const MaterialParamTable& table,
                            int32_t group) {
  using B = MaterialParam::Binding;
  // A table has exactly two groups; -1 or 2 would index past the array.
  if (group < 0 || group >= MaterialParam::Group::Max) return;
  const RenderLight* light = environment.light;
  const RenderCamera* camera = environment.camera;
  for (const MaterialParam& param : table.groups[group]) {
    const char* name = param.name.c_str();
    // Starts true for each parameter, so a case that finds nothing to set stays silent and leaves
    // the effect variable at its former value. Only a refused value leads to the warning below.
    bool ok = true;
    switch (param.binding) {
      case B::Float1: ok = sink.SetFloat(name, param.value[0]); break;
      case B::Float2: ok = sink.SetVector(name, param.value.data(), 2); break;
      // The setter runs first in either case; a refusal is then forgiven when the sink does not
      // report failures of this kind.
      case B::Float3: ok = sink.SetVector(name, param.value.data(), 3) || !sink.ReportsFloat3Failures(); break;
      case B::Color:
        if (sink.BindsColor()) ok = sink.SetVector(name, param.value.data(), 3);
        break;
      case B::Float4: ok = sink.SetVector(name, param.value.data(), 4); break;
      case B::Texture: case B::DiffuseTexture: case B::NormalTexture: case B::SpecularTexture: {
        Texture* texture = ResolveParamTexture(param);
        // The return value says whether a texture was bound, while `ok` separately carries
        // failure. The size is written only for a texture that was really bound.
        if (texture && sink.SetTexture(name, texture, &ok)) SetSize(sink, param.name, *texture);
        break;
      }
      case B::World: ok = sink.SetMatrix(name, WorldMatrixOf(object)); break;
      case B::View: ok = sink.SetMatrix(name, renderer.view); break;
      case B::Proj: ok = sink.SetMatrix(name, renderer.projection); break;
      // Without a light the light values are still written, as zeros or a fixed unit direction, so
      // those of a previously drawn light do not linger in the effect.
      case B::LightPos: ok = SetVec3(sink, name, light ? PositionOf(*light) : Vec3F(0, 0, 0)); break;
      case B::LightDirection:
        ok = SetVec3(sink, name, light ? ThirdColumn(light->GetWorldMatrix()) : Vec3F(1, 0, 0));
        break;
      case B::LightDiffuse: ok = SetVec3(sink, name, light ? ColorOf(light->GetDiffuseColor()) : Vec3F(0, 0, 0)); break;
      case B::LightSpecular:
        ok = SetVec3(sink, name, light ? ColorOf(light->GetSpecularColor()) : Vec3F(0, 0, 0));
        break;
      case B::LightDimmer: ok = sink.SetFloat(name, light ? light->GetIntensity() : 0.0f); break;
      case B::ShadowMapView: case B::ShadowMapProj: {
        const RenderCamera* shadow = light ? light->GetShadowCamera() : nullptr;
        // Leaves the switch with `ok` still true: a missing light or shadow camera keeps the old
        // matrix and gives no warning.
        if (!shadow) break;
        ok = sink.SetMatrix(name, param.binding == B::ShadowMapView ? shadow->GetViewMatrix()
                                                                    : shadow->GetProjectionMatrix());
        break;
      }
      case B::PointLightRadius: case B::PointLightFalloff: {
        float value = 0;
        // Radius and falloff are read only from a light of object type 7; with another type or no
        // light, 0 is set.
        if (light && light->GetSceneObjectType() == 7)
          value = param.binding == B::PointLightRadius ? light->GetRadius() : light->GetFallOff();
        ok = sink.SetFloat(name, value);
        break;
      }
      case B::ShadowMapTexture: case B::LightTexture: case B::SSAOTexture: {
        // Only the shadow map depends on the light; the other two come straight from the
        // environment. A null texture is skipped below, together with its size.
        Texture* texture = param.binding == B::LightTexture   ? environment.lightTexture
                           : param.binding == B::SSAOTexture ? environment.ssaoTexture
                           : light                           ? light->GetShadowTexture()
                                                             : nullptr;
        if (texture && sink.SetRenderTarget(name, texture, &ok)) SetSize(sink, param.name, *texture);
        break;
      }
      case B::AmbientColor: ok = sink.SetVector(name, environment.ambient, 3); break;
      case B::CameraPos:
        // The camera cases skip the variable when the environment has no camera, unlike the light
        // cases, which write defaults.
        if (camera) ok = SetVec3(sink, name, PositionOf(*camera));
        break;
      // Uses the renderer's current view, as View does, and not the environment camera behind
      // CameraPos and SceneView. The two can differ within one pass.
      case B::CameraDirection: ok = SetVec3(sink, name, ThirdColumn(renderer.view)); break;
      case B::SceneView:
        if (camera) ok = sink.SetMatrix(name, camera->GetViewMatrix());
        break;
      case B::SceneProj:
        if (camera) ok = sink.SetMatrix(name, camera->GetProjectionMatrix());
        break;
      case B::SceneFrustum:
        if (camera) {
          const CameraParams& p = camera->GetCameraParams();
          // Shaders receive these as x = near, y = far, z = field of view, w = aspect; changing
          // the order changes what they read.
          const float values[4] = {p.nearPlane, p.farPlane, p.fov, p.aspect};
          ok = sink.SetVector(name, values, 4);
        }
        break;
      case B::SceneFrustum2:
        if (camera) {
          const CameraParams& p = camera->GetCameraParams();
          const float values[4] = {p.orthoWidth, p.orthoHeight, 0, 0};
          ok = sink.SetVector(name, values, 4);
        }
        break;
      case B::InvSceneView:
        if (camera) {
          Mat4F inverse;
          Mat4Inverse(inverse, camera->GetViewMatrix());
          ok = sink.SetMatrix(name, inverse);
        }
        break;
      case B::Matrix: {
        Mat4F m;
        // Copies the 16 floats in stored order without transposing, so the parameter must use the
        // same row layout as Mat4F.
        std::memcpy(&m.m[0][0], param.matrix.data(), sizeof(float) * 16);
        ok = sink.SetMatrix(name, m);
        break;
      }
      case B::ViewportSize: {
        const float size[2] = {float(renderer.viewportWidth), float(renderer.viewportHeight)};
        ok = sink.SetVector(name, size, 2);
        break;
      }
      case B::WorldTime: ok = sink.SetFloat(name, sink.WorldTime(environment)); break;
      case B::BoneMatrix: {
        // The call itself refreshes the palette, so it is made at bind time and its result used at
        // once. With no object, or an empty palette, the variable is left alone.
        const std::vector<Mat4F>* palette = object ? object->UpdateBonePalette() : nullptr;
        if (palette && !palette->empty()) ok = sink.SetMatrixArray(name, palette->data(), uint32_t(palette->size()));
        break;
      }
      case B::InvWorld: {
        Mat4F inverse;
        Mat4Inverse(inverse, WorldMatrixOf(object));
        ok = sink.SetMatrix(name, inverse);
        break;
      }
      default: break;  // None, 1, 8 and TextureDimension carry nothing to set
    }
    if (!ok) Log::Warning("[%s::UpdateMaterialParam] Param[%s] Setting Failed", sink.LogTag(), name);
  }
}

// Binds everything for a single draw; `object` must not be null. A missing material or compiled
// material just drops its two tables, while the instance's own values are bound regardless and
// come last so that they win.
void BindMaterialParams(MaterialParamSink& sink, const Renderer& renderer, RenderMeshObject* object,
                        const MaterialGlobalEnvironment& environment) {
  MaterialInstance& instance = object->GetMaterialInstance();
  if (Material* material = instance.GetMaterial()) {
    BindMaterialParamGroup(sink, renderer, object, environment, material->params, 0);
    BindMaterialParamGroup(sink, renderer, object, environment, material->params, 1);
  }
  if (CompiledMaterial* compiled = instance.GetCompiledMaterial()) {
    BindMaterialParamGroup(sink, renderer, object, environment, compiled->params, 0);
    BindMaterialParamGroup(sink, renderer, object, environment, compiled->params, 1);
  }
  BindMaterialParamGroup(sink, renderer, object, environment, instance.params, 0);
  BindMaterialParamGroup(sink, renderer, object, environment, instance.params, 1);
}

// Passes a null object, so only group 0 is bound here: a per-object binding found in it would get
// the identity matrix or no bones.
void BindBatchParams(MaterialParamSink& sink, const Renderer& renderer, const MaterialGlobalEnvironment& environment,
                     CompiledMaterial* compiled) {
  if (compiled->owner) BindMaterialParamGroup(sink, renderer, nullptr, environment, compiled->owner->params, 0);
  BindMaterialParamGroup(sink, renderer, nullptr, environment, compiled->params, 0);
}

// Expects BindBatchParams to have run for the same compiled material. The material tables come
// from `compiled` and not from the object's instance, so a batch drawn with a substitute material
// binds that one's values.
void BindObjectParams(MaterialParamSink& sink, const Renderer& renderer, RenderMeshObject* object,
                      const MaterialGlobalEnvironment& environment, CompiledMaterial* compiled) {
  if (compiled->owner) BindMaterialParamGroup(sink, renderer, object, environment, compiled->owner->params, 1);
  BindMaterialParamGroup(sink, renderer, object, environment, compiled->params, 1);
  const MaterialParamTable& instanceParams = object->GetMaterialInstance().params;
  // The instance's group 0 is bound here too, because its values belong to this object and not to
  // the batch.
  BindMaterialParamGroup(sink, renderer, object, environment, instanceParams, 0);
  BindMaterialParamGroup(sink, renderer, object, environment, instanceParams, 1);
}

}  // namespace Tamrin
