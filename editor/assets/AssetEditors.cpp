#include "editor/assets/AssetEditors.h"

#include <wx/frame.h>

#include "editor/assets/MaterialEditor.h"
#include "engine/asset/Asset.h"
#include "engine/core/Log.h"

namespace Tamrin {

bool OpenAssetEditor(AssetBase* asset, wxWindow* parent) {
  if (!asset) return false;
  wxFrame* editor = nullptr;
  switch (asset->GetType()) {
    case AssetType::Material:
      editor = MaterialEditor::Create(static_cast<AssetMaterial*>(asset), parent);
      break;
    default:
      Log::Info("[AssetListView::OpenEditor] No editor for asset kind [%s]", AssetType::GetName(asset->GetType()));
      return false;
  }
  if (!editor) return false;
  editor->Show(true);
  return true;
}

}  // namespace Tamrin
