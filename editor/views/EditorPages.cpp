/*
 * Builds the three notebook pages and the statistics window, each set up before it is added or
 * shown. The returned pointers do not own the pages: the notebook, as their parent, destroys them.
 */
#include "editor/views/EditorPages.h"

#include <wx/aui/auibook.h>

#include "editor/assets/AssetManagerWindow.h"
#include "editor/properties/EntityPropertyEditor.h"
#include "editor/views/EntityListView.h"
#include "editor/views/StatisticsViewer.h"

namespace Tamrin {

EditorPages AddEditorPages(wxAuiNotebook& notebook) {
  EditorPages pages;
  pages.assetManager = new AssetManagerWindow(&notebook);
  pages.assetManager->SetUp();
  notebook.AddPage(pages.assetManager, "Asset Manager", false);
  pages.entityProperty = new EntityPropertyEditor(&notebook);
  pages.entityProperty->SubscribeMessages();
  pages.entityProperty->Init();
  notebook.AddPage(pages.entityProperty, "Entity Property", false);
  pages.entityList = new EntityListView(&notebook);
  pages.entityList->SubscribeMessages();
  // Columns have to exist before the first entity arrives, because OnEntityAdded fills column 1.
  pages.entityList->CreateColumns();
  notebook.AddPage(pages.entityList, "Entity List", false);
  return pages;
}

StatisticsViewer* OpenStatisticsViewer(wxWindow* parent) {
  auto* viewer = new StatisticsViewer(parent);
  viewer->Setup();
  viewer->Show(true);
  return viewer;
}

}  // namespace Tamrin
