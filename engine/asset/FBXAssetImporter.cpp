#include "engine/asset/FBXAssetImporter.h"

#include "engine/core/Log.h"

namespace Tamrin {

bool FBXAssetImporter::Import(const std::string& path) {
  // No FBX reading layer is linked yet: the SDK manager cannot be made.
  Log::Error("[FBXAssetImporter::InitializeSdkObjects] FbxManager::Create Failed");
  Log::Error("[FBXAssetImporter::Import] InitializeSdkObjects Failed while import [%s]", path.c_str());
  return false;
}

}  // namespace Tamrin
