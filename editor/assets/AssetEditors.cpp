#include "editor/assets/AssetEditors.h"

#include "editor/assets/EntityModelEditorFrame.h"
#include "engine/asset/Asset.h"
#include "engine/core/Log.h"

namespace Tamrin {

namespace {

bool Shown(wxWindow* editor) {
  if (!editor) return false;
  editor->Show(true);
  return true;
}

}  // namespace

bool OpenAssetEditor(AssetBase* asset, wxWindow* parent) {
  if (!asset) return false;
  switch (asset->GetType()) {
    case AssetType::EntityModel:
      return Shown(EntityModelEditorFrame::Create(parent, static_cast<AssetEntityModel*>(asset)));
    default:
      break;
  }
  Log::Info("[AssetListView::OpenEditor] No editor for asset kind [%s]", AssetType::GetName(asset->GetType()));
  return false;
}

}  // namespace Tamrin
