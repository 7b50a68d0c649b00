/*
 * Checks that the asset manager, entity property and entity list pages work as a set, first in a
 * bare host window and then inside the main frame. The pages do not call each other here: a
 * selection in the list goes out as a message, and the answer fills the property page, so each
 * step needs a Dispatch before its result can be read. Both halves also open statistics viewers.
 */
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/properties/EntityPropertyEditor.h"
#include "editor/views/EditorPages.h"
#include "editor/views/EntityListView.h"
#include "editor/views/StatisticsViewer.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

class EditorPagesTest : public PaneFixture {};

// The three pages side by side follow one level: an entity added to it shows in the
// list, selecting its row shows it in the property page.
TEST_F(EditorPagesTest, ThePagesFollowTheLevelTogether) {
  auto* notebook = new wxAuiNotebook(host, wxID_ANY);
  host->SetSizer(new wxBoxSizer(wxVERTICAL));
  host->GetSizer()->Add(notebook, 1, wxEXPAND);
  // The model exists before the pages, so the asset list must fill itself when it is made. The
  // entity further down comes after them and has to arrive by message.
  AssetEntityModel* rock = AddModel("Rock");
  const EditorPages pages = AddEditorPages(*notebook);
  host->Layout();
  ASSERT_EQ(notebook->GetPageCount(), 3u);
  EXPECT_EQ(notebook->GetPageText(0), "Asset Manager");
  EXPECT_EQ(notebook->GetPageText(1), "Entity Property");
  EXPECT_EQ(notebook->GetPageText(2), "Entity List");
  EXPECT_EQ(pages.assetManager->GetName(), "AssetManagerWindow");
  EXPECT_EQ(pages.assetManager->GetAssetListView()->GetItemText(0), "Rock");

  AddEntity(rock, "rock_0");
  Dispatch();
  ASSERT_EQ(pages.entityList->GetItemCount(), 1);
  // Setting the state raises the same selection event as a click on the row. The count is asserted
  // first because row 0 must exist.
  pages.entityList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Dispatch();  // the request, then the entity manager's answer
  Dispatch();
  EXPECT_EQ(pages.entityProperty->GetNameLabel()->GetLabel(), "Entity Name : rock_0");

  StatisticsViewer* viewer = OpenStatisticsViewer(host);
  EXPECT_TRUE(viewer->IsShown());
  EXPECT_EQ(viewer->GetTitle(), "Statistics Viewer");
  EXPECT_EQ(viewer->GetPages().size(), 4u);
}

class FramePagesTest : public EditorFixture {};

TEST_F(FramePagesTest, TheMainFrameHostsThePagesAndOpensStatisticsViewers) {
  OpenFrame();
  wxAuiNotebook* notebook = frame->GetNotebook();
  ASSERT_EQ(notebook->GetPageCount(), 3u);
  // Compares the windows themselves, so the pointers in GetPages must match the notebook's order.
  EXPECT_EQ(notebook->GetPage(0), frame->GetPages().assetManager);
  EXPECT_EQ(notebook->GetPage(1), frame->GetPages().entityProperty);
  EXPECT_EQ(notebook->GetPage(2), frame->GetPages().entityList);
  EXPECT_EQ(frame->GetPages().assetManager->GetPackageListView()->GetItemText(0), "Models");

  // Counts among the frame's children, so a viewer with another parent, which would not be
  // destroyed along with the frame, is missed.
  const auto viewers = [&] {
    int count = 0;
    for (wxWindow* child : frame->GetChildren()) count += dynamic_cast<StatisticsViewer*>(child) != nullptr;
    return count;
  };
  Command(EditorFrame::kStatistics);
  Command(EditorFrame::kStatistics);
  EXPECT_EQ(viewers(), 2);
}

}  // namespace
}  // namespace EditorTest
