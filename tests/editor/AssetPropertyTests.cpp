/*
 * Exercises a property grid row that refers to a material asset, by way of the modal dialog its
 * button opens. A press does not return until the dialog closes, so the answer to the dialog is
 * queued first and runs inside its modal loop. That script selects, clears or cancels; back in the
 * test, the row's location and text, and the frame's record of changes, show what the dialog did
 * to the reference.
 */
#include <wx/app.h>

#include "editor/assets/AssetListCtrl.h"
#include "editor/properties/AssetProperty.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

class AssetPropertyTest : public GridPaneFixture {
 protected:
  void SetUp() override {
    GridPaneFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before package is used.
    if (IsSkipped() || HasFatalFailure()) return;
    glass = AddMaterial("Glass");
    stone = AddMaterial("Stone");
    AddModel("Stone");  // another kind: never offered
  }
  AssetMaterial* AddMaterial(const std::string& name) {
    AssetMaterial* material = AssetMaterial::CreateNew(name);
    package->AddAsset(material);
    return material;
  }

  AssetProperty* AddRow(const AssetLocation& location) {
    // The current child count goes into the label, so successive rows get different ones.
    auto* row = new AssetProperty("Material " + std::to_string(frame->grid->GetRoot()->GetChildCount()), location,
                                  AssetType::Material);
    frame->grid->Append(row);
    return row;
  }

  // Presses the row's button; script answers the dialog it opens.
  void Press(AssetProperty* row, std::function<void(AssetSelectDlg&)> script) {
    ScheduleInModalLoop([script = std::move(script)] {
      AssetSelectDlg* dialog = FindModal<AssetSelectDlg>();
      // A failed ASSERT leaves only this lambda: it prevents the null dereference below, but the
      // test that called Press carries on.
      ASSERT_NE(dialog, nullptr);
      script(*dialog);
    });
    PressRowButton(*frame->grid, row);
  }

  static void SelectRow(AssetSelectDlg& dialog, const std::string& name) {
    AssetListCtrl& list = *dialog.GetAssetList();
    // Searching from -1 starts at the top and stops at the first match, so this cannot reach the
    // second of two assets with the same name.
    const long row = list.FindItem(-1, wxString::FromUTF8(name));
    ASSERT_GE(row, 0) << name;
    list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }

  AssetMaterial* glass = nullptr;
  AssetMaterial* stone = nullptr;
};

TEST_F(AssetPropertyTest, ARowShowsItsAssetsNameOrInvalidAsset) {
  EXPECT_EQ(AddRow(glass->GetLocation())->GetValueAsString(), "Glass");
  EXPECT_EQ(AddRow(AssetLocation::MakeEmpty(AssetType::Material))->GetValueAsString(), "Invalid Asset");
}

TEST_F(AssetPropertyTest, TheDialogListsTheRowsKindOnlyAndSelectReplacesTheReference) {
  AssetProperty* row = AddRow(glass->GetLocation());
  std::vector<std::string> listed;
  Press(row, [&](AssetSelectDlg& dialog) {
    AssetListCtrl& list = *dialog.GetAssetList();
    for (long i = 0; i < list.GetItemCount(); ++i) listed.push_back(list.GetItemText(i).utf8_string());
    // Select with no row selected leaves the dialog open.
    Click(dialog, AssetSelectDlg::kSelectId);
    EXPECT_TRUE(dialog.IsModal());
    SelectRow(dialog, "Stone");
    Click(dialog, AssetSelectDlg::kSelectId);
  });
  // Both content and order are checked. The model called "Stone" would show up here as a third
  // entry.
  EXPECT_EQ(listed, (std::vector<std::string>{"Glass", "Stone"}));
  EXPECT_EQ(row->location, stone->GetLocation());
  EXPECT_EQ(row->GetValueAsString(), "Stone");
  // Select was clicked twice, but the click with nothing selected must not count as a change.
  ASSERT_EQ(frame->changed.size(), 1u);
}

TEST_F(AssetPropertyTest, ADifferentAssetOfTheSameNameIsAChange) {
  AssetMaterial* twin = AddMaterial("Glass");
  AssetProperty* row = AddRow(glass->GetLocation());
  Press(row, [&](AssetSelectDlg& dialog) {
    // Rows follow the order of adding: Glass 0, Stone 1, the twin 2. A search by name would stop
    // at row 0.
    dialog.GetAssetList()->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(dialog, AssetSelectDlg::kSelectId);
  });
  EXPECT_EQ(row->location, twin->GetLocation());
  EXPECT_EQ(frame->changed.size(), 1u);
}

TEST_F(AssetPropertyTest, ASelectionThatFindsNoAssetKeepsTheReference) {
  AssetProperty* row = AddRow(glass->GetLocation());
  Press(row, [&](AssetSelectDlg& dialog) {
    SelectRow(dialog, "Stone");
    // The asset goes before the list hears of it.
    package->RemoveAsset(stone->GetLocation());
    // The list row is still selected, but the package no longer holds its asset.
    Click(dialog, AssetSelectDlg::kSelectId);
  });
  EXPECT_EQ(row->location, glass->GetLocation());
  EXPECT_EQ(row->GetValueAsString(), "Glass");
  EXPECT_TRUE(frame->changed.empty());
}

TEST_F(AssetPropertyTest, ClearForgetsTheReferenceAndIsNoChangeWhenThereWasNone) {
  AssetProperty* row = AddRow(glass->GetLocation());
  const auto clear = [](AssetSelectDlg& dialog) { Click(dialog, AssetSelectDlg::kClearId); };
  Press(row, clear);
  EXPECT_EQ(row->GetValueAsString(), "Invalid Asset");
  EXPECT_EQ(row->location.index, -1);
  EXPECT_EQ(row->location.package, -1);
  EXPECT_EQ(frame->changed.size(), 1u);

  const AssetLocation cleared = row->location;
  // Emptied so that the second clear is counted alone.
  frame->changed.clear();
  Press(row, clear);
  // Even an empty reference gets a new guid when cleared, so a differing guid alone must not be
  // reported as a change.
  EXPECT_NE(row->location.guid, cleared.guid);
  EXPECT_TRUE(frame->changed.empty());
}

TEST_F(AssetPropertyTest, CancelAndTheCloseBoxChangeNothing) {
  AssetProperty* row = AddRow(glass->GetLocation());
  for (bool closeBox : {false, true}) {
    Press(row, [closeBox](AssetSelectDlg& dialog) {
      // Stone is selected first, so a cancel that wrongly took the selection would show in the
      // location.
      dialog.GetAssetList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      if (closeBox) dialog.Close();
      else Click(dialog, AssetSelectDlg::kCancelId);
    });
    EXPECT_EQ(row->location, glass->GetLocation()) << closeBox;
    EXPECT_EQ(row->GetValueAsString(), "Glass") << closeBox;
  }
  EXPECT_TRUE(frame->changed.empty());
}

}  // namespace
}  // namespace EditorTest
