#pragma once

// The pages of the main frame's notebook, built and subscribed as the frame needs them.

class wxAuiNotebook;
class wxWindow;

namespace Tamrin {

class AssetManagerWindow;
class EntityListView;
class EntityPropertyEditor;
class StatisticsViewer;

struct EditorPages {
  AssetManagerWindow* assetManager = nullptr;
  EntityPropertyEditor* entityProperty = nullptr;
  EntityListView* entityList = nullptr;
};

// Adds "Asset Manager", "Entity Property" and "Entity List", in that order, none selected.
EditorPages AddEditorPages(wxAuiNotebook& notebook);

// A new viewer of the debug service's statistics, shown.
StatisticsViewer* OpenStatisticsViewer(wxWindow* parent);

}  // namespace Tamrin
