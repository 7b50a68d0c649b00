#include "engine/asset/AssetPackage.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/asset/FBXProcessImporter.h"
#include "engine/asset/TextureAssetImporter.h"
#include "engine/core/FileStream.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "platform/os/Files.h"

namespace Tamrin {

namespace {

// An AssetRemoved message numbered in posting order. It may own the removed asset,
// which then lives until everyone has heard of its removal. An announced one was
// posted for an asset its package kept.
class RemovalNotice : public AssetMsg {
 public:
  RemovalNotice(const AssetLocation& location, uint64_t serial_, AssetBase* asset, bool announced_)
      : AssetMsg(location, MessageType::AssetRemoved), serial(serial_), announced(announced_), removed(asset) {}
  uint64_t serial;
  bool announced;
  std::unique_ptr<AssetBase> removed;
};

uint64_t g_removalsPosted = 0;

// AssetModified for an asset replaced in its slot: the old asset lives until everyone
// who still points into it has heard and looked again.
class ReplacementNotice : public AssetMsg {
 public:
  ReplacementNotice(const AssetLocation& location, AssetBase* old)
      : AssetMsg(location, MessageType::AssetModified), replaced(old) {}
  std::unique_ptr<AssetBase> replaced;
};

void PostRemoval(const AssetLocation& location, AssetBase* asset = nullptr, bool announced = false) {
  if (!ServiceManager::Instance() || !GetService<PostalService>()) {
    delete asset;
    return;
  }
  PostMsg(RefPtr<Message>(new RemovalNotice(location, ++g_removalsPosted, asset, announced)));
}

}  // namespace

AssetImporter::~AssetImporter() {
  for (AssetBase* asset : assets) delete asset;
}

AssetPackage::AssetPackage(int32_t index_) : index(index_) {}

AssetPackage::~AssetPackage() {
  NotifyAssetsRemoved();
  UnregisterAssetListeners();
  for (auto& [key, importer] : importers) delete importer;
  for (auto& group : groups)
    for (AssetBase* asset : group) delete asset;
}

void AssetPackage::Init() {
  RegisterAssetListeners();
  SetImporter("FBX", new FBXProcessImporter);
  for (const char* key : {"DDS", "BMP", "PNG", "TGA", "JPG", "HDR", "TIF"})
    SetImporter(key, new TextureAssetImporter);
}

void AssetPackage::SetImporter(const std::string& key, AssetImporter* importer) {
  AssetImporter*& slot = importers[key];
  if (slot != importer) delete slot;
  slot = importer;
}

void AssetPackage::RegisterAssetListeners() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  postal->AddHandler<AssetPackage, &AssetPackage::OnAssetModified>(MessageType::AssetModified, this);
  postal->AddHandler<AssetPackage, &AssetPackage::OnAssetRemoved>(MessageType::AssetRemoved, this);
}

void AssetPackage::UnregisterAssetListeners() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  postal->RemoveHandler(MessageType::AssetModified, this);
  postal->RemoveHandler(MessageType::AssetRemoved, this);
}

bool AssetPackage::OnAssetModified(Message* message) {
  const AssetMsg& msg = static_cast<const AssetMsg&>(*message);
  for (auto& group : groups)
    for (AssetBase* asset : group) asset->OnAssetModifyNotify(msg);
  return false;
}

bool AssetPackage::OnAssetRemoved(Message* message) {
  auto* notice = dynamic_cast<const RemovalNotice*>(message);
  if (notice && notice->serial <= m_lastRemovalBeforeLoad) return false;
  const AssetMsg& msg = static_cast<const AssetMsg&>(*message);
  // Removed, then loaded again with another package: to this one's assets it was
  // replaced, so they take the asset that came back.
  const AssetService* service = GetService<AssetService>();
  if (service && service->GetManager() && service->GetManager()->IsOutdatedRemoval(*message)) {
    const AssetMsg replaced(msg.location, MessageType::AssetModified);
    for (auto& group : groups)
      for (AssetBase* asset : group) asset->OnAssetModifyNotify(replaced);
    return false;
  }
  for (auto& group : groups)
    for (AssetBase* asset : group) asset->OnAssetRemoveNotify(msg);
  return false;
}

void AssetPackage::HandOverAssets() {
  for (auto& group : groups) {
    for (AssetBase* asset : group) PostRemoval(asset->GetLocation(), asset);
    group.clear();
  }
}

void AssetPackage::NotifyAssetsRemoved() {
  if (!ServiceManager::Instance() || !GetService<PostalService>()) return;
  for (auto& group : groups)
    for (AssetBase* asset : group) PostRemoval(asset->GetLocation(), nullptr, true);
}

void AssetPackage::AddAsset(AssetBase* asset) {
  uint32_t type = asset->GetType();
  if (type >= AssetType::kCount) return;
  AssetLocation location;
  location.type = type;
  location.guid = NewGuid();
  location.index = int32_t(groups[type].size());
  location.package = index;
  asset->SetLocation(location);
  groups[type].push_back(asset);
}

AssetBase* AssetPackage::FindAsset(const AssetLocation& location, bool& stale) const {
  for (const auto& group : groups)
    for (AssetBase* asset : group) {
      const AssetLocation& own = asset->GetLocation();
      if (own.guid != location.guid) continue;
      stale = own.type != location.type || own.index != location.index || own.package != location.package;
      return asset;
    }
  return nullptr;
}

void AssetPackage::RemoveAsset(AssetLocation location) {
  if (location.type >= AssetType::kCount || location.index < 0 ||
      size_t(location.index) >= groups[location.type].size()) {
    PostRemoval(location);
    return;
  }
  std::vector<AssetBase*>& group = groups[location.type];
  size_t slot = size_t(location.index);
  // Everything that points at the asset hears of its removal before it is deleted.
  PostRemoval(location, group[slot]);
  if (slot + 1 != group.size()) {
    group[slot] = group.back();
    AssetLocation moved = group[slot]->GetLocation();
    moved.index = int32_t(slot);
    group[slot]->SetLocation(moved);
  }
  group.pop_back();
}

void AssetPackage::ReplaceAsset(const AssetLocation& target, AssetBase* asset) {
  if (target.type >= AssetType::kCount || target.index < 0 ||
      size_t(target.index) >= groups[target.type].size()) {
    Log::Error("[AssetPackage::ReplaceAsset] No asset at %s", AssetLocationToString(target).c_str());
    delete asset;
    return;
  }
  AssetBase*& slot = groups[target.type][size_t(target.index)];
  asset->name = slot->name;
  asset->SetLocation(slot->GetLocation());
  AssetBase* old = slot;
  slot = asset;
  if (ServiceManager::Instance() && GetService<PostalService>())
    PostMsg(RefPtr<Message>(new ReplacementNotice(target, old)));
  else
    delete old;
}

std::vector<std::pair<AssetLocation, AssetLocation>> AssetPackage::SetIndex(int32_t newIndex) {
  std::vector<std::pair<AssetLocation, AssetLocation>> moves;
  for (uint32_t type = 0; type < AssetType::kCount; ++type)
    for (size_t i = 0; i < groups[type].size(); ++i) {
      AssetLocation location;
      location.type = type;
      location.guid = NewGuid();
      location.index = int32_t(i);
      location.package = newIndex;
      moves.emplace_back(groups[type][i]->GetLocation(), location);
      groups[type][i]->SetLocation(location);
    }
  index = newIndex;
  return moves;
}

bool AssetPackage::Outdates(const Message& removal) const {
  auto* notice = dynamic_cast<const RemovalNotice*>(&removal);
  if (!notice || notice->serial > m_lastRemovalBeforeLoad) return false;
  bool stale = false;
  return FindAsset(notice->location, stale) != nullptr;
}

bool AssetPackage::StillHolds(const Message& removal) const {
  auto* notice = dynamic_cast<const RemovalNotice*>(&removal);
  if (!notice || !notice->announced) return false;
  bool stale = false;
  const AssetBase* asset = FindAsset(notice->location, stale);
  return asset && asset->GetType() == notice->location.type;
}

bool AssetPackage::ImportAsset(const std::string& sourcePath) {
  std::string key = FileUtil::ToUpper(FileUtil::GetExtension(sourcePath));
  auto found = importers.find(key);
  if (found == importers.end() || !found->second) {
    Log::Error("[AssetPackage::ImportAsset] Asset[%s] could not find appropriate importer for the ext[%s]",
               sourcePath.c_str(), key.c_str());
    return false;
  }
  AssetImporter* importer = found->second;
  if (!importer->Import(sourcePath)) {
    Log::Error("[AssetPackage::ImportAsset] Asset[%s] Import Failed.", sourcePath.c_str());
    return false;
  }
  std::vector<AssetBase*> made;
  made.swap(importer->assets);
  for (AssetBase* asset : made) {
    if (!asset) {
      ReportAssert("spAsset", "AssetPackage", 136);
      continue;
    }
    AddAsset(asset);
    PostMsg(AssetMsg::Create(asset->GetLocation(), MessageType::AssetAdded));
  }
  return true;
}

bool AssetPackage::OnPostLoad() {
  for (auto& group : groups)
    for (AssetBase* asset : group)
      if (!asset->OnPostLoad()) {
        Log::Error("[AssetPackage::OnPostLoad] pAsset->OnPostLoad Failed");
        return false;
      }
  return true;
}

bool AssetPackage::Save(const std::string& filePath) {
  // The old file is replaced only by a complete one.
  const std::string temporary = filePath + ".tmp";
  FileStream stream;
  if (!stream.Open(temporary, true)) {
    Log::Error("[AssetPackage::Save] Open File [%s] Failed", filePath.c_str());
    return false;
  }
  stream.SetName(filePath);
  bool ok = StreamWriteVersion(stream, kFileVersion) && StreamWriteString(stream, name);
  for (uint32_t type = 0; ok && type < AssetType::kCount; ++type) {
    ok = StreamWrite(stream, uint32_t(groups[type].size()));
    for (size_t i = 0; ok && i < groups[type].size(); ++i) {
      const AssetBase* asset = groups[type][i];
      ok = StreamWrite(stream, uint32_t(asset->GetType())) && asset->Save(stream);
    }
  }
  stream.Close();
  if (!ok || std::rename(Platform::NativePath(temporary).c_str(), Platform::NativePath(filePath).c_str()) != 0) {
    Log::Error("[AssetPackage::Save] Save package to [%s] failed", filePath.c_str());
    std::remove(Platform::NativePath(temporary).c_str());
    return false;
  }
  path = filePath;
  return true;
}

bool AssetPackage::Load(const std::string& filePath) {
  m_lastRemovalBeforeLoad = g_removalsPosted;
  FileStream stream;
  if (!stream.Open(filePath, false)) {
    Log::Error("[AssetPackage::Load] Open File [%s] Failed", filePath.c_str());
    return false;
  }
  std::string readName;
  if (!StreamReadVersion(stream) || !StreamReadString(stream, &readName)) {
    Log::Error("[AssetPackage::Load] Read Header of Package[%s] Failed", filePath.c_str());
    return false;
  }
  name = readName;
  for (uint32_t type = 0; type < AssetType::kCount; ++type) {
    uint32_t count = 0;
    if (!StreamRead(stream, &count)) {
      Log::Error("[AssetPackage::Load] Read Group Count of Package[%s] Failed", filePath.c_str());
      return false;
    }
    // Each asset is read in turn, so a damaged count ends at the end of the data.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t kind = 0;
      if (!StreamRead(stream, &kind)) {
        Log::Error("[AssetPackage::Load] Load an Asset from Pacakage[%s] Failed", filePath.c_str());
        return false;
      }
      AssetBase* asset = nullptr;
      try {
        asset = CreateAssetOfKind(kind);
      } catch (const std::exception&) {
        Log::Error("[AssetPackage::Load] Unknown Asset Type[%u] in Pacakage[%s]", kind, filePath.c_str());
        return false;
      }
      if (!asset || !asset->Load(stream)) {
        Log::Error("[AssetPackage::Load] Load an Asset from Pacakage[%s] Failed", filePath.c_str());
        delete asset;
        return false;
      }
      AssetLocation location = asset->GetLocation();
      location.package = index;
      asset->SetLocation(location);
      groups[type].push_back(asset);
    }
  }
  path = filePath;
  return true;
}

}  // namespace Tamrin
