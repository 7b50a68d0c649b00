#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/asset/AssetPackage.h"

namespace Tamrin {

class AssetManager : public MemObj {
 public:
  // Requests and lookups name the Temporary package by this index.
  static constexpr int32_t kTemporaryPackage = -100;

  AssetManager() = default;
  ~AssetManager() override;
  AssetManager(const AssetManager&) = delete;
  AssetManager& operator=(const AssetManager&) = delete;

  void Init();
  // Finds an asset by its location, or by its Guid when the location is stale; a
  // location from before a package re-index still finds its asset (stale is set).
  AssetBase* FindAsset(const AssetLocation& location, bool& stale) const;
  // The location after every re-index since it was taken; the same when none moved it.
  // Nothing is looked up in the packages: the asset may be gone.
  AssetLocation FollowLocation(const AssetLocation& location) const;
  // The asset of that location and type, found again after a re-index, a move or a
  // reload, with the location brought up to date; null (location kept) when it is gone.
  AssetBase* Refind(AssetLocation& location) const;
  // An AssetRemoved notice of an asset that is not gone: a package loaded after it
  // brought the asset back, or the notice only announced an asset the Temporary
  // package still holds (a level load announces them all and keeps them).
  bool IsOutdatedRemoval(const Message& removal) const;
  AssetBase* FindAssetByName(uint32_t type, const std::string& name) const;
  AssetPackage* FindPackageByPath(const std::string& path) const;
  void CreatePackage(const std::string& name);
  AssetPackage* LoadPackage(const std::string& path);
  bool LoadPackages(const std::vector<std::string>& paths);
  void RemovePackage(int32_t index);
  void RemoveAllPackages();
  bool OnPostLoad();
  void CopyAsset(const AssetLocation& source, const AssetLocation& target);

  // The Temporary package for -100, the package at a valid index, else null.
  AssetPackage* GetPackage(int32_t index) const;
  AssetPackage* GetTemporaryPackage() const { return m_temporaryPackage; }
  // Deletes the Temporary package (shutdown).
  void DeleteTemporaryPackage();

  std::vector<AssetPackage*> m_AssetPackageCont;

 private:
  // Deletes the package at that place and moves the last package into it, re-indexed;
  // the caller posts AssetPackageRemoved.
  void DropPackage(size_t slot);

  AssetPackage* m_temporaryPackage = nullptr;
  // Old Guid to new location of every asset a removal re-indexed.
  std::map<Guid, AssetLocation> m_relocations;
};

}  // namespace Tamrin
