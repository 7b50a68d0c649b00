#pragma once

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"

namespace Tamrin {

// A back end's device objects for one resource.
class RendererData : public RefCounted {
 public:
  ~RendererData() override = default;
  virtual bool IsDeviceDependent() = 0;
  virtual bool OnBeforeDeviceReset() = 0;
  virtual bool OnAfterDeviceReset() = 0;
};

class MeshRendererData : public RendererData {};
class TextureRendererData : public RendererData {};
class CompiledMaterialRendererData : public RendererData {};
class ParticleRendererData : public RendererData {};

// How a texture, mesh or compiled material owns its back-end data. The renderer's
// device-resource list holds a second reference, dropped together with this one.
class RendererDataHolder : public MemObj {
 public:
  RendererDataHolder() = default;
  RendererDataHolder(const RendererDataHolder&) = delete;
  RendererDataHolder& operator=(const RendererDataHolder&) = delete;
  ~RendererDataHolder() override;

  void Set(const RefPtr<RendererData>& data);
  RendererData* Get() const { return m_data.Get(); }

 private:
  RefPtr<RendererData> m_data;
};

}  // namespace Tamrin
