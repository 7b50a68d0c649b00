#include "engine/asset/AssetManager.h"

#include <algorithm>

#include "engine/asset/AssetMessages.h"
#include "engine/core/FormatString.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/StopWatch.h"
#include "engine/scene/AssetMsg.h"

namespace Tamrin {

AssetManager::~AssetManager() {
  for (AssetPackage* package : m_AssetPackageCont) delete package;
  m_AssetPackageCont.clear();
  DeleteTemporaryPackage();
}

void AssetManager::DeleteTemporaryPackage() {
  delete m_temporaryPackage;
  m_temporaryPackage = nullptr;
}

void AssetManager::Init() {
  // Its own index is the one requests use, so the locations of its assets never
  // name a loaded package.
  AssetPackage* temporary = new AssetPackage(kTemporaryPackage);
  temporary->name = "Temporary";
  temporary->Init();
  DeleteTemporaryPackage();
  m_temporaryPackage = temporary;
}

AssetPackage* AssetManager::GetPackage(int32_t index) const {
  if (index == kTemporaryPackage) return m_temporaryPackage;
  if (index >= 0 && size_t(index) < m_AssetPackageCont.size()) return m_AssetPackageCont[size_t(index)];
  return nullptr;
}

AssetBase* AssetManager::FindAsset(const AssetLocation& location, bool& stale) const {
  stale = false;
  if (AssetPackage* package = GetPackage(location.package)) {
    if (location.type < AssetType::kCount && location.index >= 0) {
      const std::vector<AssetBase*>& group = package->groups[location.type];
      if (size_t(location.index) < group.size()) {
        AssetBase* asset = group[size_t(location.index)];
        if (asset->GetLocation().guid == location.guid) return asset;
      }
    }
  }
  for (AssetPackage* package : m_AssetPackageCont)
    if (AssetBase* asset = package->FindAsset(location, stale)) return asset;
  if (m_temporaryPackage)
    if (AssetBase* asset = m_temporaryPackage->FindAsset(location, stale)) return asset;
  const AssetLocation moved = FollowLocation(location);
  if (moved.guid != location.guid)
    if (AssetBase* asset = FindAsset(moved, stale)) {
      stale = true;
      return asset;
    }
  stale = true;
  return nullptr;
}

AssetLocation AssetManager::FollowLocation(const AssetLocation& location) const {
  AssetLocation current = location;
  // Each step is a later re-index, so the chain ends.
  for (auto found = m_relocations.find(current.guid); found != m_relocations.end();
       found = m_relocations.find(current.guid))
    current = found->second;
  return current;
}

AssetBase* AssetManager::Refind(AssetLocation& location) const {
  bool stale = false;
  AssetBase* asset = FindAsset(location, stale);
  if (!asset || asset->GetType() != location.type) return nullptr;
  location = asset->GetLocation();
  return asset;
}

bool AssetManager::IsOutdatedRemoval(const Message& removal) const {
  if (m_temporaryPackage && m_temporaryPackage->StillHolds(removal)) return true;
  for (const AssetPackage* package : m_AssetPackageCont)
    if (package->Outdates(removal)) return true;
  return false;
}

AssetBase* AssetManager::FindAssetByName(uint32_t type, const std::string& name) const {
  if (type >= AssetType::kCount) return nullptr;
  for (AssetPackage* package : m_AssetPackageCont)
    for (AssetBase* asset : package->groups[type])
      if (asset->name == name) return asset;
  return nullptr;
}

AssetPackage* AssetManager::FindPackageByPath(const std::string& path) const {
  for (AssetPackage* package : m_AssetPackageCont)
    if (package->path == path) return package;
  return nullptr;
}

void AssetManager::CreatePackage(const std::string& name) {
  AssetPackage* package = new AssetPackage(int32_t(m_AssetPackageCont.size()));
  package->name = name;
  package->Init();
  PostMsg(LoadAssetPackageNotify::Create(package->index));
  m_AssetPackageCont.push_back(package);
}

AssetPackage* AssetManager::LoadPackage(const std::string& path) {
  StopWatch watch(FormatString("LoadPackage [%s]", path.c_str()), true);
  if (AssetPackage* loaded = FindPackageByPath(path)) return loaded;
  AssetPackage* package = new AssetPackage(int32_t(m_AssetPackageCont.size()));
  package->name = "Unnamed";
  package->Init();
  if (!package->Load(path)) {
    Log::Error("[AssetManager::LoadPackage] Load Failed [%s]", path.c_str());
    delete package;
    return nullptr;
  }
  // Read again from its file, an asset has the Guid it had before any re-index moved it.
  for (const auto& group : package->groups)
    for (const AssetBase* asset : group) m_relocations.erase(asset->GetLocation().guid);
  PostMsg(LoadAssetPackageNotify::Create(package->index));
  m_AssetPackageCont.push_back(package);
  return package;
}

bool AssetManager::LoadPackages(const std::vector<std::string>& paths) {
  if (m_temporaryPackage) m_temporaryPackage->NotifyAssetsRemoved();
  for (size_t i = 0; i < m_AssetPackageCont.size();) {
    AssetPackage* package = m_AssetPackageCont[i];
    if (std::find(paths.begin(), paths.end(), package->path) != paths.end()) {
      ++i;
      continue;
    }
    DropPackage(i);
    PostMsg(AssetPackageRemoved::Create(MessageType::AssetPackageRemoved, long(i)));
  }
  for (const std::string& path : paths) {
    if (FindPackageByPath(path)) continue;
    if (!LoadPackage(path)) {
      Log::Error("[AssetManager::LoadPackages] LoadPackage[%s] Failed", path.c_str());
      return false;
    }
  }
  return true;
}

void AssetManager::RemovePackage(int32_t index) {
  if (!(index >= 0 && size_t(index) < m_AssetPackageCont.size())) {
    ReportAssert("PackageIndex>=0 && static_cast<size_t>(PackageIndex)<m_AssetPackageCont.size()",
                 "AssetManager", 122);
    return;
  }
  PostMsg(AssetPackageRemoved::Create(MessageType::AssetPackageRemoved, long(index)));
  DropPackage(size_t(index));
}

void AssetManager::DropPackage(size_t slot) {
  AssetPackage* dropped = m_AssetPackageCont[slot];
  dropped->HandOverAssets();
  delete dropped;
  m_AssetPackageCont[slot] = m_AssetPackageCont.back();
  m_AssetPackageCont.pop_back();
  if (slot == m_AssetPackageCont.size()) return;
  // What holds a location into the moved package finds its asset again through
  // these. Meshes hold a material's address with its location: they hear that the
  // material at the old location changed, so that they look again and follow any
  // later replacement (entity models and graphs are copied, not pointed into).
  for (const auto& [before, after] : m_AssetPackageCont[slot]->SetIndex(int32_t(slot))) {
    m_relocations[before.guid] = after;
    if (before.type == AssetType::Material || before.type == AssetType::Texture)
      PostMsg(AssetMsg::Create(before, MessageType::AssetModified));
  }
}

void AssetManager::RemoveAllPackages() {
  for (size_t i = 0; i < m_AssetPackageCont.size(); ++i)
    PostMsg(AssetPackageRemoved::Create(MessageType::AssetPackageRemoved, long(i)));
  for (AssetPackage* package : m_AssetPackageCont) delete package;
  m_AssetPackageCont.clear();
}

bool AssetManager::OnPostLoad() {
  for (AssetPackage* package : m_AssetPackageCont)
    if (!package->OnPostLoad()) {
      Log::Error("[AssetManager::OnPostLoad] pPackage->OnPostLoad Failed");
      return false;
    }
  return true;
}

void AssetManager::CopyAsset(const AssetLocation& source, const AssetLocation& target) {
  bool stale = false;
  AssetBase* from = FindAsset(source, stale);
  AssetBase* to = FindAsset(target, stale);
  if (!from || !to) {
    Log::Error("[AssetManager::CopyAsset] Src[%lx] or Target[%lx] has not found",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(from)),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(to)));
    return;
  }
  if (from->GetType() != to->GetType()) {
    Log::Error("[AssetManager::CopyAsset] Type of Src[%d] and Target[%d] are not match ",
               int(from->GetType()), int(to->GetType()));
    return;
  }
  const AssetLocation own = to->GetLocation();
  AssetPackage* package = GetPackage(own.package);
  if (!package) return;
  package->ReplaceAsset(own, from->Clone());
}

}  // namespace Tamrin
