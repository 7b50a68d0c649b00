#pragma once

#include <cstdint>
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
  AssetBase* FindAsset(const AssetLocation& location, bool& stale) const;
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
  AssetPackage* m_temporaryPackage = nullptr;
};

}  // namespace Tamrin
