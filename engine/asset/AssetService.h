#pragma once

#include "engine/asset/AssetManager.h"
#include "engine/core/Service.h"
#include "engine/render/Material.h"

namespace Tamrin {

class Message;

class AssetService : public Service, public MaterialAssetResolver, public TextureAssetResolver {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::AssetService;

  AssetService() : Service(kId, 0) {}
  ~AssetService() override;

  bool OnInit() override;
  void OnRemove() override;

  bool OnImportAssetRequest(Message* message);
  bool OnAssetPackageLoadRequest(Message* message);

  Material* ResolveMaterial(const AssetLocation& location, AssetLocation* current) override;
  Texture* ResolveTexture(const AssetLocation& location) override;

  AssetManager* GetManager() const { return m_manager; }

 private:
  void DeleteManager();

  AssetManager* m_manager = nullptr;
};

}  // namespace Tamrin
