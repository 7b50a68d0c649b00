#include "editor/assets/AssetEditors.h"

#include "engine/asset/Asset.h"
#include "engine/core/Log.h"

namespace Tamrin {

bool OpenAssetEditor(AssetBase* asset, wxWindow*) {
  if (!asset) return false;
  Log::Info("[AssetListView::OpenEditor] No editor for asset kind [%s]", AssetType::GetName(asset->GetType()));
  return false;
}

}  // namespace Tamrin
