#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/render/Material.h"

namespace Tamrin {

// One back end's effect as the binder sees it: typed setters by variable name, each
// false when the effect refuses the value, plus the few places where the back ends
// differ. The binder decides every value; a sink only hands it to its effect.
class MaterialParamSink {
 public:
  virtual ~MaterialParamSink() = default;

  // "DX11Renderer" or "DX9Renderer": the class named in the warnings.
  virtual const char* LogTag() const = 0;
  virtual bool SetFloat(const char* name, float value) = 0;
  // 2, 3 or 4 floats.
  virtual bool SetVector(const char* name, const float* values, int count) = 0;
  virtual bool SetMatrix(const char* name, const Mat4F& matrix) = 0;
  virtual bool SetMatrixArray(const char* name, const Mat4F* matrices, uint32_t count) = 0;
  // A material texture by its kind (source or render target). Returns false, and sets
  // nothing, when the texture has nothing to bind; `ok` then stays true unless the
  // back end has already logged why.
  virtual bool SetTexture(const char* name, Texture* texture, bool* ok) = 0;
  // A render-target texture of the scene (shadow map, light buffer, SSAO); false
  // when it has no device view yet.
  virtual bool SetRenderTarget(const char* name, Texture* texture, bool* ok) = 0;

  // Direct3D 9 knows no "Color" semantic, takes the world time from the system clock
  // and does not report failed three-float values.
  virtual bool BindsColor() const { return true; }
  virtual float WorldTime(const MaterialGlobalEnvironment& environment) const { return environment.worldTime; }
  virtual bool ReportsFloat3Failures() const { return true; }
};

// Sets every parameter of one group of a table from the engine value its binding
// names (the renderer's matrices and viewport, the environment's light, camera and
// textures, the object's placement and bones) or from its own value. Failures are
// warnings; the loop always goes on.
void BindMaterialParamGroup(MaterialParamSink& sink, const Renderer& renderer, RenderMeshObject* object,
                            const MaterialGlobalEnvironment& environment, const MaterialParamTable& table,
                            int32_t group);

// The six tables of one draw, in binding order: the material's, the compiled
// material's and the instance's groups 0 and 1. A later table wins for a name.
void BindMaterialParams(MaterialParamSink& sink, const Renderer& renderer, RenderMeshObject* object,
                        const MaterialGlobalEnvironment& environment);

// A batch binds the batch-wide groups once, then the per-object tables per object.
void BindBatchParams(MaterialParamSink& sink, const Renderer& renderer, const MaterialGlobalEnvironment& environment,
                     CompiledMaterial* compiled);
void BindObjectParams(MaterialParamSink& sink, const Renderer& renderer, RenderMeshObject* object,
                      const MaterialGlobalEnvironment& environment, CompiledMaterial* compiled);

// The drawn object's world matrix; the identity for objects without a placement.
const Mat4F& WorldMatrixOf(RenderMeshObject* object);

// The texture a material parameter draws: its own, else the asset manager's for its
// location (not stored in the parameter); null when neither exists.
Texture* ResolveParamTexture(const MaterialParam& param);

}  // namespace Tamrin
