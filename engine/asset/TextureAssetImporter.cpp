#include "engine/asset/TextureAssetImporter.h"

#include "engine/core/Log.h"
#include "engine/render/Texture.h"

namespace Tamrin {

bool TextureAssetImporter::Import(const std::string& path) {
  RefPtr<SourceTexture> texture(SourceTexture::Create(path));
  if (!texture) {
    Log::Error("[TextureAssetImporter::Import] Asset[%s] Import Failed", path.c_str());
    return false;
  }
  AssetTexture* asset = new AssetTexture;
  asset->SetLocation(AssetLocation::MakeEmpty(AssetType::None));
  asset->name = path;
  asset->SetSourceTexture(texture);
  assets.push_back(asset);
  return true;
}

}  // namespace Tamrin
