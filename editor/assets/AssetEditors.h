#pragma once

class wxWindow;

namespace Tamrin {

class AssetBase;

// Opens the editor of the asset's kind with that parent; false when the kind has none.
bool OpenAssetEditor(AssetBase* asset, wxWindow* parent);

}  // namespace Tamrin
