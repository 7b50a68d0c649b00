#include "editor/assets/AssetEditors.h"

#include <wx/frame.h>

#include "editor/assets/EntityModelEditorFrame.h"
#include "editor/assets/MaterialEditor.h"
#include "editor/assets/SceneGraphEditor.h"
#include "editor/assets/TextureEditor.h"
#include "engine/asset/Asset.h"
#include "engine/core/Log.h"

namespace Tamrin {

bool OpenAssetEditor(AssetBase* asset, wxWindow* parent) {
  if (!asset) return false;
  wxFrame* editor = nullptr;
  switch (asset->GetType()) {
    case AssetType::SceneGraph:
      editor = SceneGraphEditor::Create(static_cast<AssetSceneGraph*>(asset), parent);
      break;
    case AssetType::Material:
      editor = MaterialEditor::Create(static_cast<AssetMaterial*>(asset), parent);
      break;
    case AssetType::EntityModel:
      editor = EntityModelEditorFrame::Create(static_cast<AssetEntityModel*>(asset), parent);
      break;
    case AssetType::Texture:
      editor = TextureEditor::Create(static_cast<AssetTexture*>(asset), parent);
      break;
    default:
      Log::Info("[AssetListView::OpenEditor] No editor for asset kind [%s]", AssetType::GetName(asset->GetType()));
      return false;
  }
  if (!editor) {
    Log::Error("[AssetListView::OpenEditor] The %s editor for [%s] could not be opened",
               AssetType::GetName(asset->GetType()), asset->name.c_str());
    return false;
  }
  editor->Show(true);
  return true;
}

}  // namespace Tamrin
