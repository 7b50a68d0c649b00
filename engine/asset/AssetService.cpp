#include "engine/asset/AssetService.h"

#include "engine/asset/AssetMessages.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"

namespace Tamrin {

AssetService::~AssetService() { DeleteManager(); }

void AssetService::DeleteManager() {
  if (!m_manager) return;
  m_manager->RemoveAllPackages();
  m_manager->DeleteTemporaryPackage();
  delete m_manager;
  m_manager = nullptr;
}

bool AssetService::OnInit() {
  if (PostalService* postal = GetService<PostalService>()) {
    postal->AddHandler<AssetService, &AssetService::OnImportAssetRequest>(MessageType::ImportAssetRequest,
                                                                          this);
    postal->AddHandler<AssetService, &AssetService::OnAssetPackageLoadRequest>(
        MessageType::LoadAssetPackageRequest, this);
  }
  DeleteManager();
  m_manager = new AssetManager;
  m_manager->Init();
  return true;
}

void AssetService::OnRemove() {
  DeleteManager();
  if (PostalService* postal = GetService<PostalService>()) {
    postal->RemoveHandler(MessageType::ImportAssetRequest, this);
    postal->RemoveHandler(MessageType::LoadAssetPackageRequest, this);
  }
}

bool AssetService::OnImportAssetRequest(Message* message) {
  if (!m_manager) {
    Log::Error("[AssetService::OnImportAssetRequest] No AssetManager Exists");
    return false;
  }
  const auto& request = static_cast<const ImportAssetRequest&>(*message);
  AssetPackage* package = m_manager->GetPackage(request.index);
  if (!package || !package->ImportAsset(request.path)) {
    Log::Error("[AssetService::OnImportAssetRequest] Import Asset [%s] Failed", request.path.c_str());
    return false;
  }
  return true;
}

bool AssetService::OnAssetPackageLoadRequest(Message* message) {
  if (!m_manager) {
    Log::Error("[AssetService::OnAssetPackageLoadRequestt] No AssetManager Exists");
    return false;
  }
  const auto& request = static_cast<const LoadAssetPackageRequest&>(*message);
  const bool loadedBefore = m_manager->FindPackageByPath(request.path) != nullptr;
  AssetPackage* package = m_manager->LoadPackage(request.path);
  if (!package) {
    Log::Error("[AssetService::OnAssetPackageLoadRequestt] LoadPackage[%s] Failed.", request.path.c_str());
    return false;
  }
  // A level's packages are resolved once all of them are in; a package asked for on its
  // own is complete at once, or its meshes would stay without their materials.
  if (!loadedBefore && !package->OnPostLoad()) {
    Log::Error("[AssetService::OnAssetPackageLoadRequestt] OnPostLoad of [%s] Failed.", request.path.c_str());
    return false;
  }
  return true;
}

Material* AssetService::ResolveMaterial(const AssetLocation& location, AssetLocation* current) {
  if (!m_manager) return nullptr;
  bool stale = false;
  auto* asset = dynamic_cast<AssetMaterial*>(m_manager->FindAsset(location, stale));
  if (!asset || !asset->GetMaterial()) return nullptr;
  if (current) *current = asset->GetLocation();
  return asset->GetMaterial();
}

Texture* AssetService::ResolveTexture(const AssetLocation& location) {
  if (!m_manager) return nullptr;
  bool stale = false;
  AssetBase* asset = m_manager->FindAsset(location, stale);
  if (!asset || asset->GetType() != AssetType::Texture) return nullptr;
  return static_cast<AssetTexture*>(asset)->GetSourceTexture().Get();
}

}  // namespace Tamrin
