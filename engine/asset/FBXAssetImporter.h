#pragma once

#include "engine/asset/AssetPackage.h"

namespace Tamrin {

// Turns an FBX scene into a scene-graph asset and, from its sibling files, an
// animation asset. Until the FBX layer is in, every import fails and says why.
class FBXAssetImporter : public AssetImporter {
 public:
  bool Import(const std::string& path) override;
};

}  // namespace Tamrin
