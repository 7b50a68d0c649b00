/*
 * Exercises the entity-model property pane on its own, without an editor frame and so without a
 * working copy: an edit lands in the asset that was passed in. SetUp makes two models, Base and
 * Lamp, whose differing scales and masks show which values come from a parent. A test prepares its
 * asset first and then calls Open, because the pane is filled from the asset at that point. Values
 * are changed through the grid as a user would, and the parent is chosen through a modal dialog
 * that a script answers.
 */
#include <wx/app.h>
#include <wx/button.h>
#include <wx/propgrid/manager.h>
#include <wx/sizer.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/assets/AssetListCtrl.h"
#include "editor/properties/AssetProperty.h"
#include "editor/properties/EntityModelPropertyEditor.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityProperties.h"
#include "tests/editor/PaneTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

class EntityModelPropertyEditorTest : public PaneFixture {
 protected:
  void SetUp() override {
    PaneFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    base = AddModel("Base");
    // The scale is set on the parent alone, so its appearance in Lamp's pane proves where the
    // value came from.
    static_cast<EntityModelTransformProperty*>(ModelOf(base)->GetProperty(0))->scale = Vec3F(2, 2, 2);
    lamp = AddModel("Lamp");
    ModelOf(lamp)->SetProperty(EntityModelPointLightProperty::Create(nullptr));
    // Only the rotation is overridden, which leaves the translation and the scale open to a
    // parent's values.
    ModelOf(lamp)->GetProperty(0)->overrideMask = 0b001;
  }

  void Open(AssetEntityModel* asset) {
    editor = new EntityModelPropertyEditor(host, asset);
    editor->Init();
    host->SetSizer(new wxBoxSizer(wxVERTICAL));
    host->GetSizer()->Add(editor, 1, wxEXPAND);
    host->Layout();
    wxTheApp->Yield(true);
  }
  static EntityModel* ModelOf(AssetEntityModel* asset) { return static_cast<EntityModel*>(asset->GetEntityModel()); }
  // Page 0 has the values and page 1 the override boxes. An unknown name gives null, which Edit
  // checks and Box does not, so Box needs a name that exists.
  wxPGProperty* Row(const char* name, int page = 0) {
    return editor->GetGridManager()->GetPage(unsigned(page))->GetPropertyByName(name);
  }
  bool Box(const char* name) { return Row(name, 1)->GetValue().GetBool(); }
  void Edit(const char* name, const wxVariant& value) {
    wxPGProperty* row = Row(name);
    ASSERT_NE(row, nullptr) << name;
    editor->GetGridManager()->SelectPage(0);
    editor->GetGridManager()->GetGrid()->ChangePropertyValue(row, value);
  }
  // Presses the parent button; the script answers the selection dialog.
  void PressParent(std::function<void(AssetSelectDlg&)> script) {
    // The script is scheduled before the click because the dialog is modal: Click does not return
    // until the script has closed it.
    ScheduleInModalLoop([script = std::move(script)] {
      AssetSelectDlg* dialog = FindModal<AssetSelectDlg>();
      ASSERT_NE(dialog, nullptr);
      script(*dialog);
    });
    Click(*editor, EntityModelPropertyEditor::kParentModelButton);
  }
  std::string ParentLabel() { return editor->GetParentModelButton()->GetLabel().utf8_string(); }

  AssetEntityModel* base = nullptr;
  AssetEntityModel* lamp = nullptr;
  EntityModelPropertyEditor* editor = nullptr;
};

TEST_F(EntityModelPropertyEditorTest, TheBoxesShowTheMaskAndAnEditSurvivesSaveAndReload) {
  Open(lamp);
  EXPECT_EQ(ParentLabel(), "Not assigned");
  EXPECT_TRUE(Box("[Transform]Rotation"));
  EXPECT_FALSE(Box("[Transform]Translation"));

  PostOfficeSpy spy({MessageType::AssetModified});
  wxVariant moved;
  moved << Vec3F(1, 2, 3);
  Edit("[Transform]Translation", moved);
  Dispatch();
  ASSERT_EQ(spy.Types(), std::vector<int32_t>{MessageType::AssetModified});
  EXPECT_EQ(spy.Of<AssetMsg>(MessageType::AssetModified)[0]->location, lamp->GetLocation());
  // Index 1 in the log is the translation, the same number as its bit in the mask.
  EXPECT_NE(RenderTest::LogText().find("[OnPropertyGridChange] Type:0(0) Index :1"), std::string::npos);
  EXPECT_EQ(ModelOf(lamp)->GetProperty(0)->overrideMask, 0b011u);
  EXPECT_TRUE(Box("[Transform]Translation"));
  // Rebuilding makes the rows afresh, so the tick must now come from the stored mask and not from
  // the old box.
  editor->RebuildGrid();
  EXPECT_TRUE(Box("[Transform]Translation"));
  EXPECT_FALSE(Box("[Transform]Scale"));

  ASSERT_TRUE(package->Save("../Data/Package/Models.apg"));
  AssetPackage reread(3);
  ASSERT_TRUE(reread.Load("../Data/Package/Models.apg"));
  ASSERT_EQ(reread.groups[AssetType::EntityModel].size(), 2u);
  // Base was added first and Lamp second, so Lamp is at index 1 of the reread group.
  auto* saved = static_cast<AssetEntityModel*>(reread.groups[AssetType::EntityModel][1]);
  auto* transform = static_cast<EntityModelTransformProperty*>(ModelOf(saved)->GetProperty(0));
  EXPECT_EQ(transform->translation, Vec3F(1, 2, 3));
  EXPECT_EQ(transform->overrideMask, 0b011u);
}

TEST_F(EntityModelPropertyEditorTest, CancelAndTheCloseBoxKeepTheParent) {
  // The parent is set before Open, so the button's first label already has to name it.
  lamp->parentLocation = base->GetLocation();
  Open(lamp);
  EXPECT_EQ(ParentLabel(), "Base");
  PressParent([](AssetSelectDlg& dialog) { Click(dialog, AssetSelectDlg::kCancelId); });
  PressParent([](AssetSelectDlg& dialog) { dialog.Close(); });
  EXPECT_EQ(lamp->parentLocation, base->GetLocation());
  EXPECT_EQ(ParentLabel(), "Base");

  PressParent([](AssetSelectDlg& dialog) { Click(dialog, AssetSelectDlg::kClearId); });
  // An index of -1 marks a location that refers to no asset, which Clear leaves behind but Cancel
  // and the close box do not.
  EXPECT_EQ(lamp->parentLocation.index, -1);
  EXPECT_EQ(ParentLabel(), "Not assigned");
}

TEST_F(EntityModelPropertyEditorTest, ChoosingAParentShowsItsValuesWhereNothingIsOverridden) {
  Open(lamp);
  PressParent([](AssetSelectDlg& dialog) {
    AssetListCtrl& list = *dialog.GetAssetList();
    const long row = list.FindItem(-1, "Base");
    ASSERT_GE(row, 0);
    list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(dialog, AssetSelectDlg::kSelectId);
  });
  EXPECT_EQ(lamp->parentLocation, base->GetLocation());
  EXPECT_EQ(ParentLabel(), "Base");
  // Lamp's mask is 0b001, so its scale is not overridden and the row shows Base's (2, 2, 2).
  EXPECT_EQ(Vec3FRefFromVariant(Row("[Transform]Scale")->GetValue()), Vec3F(2, 2, 2));
}

TEST_F(EntityModelPropertyEditorTest, AModelWithoutPropertiesShowsTwoEmptyPages) {
  AssetEntityModel* empty = AssetEntityModel::CreateNew("Empty");
  package->AddAsset(empty);
  Open(empty);
  EXPECT_EQ(editor->GetGridManager()->GetPage(0u)->GetRoot()->GetChildCount(), 0u);
  EXPECT_EQ(editor->GetGridManager()->GetPage(1u)->GetRoot()->GetChildCount(), 0u);
  EXPECT_EQ(ParentLabel(), "Not assigned");
}

}  // namespace
}  // namespace EditorTest
