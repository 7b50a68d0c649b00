#pragma once

#include "engine/asset/AssetPackage.h"

namespace Tamrin {

// Keeps an image file's bytes whole; the renderer decodes them later.
class TextureAssetImporter : public AssetImporter {
 public:
  bool Import(const std::string& path) override;
};

}  // namespace Tamrin
