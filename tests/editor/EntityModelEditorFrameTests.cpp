// The entity-model editor as a level designer meets it: opened from the asset list,
// properties added and removed from its menu, values edited in its pane, saved back
// into a package that is then read again from disk.

#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/propgrid/manager.h>
#include <wx/weakref.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/assets/AssetEditors.h"
#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/assets/EntityModelEditorFrame.h"
#include "editor/properties/EntityModelPropertyEditor.h"
#include "engine/asset/AssetManager.h"
#include "engine/scene/AssetMsg.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

using PT = EntityModelProperty::Type;

// SetUp writes this file and loads it again; tests that save overwrite it, then read it into a
// package of their own.
constexpr const char* kPackagePath = "../Data/Package/Models.apg";

// Gives each test an open main frame and a package, loaded from disk at index 0, that holds the
// models Crate and Barrel. Both have a transform and a scene graph, and the scene graph asset
// carries the model's name.
class ModelEditorTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OpenFrame();
    if (HasFatalFailure()) return;
    // The package on disk: a crate whose transform overrides only its rotation.
    AssetEntityModel* crate = AddSphereModel("Crate");
    // Bit 0 of the mask stands for the rotation and bit 1 for the translation, so editing the
    // translation later turns 0b001 into 0b011.
    ModelOf(crate)->GetProperty(PT::Transform)->overrideMask = 0b001;
    AddSphereModel("Barrel");
    ASSERT_TRUE(package->Save(kPackagePath));
    // The package built in memory is dropped so that the tests start from values that have been
    // through the file. Pointers into it, `crate` among them, do not refer to the loaded assets;
    // `package` is assigned anew below.
    Manager()->RemovePackage(0);
    Pass();
    package = Manager()->LoadPackage(kPackagePath);
    ASSERT_NE(package, nullptr);
    Pass();
  }
  // Editors that a test left open go before the base fixture takes down the services they use.
  // They are deleted directly because a closed frame would stay until the application next idles.
  void TearDown() override {
    for (wxWeakRef<EntityModelEditorFrame>& editor : editors)
      if (editor) delete editor.get();
    EditorFixture::TearDown();
  }

  AssetManager* Manager() const { return assets->GetManager(); }
  // Both casts are unchecked, so the argument must be an entity-model asset and not null.
  static EntityModel* ModelOf(AssetBase* asset) {
    return static_cast<EntityModel*>(static_cast<AssetEntityModel*>(asset)->GetEntityModel());
  }
  // Takes the package as a parameter so that the same search serves the loaded package and one
  // reread from disk. The first match wins, and null means there is none.
  AssetEntityModel* Named(AssetPackage& in, const std::string& name) const {
    for (AssetBase* asset : in.groups[AssetType::EntityModel])
      if (asset->name == name) return static_cast<AssetEntityModel*>(asset);
    return nullptr;
  }
  // Looks an asset up by location, so a test can carry the location across a Save without relying
  // on an older pointer. The stale flag is required by the call and not used here.
  AssetBase* At(const AssetLocation& location) const {
    bool stale = false;
    return Manager()->FindAsset(location, stale);
  }
  AssetListView& List() const { return *frame->GetAssetManagerWindow()->GetAssetListView(); }
  // The list shows a model and its scene graph under one name; the type tells them apart.
  long RowOf(const std::string& name, uint32_t type = AssetType::EntityModel) const {
    for (long row = 0; row < List().GetItemCount(); ++row)
      if (List().GetItemText(row) == name && List().GetItemText(row, 1) == AssetType::GetName(type)) return row;
    // SelectRow turns this -1 into a fatal failure.
    return -1;
  }
  // A failed assertion leaves only this function, and the test that called it goes on. The yield
  // lets pending selection events run before the test's next step.
  void SelectRow(const std::string& name) {
    const long row = RowOf(name);
    ASSERT_GE(row, 0) << name;
    List().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxTheApp->Yield(true);
  }
  // Searches wx's list of top-level windows, since an editor opened by a double click is not
  // handed back to the test. A destroyed frame stays in that list until idle time, so frames
  // already being deleted are passed over.
  static std::vector<EntityModelEditorFrame*> OpenEditors() {
    std::vector<EntityModelEditorFrame*> found;
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* editor = dynamic_cast<EntityModelEditorFrame*>(window); editor && !editor->IsBeingDeleted())
        found.push_back(editor);
    return found;
  }
  // Opens an editor with the main frame as its parent and records it for TearDown. The result is
  // null when no editor could be created, so the tests check it before use.
  EntityModelEditorFrame* Open(const std::string& name) {
    EntityModelEditorFrame* editor = EntityModelEditorFrame::Create(Named(*package, name), frame);
    if (!editor) return nullptr;
    editor->Show(true);
    editors.emplace_back(editor);
    return editor;
  }
  // GetItemLabelText leaves out mnemonic marks and accelerators, so the tests compare the plain
  // words of each item.
  static std::vector<std::string> Labels(wxMenu& menu) {
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu.GetMenuItems()) labels.push_back(item->GetItemLabelText().utf8_string());
    return labels;
  }
  // One flag for each property slot. Two equal results mean the models have the same kinds of
  // property, not the same values.
  static std::vector<bool> Present(EntityModel* model) {
    std::vector<bool> slots;
    for (uint32_t kind = 0; kind < PT::kSlots; ++kind) slots.push_back(model->GetProperty(kind) != nullptr);
    return slots;
  }

  // Weak references turn null when wx destroys a window, so TearDown does not delete an editor
  // that a test has already closed.
  std::vector<wxWeakRef<EntityModelEditorFrame>> editors;
};

TEST_F(ModelEditorTest, ADoubleClickOnAModelRowOpensItsEditorOverAHiddenWorkingCopy) {
  EXPECT_TRUE(OpenEditors().empty());
  SelectRow("Crate");
  wxMouseEvent click(wxEVT_LEFT_DCLICK);
  click.SetEventObject(&List());
  // The event goes straight to the handler, so the editor is already open when this call returns,
  // without any update pass.
  List().GetEventHandler()->ProcessEvent(click);
  const std::vector<EntityModelEditorFrame*> open = OpenEditors();
  ASSERT_EQ(open.size(), 1u);
  EntityModelEditorFrame* editor = open[0];
  // This editor did not come from Open, so it is recorded here for TearDown to delete.
  editors.emplace_back(editor);
  EXPECT_TRUE(editor->IsShown());
  EXPECT_EQ(editor->GetTitle(), "EntityModelEditor");
  EXPECT_EQ(editor->GetParent(), &List());

  AssetEntityModel* crate = Named(*package, "Crate");
  EXPECT_EQ(editor->GetWatchedAssetLocation(), crate->GetLocation());
  AssetEntityModel* copy = editor->GetTemporaryModelAsset();
  ASSERT_NE(copy, nullptr);
  // Edits go to a separate asset, hidden and kept in the temporary package, so the user's package
  // does not change until Save.
  EXPECT_NE(copy, crate);
  EXPECT_EQ(copy->name, "Temporary Asset");
  EXPECT_TRUE(copy->hidden);
  EXPECT_EQ(copy->GetLocation().package, AssetManager::kTemporaryPackage);
  EXPECT_EQ(Present(ModelOf(copy)), Present(ModelOf(crate)));
  // The preview is made from the working copy, so it shows the edits before Save.
  EXPECT_EQ(editor->GetEntity()->GetModel()->parentLocation, copy->GetLocation());
  EXPECT_NE(editor->GetPropertyEditor()->GetGridManager()->GetPage(0u)->GetPropertyByName("[Transform]Translation"),
            nullptr);

  wxAuiPaneInfo& pane = wxAuiManager::GetManager(editor)->GetPane(editor->GetPropertyEditor());
  ASSERT_TRUE(pane.IsOk());
  EXPECT_EQ(pane.caption, "Model Properties");
  EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_RIGHT);
  EXPECT_FALSE(pane.HasCloseButton());
  EXPECT_EQ(pane.min_size, wxSize(400, 200));
  EXPECT_TRUE(wxAuiManager::GetManager(editor)->GetPane(editor->GetRenderingCanvas()).IsOk());

  // Double-clicking a row again opens a second editor with its own working copy.
  List().GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(OpenEditors().size(), 2u);
  for (EntityModelEditorFrame* other : OpenEditors())
    if (other != editor) editors.emplace_back(other);
  // One working copy for each of the two editors, although both were opened on the same Crate.
  EXPECT_EQ(Manager()->GetTemporaryPackage()->groups[AssetType::EntityModel].size(), 2u);
}

TEST_F(ModelEditorTest, ThePropertyMenuOffersToRemoveWhatTheModelHasAndToAddTheRest) {
  EntityModelEditorFrame* editor = Open("Crate");
  ASSERT_NE(editor, nullptr);
  wxMenuBar* bar = editor->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetMenuCount(), 2u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&Edit");
  EXPECT_EQ(Labels(*bar->GetMenu(0)), (std::vector<std::string>{"Save", "Quit"}));
  EXPECT_EQ(bar->GetMenuLabel(1), "&Property");
  // Crate has a transform and a scene graph, so those two items offer removal and the other ten
  // offer addition.
  EXPECT_EQ(Labels(*bar->GetMenu(1)),
            (std::vector<std::string>{"Remove Transform Property", "Remove SceneGraph Property",
                                      "Add PointLight Property", "Add DirectionalLight Property",
                                      "Add Camera Property", "Add Script Property", "Add Physics Property",
                                      "Add Hiding Spot Property", "Add Lighting Property", "Add Animation Property",
                                      "Add Navigation Mesh Property", "Add Particle Property"}));
  std::vector<int> ids;
  for (wxMenuItem* item : bar->GetMenu(1)->GetMenuItems()) ids.push_back(item->GetId());
  // The ids do not follow the menu's order: Animation, the tenth item, has 80 and Navigation Mesh,
  // the eleventh, has 79. A command id therefore cannot be worked out from an item's position.
  EXPECT_EQ(ids, (std::vector<int>{70, 71, 72, 73, 74, 75, 76, 77, 78, 80, 79, 81}));
  // These slots have no menu item, so the lookup gives null for them.
  for (uint32_t kind : {3u, 5u, 14u}) EXPECT_EQ(editor->GetPropertyMenuItem(kind), nullptr) << kind;
  EXPECT_EQ(editor->GetPropertyMenuItem(PT::NavigationMesh)->GetId(), 79);
}

TEST_F(ModelEditorTest, AnAddedPropertyReachesThePreviewAtOnceAndTheAssetOnlyOnSave) {
  EntityModelEditorFrame* editor = Open("Crate");
  ASSERT_NE(editor, nullptr);
  AssetEntityModel* copy = editor->GetTemporaryModelAsset();
  const AssetLocation crate = Named(*package, "Crate")->GetLocation();
  // Messages caused by opening the editor go out before the spy listens, so the single message
  // counted below belongs to the menu command.
  Pass();

  PostOfficeSpy spy({MessageType::AssetModified});
  // Id 72 is the point light's item. Crate has none, so the command adds one.
  SendMenu(*editor, 72);
  Pass();
  const auto modified = spy.Of<AssetMsg>(MessageType::AssetModified);
  // One change gives one message, and it names the working copy, not Crate.
  ASSERT_EQ(modified.size(), 1u);
  EXPECT_EQ(modified[0]->location, copy->GetLocation());
  EXPECT_EQ(editor->GetPropertyMenuItem(PT::PointLight)->GetItemLabelText(), "Remove PointLight Property");
  EXPECT_NE(ModelOf(copy)->GetProperty(PT::PointLight), nullptr);
  // The preview entity has a model of its own, so this shows that the change went beyond the
  // working copy.
  EXPECT_NE(editor->GetEntity()->GetModel()->GetProperty(PT::PointLight), nullptr);
  EXPECT_NE(editor->GetPropertyEditor()->GetGridManager()->GetPage(0u)->GetPropertyByName("[PointLight]Radius"),
            nullptr);
  // The asset in the package stays as it was until Save.
  EXPECT_EQ(ModelOf(At(crate))->GetProperty(PT::PointLight), nullptr);

  spy.Clear();
  SendMenu(*editor, EntityModelEditorFrame::kSaveId);
  Pass();
  AssetBase* saved = At(crate);
  ASSERT_NE(saved, nullptr);
  // The working copy is hidden and called "Temporary Asset"; Save must bring over its properties
  // but neither its name, its location nor its hidden flag.
  EXPECT_EQ(saved->name, "Crate");
  EXPECT_EQ(saved->GetLocation(), crate);
  EXPECT_FALSE(saved->hidden);
  EXPECT_NE(ModelOf(saved)->GetProperty(PT::PointLight), nullptr);
  ASSERT_EQ(spy.Of<AssetMsg>(MessageType::AssetModified).size(), 1u);
  EXPECT_EQ(spy.Of<AssetMsg>(MessageType::AssetModified)[0]->location, crate);

  // Closing after Save leaves the saved asset and takes only the working copy away.
  wxWeakRef<EntityModelEditorFrame> ref(editor);
  // Close only starts the frame's end, so the test runs passes until the weak reference is null.
  // `editor` must not be used after that.
  editor->Close(false);
  ASSERT_TRUE(PassUntilGone(ref));
  EXPECT_TRUE(Manager()->GetTemporaryPackage()->groups[AssetType::EntityModel].empty());
  ASSERT_TRUE(package->Save(kPackagePath));
  // A separate package object reads the file, so the checks see what is on disk and not what the
  // manager holds in memory.
  AssetPackage reread(7);
  ASSERT_TRUE(reread.Load(kPackagePath));
  AssetEntityModel* back = Named(reread, "Crate");
  ASSERT_NE(back, nullptr);
  EXPECT_NE(ModelOf(back)->GetProperty(PT::PointLight), nullptr);
  EXPECT_EQ(ModelOf(Named(reread, "Barrel"))->GetProperty(PT::PointLight), nullptr);
}

TEST_F(ModelEditorTest, AnEditedValueAndItsOverrideMaskSurviveSaveAndReload) {
  EntityModelEditorFrame* editor = Open("Crate");
  ASSERT_NE(editor, nullptr);
  // Page 0 holds the values and page 1 the override boxes, under the same property names.
  wxPropertyGridManager* grid = editor->GetPropertyEditor()->GetGridManager();
  // The mask the package stored is what the boxes show.
  EXPECT_TRUE(grid->GetPage(1u)->GetPropertyByName("[Transform]Rotation")->GetValue().GetBool());
  EXPECT_FALSE(grid->GetPage(1u)->GetPropertyByName("[Transform]Translation")->GetValue().GetBool());

  wxVariant moved;
  moved << Vec3F(1, 2, 3);
  // The value page is selected first, so that the row being changed belongs to the page the grid
  // shows.
  grid->SelectPage(0);
  // ChangePropertyValue acts like a user's edit and sends the grid's change event, which a plain
  // assignment of the value would not do.
  grid->GetGrid()->ChangePropertyValue(grid->GetPage(0u)->GetPropertyByName("[Transform]Translation"), moved);
  Pass();
  // Editing a value marks it as overridden: the stored 0b001 for the rotation gains 0b010 for the
  // translation.
  EXPECT_EQ(ModelOf(editor->GetTemporaryModelAsset())->GetProperty(PT::Transform)->overrideMask, 0b011u);
  SendMenu(*editor, EntityModelEditorFrame::kSaveId);
  Pass();

  ASSERT_TRUE(package->Save(kPackagePath));
  AssetPackage reread(7);
  ASSERT_TRUE(reread.Load(kPackagePath));
  auto* transform = static_cast<EntityModelTransformProperty*>(ModelOf(Named(reread, "Crate"))->GetProperty(PT::Transform));
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->translation, Vec3F(1, 2, 3));
  EXPECT_EQ(transform->overrideMask, 0b011u);
  auto* untouched =
      static_cast<EntityModelTransformProperty*>(ModelOf(Named(reread, "Barrel"))->GetProperty(PT::Transform));
  EXPECT_EQ(untouched->translation, Vec3F(0, 0, 0));
}

TEST_F(ModelEditorTest, AddingAndRemovingAKindLeavesTheModelAsItWas) {
  EntityModelEditorFrame* editor = Open("Barrel");
  ASSERT_NE(editor, nullptr);
  EntityModel* model = ModelOf(editor->GetTemporaryModelAsset());
  const std::vector<bool> before = Present(model);
  PostOfficeSpy spy({MessageType::AssetModified});
  // Each id works as a toggle. The first 76 adds physics and the second removes it; the first 71
  // removes the scene graph and the second adds it back. A pass after each command lets its
  // message out, which gives the four counted below.
  for (int id : {76, 76, 71, 71}) {
    SendMenu(*editor, id);
    Pass();
  }
  EXPECT_EQ(spy.Of<AssetMsg>(MessageType::AssetModified).size(), 4u);
  EXPECT_EQ(Present(model), before);
  EXPECT_EQ(editor->GetPropertyMenuItem(PT::Physics)->GetItemLabelText(), "Add Physics Property");
  // The scene graph came back without an asset, so the preview entity shows nothing.
  EXPECT_NE(model->GetProperty(PT::SceneGraph), nullptr);
  EXPECT_EQ(editor->GetEntity()->GetModel()->GetProperty(PT::Physics), nullptr);
}

TEST_F(ModelEditorTest, RemovingTheEditedAssetOrItsSceneGraphInTheListClosesTheEditor) {
  wxWeakRef<EntityModelEditorFrame> crate(Open("Crate"));
  wxWeakRef<EntityModelEditorFrame> barrel(Open("Barrel"));
  ASSERT_TRUE(crate && barrel);
  Pass();
  // RowOf looks for the entity-model type unless told otherwise, so this selects the model and not
  // the scene graph of the same name.
  SelectRow("Crate");
  List().ShowPopup(wxPoint(5, 5));
  ASSERT_NE(List().GetPopup(), nullptr);
  Click(*List().GetPopup(), AssetListView::kRemoveAsset);
  EXPECT_TRUE(PassUntilGone(crate));
  EXPECT_TRUE(barrel);
  // Crate's working copy went with its editor; the one left is Barrel's.
  EXPECT_EQ(Manager()->GetTemporaryPackage()->groups[AssetType::EntityModel].size(), 1u);

  // The barrel's scene graph goes: the editor showing a model made of it goes too.
  AssetBase* graph = nullptr;
  // The scene graph is found by the model's name, which it shares.
  for (AssetBase* asset : package->groups[AssetType::SceneGraph])
    if (asset->name == "Barrel") graph = asset;
  ASSERT_NE(graph, nullptr);
  package->RemoveAsset(graph->GetLocation());
  EXPECT_TRUE(PassUntilGone(barrel));
  // The Barrel model is still in its package; only its editor and the working copy are gone.
  EXPECT_TRUE(Manager()->GetTemporaryPackage()->groups[AssetType::EntityModel].empty());
}

TEST_F(ModelEditorTest, ASaveThatCannotLandIsReportedAndTouchesNoOtherAsset) {
  EntityModelEditorFrame* editor = Open("Crate");
  ASSERT_NE(editor, nullptr);
  AssetEntityModel* barrel = Named(*package, "Barrel");
  // Adds a point light to the working copy, so that a save landing on the wrong asset would leave
  // a trace that the last check can find.
  SendMenu(*editor, 72);
  // Gone from its package, before the removal has reached the editor.
  package->RemoveAsset(Named(*package, "Crate")->GetLocation());
  std::string shown;
  // The answer has to be arranged before the command, because the message box is modal and the
  // command does not return until it is closed.
  AnswerMessageBox(&shown);
  SendMenu(*editor, EntityModelEditorFrame::kSaveId);
  EXPECT_NE(shown.find("cannot be saved"), std::string::npos) << shown;
  EXPECT_NE(RenderTest::LogText().find("[EntityModelEditorFrame::OnSaveAsset]"), std::string::npos);
  ASSERT_EQ(package->groups[AssetType::EntityModel].size(), 1u);
  // With Crate gone, Barrel stands at index 0 of the group. A save that went by a position alone
  // could write over it.
  EXPECT_EQ(package->groups[AssetType::EntityModel][0], barrel);
  EXPECT_EQ(ModelOf(barrel)->GetProperty(PT::PointLight), nullptr);
}

TEST_F(ModelEditorTest, RemovingThePackageOfTheEditedAssetClosesTheEditor) {
  wxWeakRef<EntityModelEditorFrame> editor(Open("Crate"));
  ASSERT_TRUE(editor);
  Manager()->CreatePackage("Props");
  Pass();
  // Package 1 is the new "Props", which has nothing to do with the editor, so removing it must
  // leave the editor open. Package 0 holds Crate, and its removal closes it.
  Manager()->RemovePackage(1);
  Pass();
  EXPECT_TRUE(editor);
  Manager()->RemovePackage(0);
  EXPECT_TRUE(PassUntilGone(editor));
  EXPECT_TRUE(Manager()->GetTemporaryPackage()->groups[AssetType::EntityModel].empty());
}

TEST_F(ModelEditorTest, ClosingTheMainWindowTakesAnOpenEditorAndItsPreviewAlong) {
  // Opened with the list as its parent, as a double click does, so the editor belongs to the
  // window tree that the main frame takes down.
  ASSERT_TRUE(OpenAssetEditor(Named(*package, "Crate"), &List()));
  ASSERT_EQ(OpenEditors().size(), 1u);
  wxWeakRef<EntityModelEditorFrame> editor(OpenEditors()[0]);
  // The preview level's GUID is read while the editor still exists, to look for the level once the
  // editor is gone.
  const Guid preview = editor->GetLevelGuid();
  frame->Destroy();
  // The frame is on its way to destruction, so the fixture's pointer is cleared before anything
  // can use it again.
  frame = nullptr;
  EXPECT_TRUE(PassUntilGone(editor));
  EXPECT_EQ(levels->FindLevel(preview), nullptr);
  EXPECT_TRUE(Manager()->GetTemporaryPackage()->groups[AssetType::EntityModel].empty());
}

TEST_F(ModelEditorTest, QuitClosesTheEditorAndLosesUnsavedChanges) {
  wxWeakRef<EntityModelEditorFrame> editor(Open("Crate"));
  ASSERT_TRUE(editor);
  // Id 81 adds a particle property to the working copy. No save follows, so the asset in the
  // package must still be without one at the end.
  SendMenu(*editor, 81);
  SendMenu(*editor, EntityModelEditorFrame::kQuitId);
  EXPECT_TRUE(PassUntilGone(editor));
  EXPECT_EQ(ModelOf(Named(*package, "Crate"))->GetProperty(PT::Particle), nullptr);
}

}  // namespace
}  // namespace EditorTest
