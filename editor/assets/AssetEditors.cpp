#include "editor/assets/AssetEditors.h"

#include <wx/frame.h>

#include "editor/assets/TextureEditor.h"
#include "engine/asset/Asset.h"
#include "engine/core/Log.h"

namespace Tamrin {

namespace {

// An editor that could not be made has said why.
bool ShowEditor(wxFrame* editor) {
  if (!editor) return false;
  editor->Show(true);
  return true;
}

}  // namespace

bool OpenAssetEditor(AssetBase* asset, wxWindow* parent) {
  if (!asset) return false;
  switch (asset->GetType()) {
    case AssetType::Texture: return ShowEditor(TextureEditor::Create(static_cast<AssetTexture*>(asset), parent));
    default: break;
  }
  Log::Info("[AssetListView::OpenEditor] No editor for asset kind [%s]", AssetType::GetName(asset->GetType()));
  return false;
}

}  // namespace Tamrin
