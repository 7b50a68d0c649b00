#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/Asset.h"
#include "engine/core/MemObj.h"

namespace Tamrin {

class Message;

// Turns one source file into assets, which it keeps until the package takes them.
class AssetImporter : public MemObj {
 public:
  AssetImporter() = default;
  ~AssetImporter() override;
  AssetImporter(const AssetImporter&) = delete;
  AssetImporter& operator=(const AssetImporter&) = delete;

  virtual bool Import(const std::string& path) = 0;

  std::vector<AssetBase*> assets;
};

class AssetPackage : public MemObj {
 public:
  static constexpr uint32_t kFileVersion = 34;

  explicit AssetPackage(int32_t index);
  ~AssetPackage() override;
  AssetPackage(const AssetPackage&) = delete;
  AssetPackage& operator=(const AssetPackage&) = delete;

  void Init();
  void RegisterAssetListeners();
  void UnregisterAssetListeners();
  bool OnAssetModified(Message* message);
  bool OnAssetRemoved(Message* message);
  void NotifyAssetsRemoved();
  // Takes every asset out and posts its AssetRemoved, which deletes it once delivered.
  void HandOverAssets();

  void AddAsset(AssetBase* asset);
  AssetBase* FindAsset(const AssetLocation& location, bool& stale) const;
  void RemoveAsset(AssetLocation location);
  void ReplaceAsset(const AssetLocation& target, AssetBase* asset);
  // Returns, for each asset, its location before and after.
  std::vector<std::pair<AssetLocation, AssetLocation>> SetIndex(int32_t index);
  // A removal notice posted before this package was loaded, of a Guid it holds: the
  // asset of that Guid came back with this package and is not gone.
  bool Outdates(const Message& removal) const;
  // A removal notice that NotifyAssetsRemoved posted of an asset this package still
  // holds: nothing took it out, so it is not gone.
  bool StillHolds(const Message& removal) const;

  bool ImportAsset(const std::string& path);
  bool Save(const std::string& path);
  bool Load(const std::string& path);
  // Resolves what the assets refer to; false at the first asset that fails.
  bool OnPostLoad();

  // Deletes the importer the key held before.
  void SetImporter(const std::string& key, AssetImporter* importer);

  std::string name;
  std::string path;
  int32_t index;
  std::vector<AssetBase*> groups[AssetType::kCount];
  std::map<std::string, AssetImporter*> importers;

 private:
  // The last removal notice posted before this package was loaded: the notices up to it
  // name assets that were gone before any of its own were read, even where the file
  // gave the same Guids again.
  uint64_t m_lastRemovalBeforeLoad = 0;
};

}  // namespace Tamrin
