// The scene-graph editor on a package read from disk: its pages, the edits they make
// on the working copy, Save back into the package, and what removal does to it.

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/propgrid/manager.h>

#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/assets/SceneGraphEditor.h"
#include "editor/properties/AssetProperty.h"
#include "engine/scene/AssetMsg.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

// SetUp saves a new package here before each test loads it back, so a test does not depend on what
// an earlier one left in the file. The path is relative and resolves against the working directory
// of the test process; two runs started from the same directory would share the file.
constexpr const char* kPackagePath = "../Data/Package/Models.apg";

// Gives each test a package that has been through a save and a load, holding the materials Steel
// and Wood and the scene graphs Crate and Empty. A test opens an editor with Open, changes rows
// through Choose or ChooseMaterial, and then compares three views of the result: the working copy
// (MeshesOf), the preview (PreviewOf) and the grid pages (Labels, Row). Posted messages are
// handled only when the test lets them run, so Pass or PumpUntil has to come before checks on
// anything that follows by message.
class SceneGraphEditorTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // A skip or a fatal assertion inside the base SetUp returns only from that function, so it has
    // to be asked for here before package and the manager are used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The package the editor works on is the one read back from disk.
    AssetMaterial* wood = AssetMaterial::CreateNew("Wood");
    package->AddAsset(AssetMaterial::CreateNew("Steel"));
    package->AddAsset(wood);
    package->AddAsset(MakeCrate(wood->GetMaterial()));
    // Added after Crate, so that after the reload Crate is GraphAt(0) and this one GraphAt(1). The
    // tests rely on those two indices.
    auto* empty = new AssetSceneGraph;  // no mesh objects at all
    empty->name = "Empty";
    empty->SetSceneGraph(RefPtr<TopSceneNode>(new TopSceneNode));
    package->AddAsset(empty);
    ASSERT_TRUE(package->Save(kPackagePath));
    // From here until package is reassigned below, it still holds the pointer to the removed
    // package, so nothing in between may go through it.
    Manager()->RemovePackage(0);
    Pass();  // the removal's messages, before the same Guids are loaded again
    ASSERT_NE(Manager()->LoadPackage(kPackagePath), nullptr);
    ASSERT_TRUE(Manager()->OnPostLoad());  // as a level's load does
    package = Manager()->m_AssetPackageCont[0];
    Pass();
    crate = GraphAt(0);
    // A fatal failure in SetUp keeps the test body from running, which is why the tests can use
    // crate without a null check of their own.
    ASSERT_NE(crate, nullptr);
  }

  // Also runs when SetUp was skipped or failed, so there may be no application object. Destroy on
  // a top level window may only queue its deletion; yielding lets that work run while the manager
  // and package behind the editors still exist, before the base class tears down.
  void TearDown() override {
    if (wxTheApp) {
      for (SceneGraphEditor* editor : OpenEditors()) editor->Destroy();
      wxTheApp->Yield(true);
    }
    EditorFixture::TearDown();
  }

  // "Lid" (sphere, Wood, a solid AABB) on the root; "Box" (sphere, Wood, no shape,
  // hidden) one node down.
  static AssetSceneGraph* MakeCrate(Material* wood) {
    // The graph is returned as a raw pointer and handed to the package by the caller. Lid is added
    // before the node that holds Box, and the tests count on that order: index 0 is Lid and index
    // 1 is Box in the lists from MeshesOf and PreviewOf.
    auto* graph = new AssetSceneGraph;
    graph->name = "Crate";
    RefPtr<TopSceneNode> root(new TopSceneNode);
    RefPtr<MeshObject> lid(new MeshObject(Mesh::CreateSphere(true, false, 8)));
    lid->name = "Lid";
    lid->materialInstance.AssignMaterial(wood);
    // The second argument is the trigger type; 0 is what the pages show as "No Trigger".
    lid->SetCollisionShape(PhysicsShape::Type::AABB, 0);
    root->AddChild(RefPtr<SceneObject>(lid.Get()));
    RefPtr<SceneNode> inside(new SceneNode);
    RefPtr<MeshObject> box(new MeshObject(Mesh::CreateSphere(true, false, 8)));
    box->name = "Box";
    // Hidden so that the tests can tell that the editor lists and edits mesh objects that are not
    // visible.
    box->flags |= SceneObject::Flag::Hidden;
    box->materialInstance.AssignMaterial(wood);
    inside->AddChild(RefPtr<SceneObject>(box.Get()));
    root->AddChild(RefPtr<SceneObject>(inside.Get()));
    root->Update();
    graph->SetSceneGraph(root);
    return graph;
  }

  AssetManager* Manager() const { return assets->GetManager(); }
  // Looks the asset up afresh on each call, because an index does not name the same object for
  // good: a save puts another object at the asset's place, and removing Crate moves Empty from
  // index 1 to 0. An index past the end gives null.
  AssetSceneGraph* GraphAt(size_t index) const {
    auto& group = package->groups[AssetType::SceneGraph];
    return index < group.size() ? static_cast<AssetSceneGraph*>(group[index]) : nullptr;
  }
  // Callers dereference the result at once, so the name must be that of a material still in a
  // package.
  AssetMaterial* MaterialNamed(const std::string& name) const {
    return static_cast<AssetMaterial*>(Manager()->FindAssetByName(AssetType::Material, name));
  }
  // The pointers are borrowed from the graph and are good only while it keeps those mesh objects.
  static std::vector<MeshObject*> MeshesOf(const AssetSceneGraph* graph) {
    std::vector<MeshObject*> list;
    CollectMeshObjects(graph->GetSceneGraph().Get(), list, true);
    return list;
  }
  // The mesh objects the preview entity shows.
  static std::vector<MeshObject*> PreviewOf(SceneGraphEditor* editor) {
    auto* shown = static_cast<EntityModelSceneGraphProperty*>(
        editor->GetEntity()->GetModel()->GetProperty(EntityModelProperty::Type::SceneGraph));
    std::vector<MeshObject*> list;
    // With no scene graph property on the model the list stays empty, so callers assert its size
    // before they index it.
    if (shown) CollectMeshObjects(shown->GetSceneNode().Get(), list, true);
    return list;
  }
  static std::vector<SceneGraphEditor*> OpenEditors() {
    std::vector<SceneGraphEditor*> editors;
    // A window on which Destroy was called can remain in wxTopLevelWindows until its deferred
    // deletion. Leaving such editors out makes them count as closed at once, and keeps TearDown
    // from destroying one twice.
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* editor = dynamic_cast<SceneGraphEditor*>(window); editor && !editor->IsBeingDeleted())
        editors.push_back(editor);
    return editors;
  }

  SceneGraphEditor* Open(AssetSceneGraph* graph) {
    SceneGraphEditor* editor = SceneGraphEditor::Create(graph, nullptr);
    // A function that returns a value cannot use ASSERT_NE, so a failure is recorded here and null
    // is returned; each caller has to assert the result itself.
    EXPECT_NE(editor, nullptr);
    if (editor) editor->Show(true);
    Pass();
    return editor;
  }

  static wxPGProperty* Row(wxPropertyGridManager* manager, const char* name) {
    // A child row is reached by a dotted name, such as "Box.Shape Type", since every mesh object
    // has children with the same labels. An unknown name gives null, which Choose and
    // ChooseMaterial turn into a failure.
    return manager->GetPage(0)->GetPropertyByName(name);
  }
  static std::vector<std::string> Labels(wxPropertyGridManager* manager) {
    std::vector<std::string> labels;
    // The iteration goes into child rows, so a parent comes out followed by its children. Lid with
    // a solid AABB gives three entries: "Lid=AABB; No Trigger", "Shape Type=AABB" and "Trigger
    // Type=No Trigger".
    for (wxPropertyGridIterator it = manager->GetPage(0)->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it)
      labels.push_back((*it)->GetLabel().utf8_string() + "=" + (*it)->GetValueAsString().utf8_string());
    return labels;
  }
  // A user's choice in a row, with the change event the grid raises for it.
  static void Choose(wxPropertyGridManager* manager, wxPGProperty* row, const wxVariant& value) {
    // The assertions leave only this helper, not the test that called it; the test goes on with
    // the old value in place and its later checks fail as well.
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(manager->GetGrid()->ChangePropertyValue(row, value));
  }
  // Picks a material for an asset row through its selection dialog.
  static void ChooseMaterial(wxPropertyGridManager* manager, wxPGProperty* row, const std::string& name) {
    ASSERT_NE(row, nullptr);
    // The choice has to be scheduled before the button is pressed: the dialog is modal, so the
    // press does not return until something inside its loop closes it. The name is captured by
    // value because the lambda runs later, from that loop.
    ScheduleInModalLoop([name] {
      AssetSelectDlg* dialog = FindModal<AssetSelectDlg>();
      ASSERT_NE(dialog, nullptr);
      AssetListCtrl& list = *dialog->GetAssetList();
      // FindItem gives -1 when no row has this label, hence the check for at least 0 before the
      // item is selected.
      const long item = list.FindItem(-1, wxString::FromUTF8(name));
      ASSERT_GE(item, 0) << name;
      list.SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      Click(*dialog, AssetSelectDlg::kSelectId);
    });
    PressRowButton(*manager->GetGrid(), row);
  }

  // Set again for each test. After a save the asset at this location is another object, so code
  // that follows a save must find it by an AssetLocation taken beforehand and not through this
  // pointer.
  AssetSceneGraph* crate = nullptr;
};

TEST_F(SceneGraphEditorTest, ADoubleClickOnASceneGraphRowOpensItsEditor) {
  OpenFrame();
  AssetListView& list = *frame->GetAssetManagerWindow()->GetAssetListView();
  const long row = list.FindItem(-1, "Crate");
  ASSERT_GE(row, 0);
  list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // The event goes straight to the list's handler, so the test needs no real pointer input. The
  // row is selected first, as the first click of a double click would do.
  wxMouseEvent click(wxEVT_LEFT_DCLICK);
  click.SetEventObject(&list);
  list.GetEventHandler()->ProcessEvent(click);
  Pass();

  ASSERT_EQ(OpenEditors().size(), 1u);
  SceneGraphEditor& editor = *OpenEditors()[0];
  EXPECT_TRUE(editor.IsShown());
  EXPECT_EQ(editor.GetTitle(), "SceneGraph Editor");
  wxMenuBar* bar = editor.GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMenuLabel(0), "&System");
  EXPECT_EQ(bar->GetLabel(SceneGraphEditor::kSaveAssetId), "Save Asset");
  EXPECT_EQ(bar->GetLabel(SceneGraphEditor::kQuitId), "Quit");

  // A hidden working copy in the Temporary package, not the asset itself.
  AssetSceneGraph* copy = editor.GetWorkingCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, crate);
  EXPECT_EQ(copy->name, "Temporary Asset");
  EXPECT_TRUE(copy->hidden);
  EXPECT_EQ(copy->GetLocation().package, AssetManager::kTemporaryPackage);

  // Every mesh object is listed, the hidden one too, with its material and shape.
  EXPECT_EQ(Labels(editor.GetMaterialSettingManager()), (std::vector<std::string>{"Lid=Wood", "Box=Wood"}));
  EXPECT_EQ(Labels(editor.GetCollisionSettingManager()),
            (std::vector<std::string>{"Lid=AABB; No Trigger", "Shape Type=AABB", "Trigger Type=No Trigger",
                                      "Box=No Collision; No Trigger", "Shape Type=No Collision",
                                      "Trigger Type=No Trigger"}));
  // Lid and Box differ in their shapes, and the default rows show those of Lid, the first mesh
  // object.
  EXPECT_EQ(Labels(editor.GetGeneralSettingManager()),
            (std::vector<std::string>{"Cull Mode=CW", "Default Material=Wood", "Default Physics=AABB; No Trigger",
                                      "Shape Type=AABB", "Trigger Type=No Trigger"}));
}

TEST_F(SceneGraphEditorTest, EditsStayOnTheWorkingCopyUntilSaveAndThenReachTheFile) {
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  wxPropertyGridManager* materials = editor->GetMaterialSettingManager();
  wxPropertyGridManager* collisions = editor->GetCollisionSettingManager();
  ChooseMaterial(materials, Row(materials, "Lid"), "Steel");
  // The shape has to be chosen before the trigger. Box starts without a shape, and a trigger
  // chosen for an object without one is not kept.
  Choose(collisions, Row(collisions, "Box.Shape Type"), long(PhysicsShape::Type::Sphere));
  Choose(collisions, Row(collisions, "Box.Trigger Type"), long(PhysicsShape::TriggerType::NonCollision));
  // Cull mode is one setting for the whole graph: both meshes go from 1, shown as "CW", to 2.
  Choose(editor->GetGeneralSettingManager(), Row(editor->GetGeneralSettingManager(), "Cull Mode"), 2L);

  const std::vector<MeshObject*> copy = MeshesOf(editor->GetWorkingCopy());
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0]->materialInstance.GetMaterial(), MaterialNamed("Steel")->GetMaterial());
  EXPECT_EQ(copy[0]->materialInstance.materialLocation, MaterialNamed("Steel")->GetLocation());
  ASSERT_NE(copy[1]->GetCollisionShape(), nullptr);
  EXPECT_EQ(copy[1]->GetCollisionShape()->m_Type, PhysicsShape::Type::Sphere);
  EXPECT_EQ(copy[1]->GetCollisionShape()->m_TriggerType, PhysicsShape::TriggerType::NonCollision);
  EXPECT_EQ(copy[1]->GetMesh()->vertexData.decl.cullMode, 2u);
  // The edited asset is untouched, its meshes included (the working copy shares them
  // until it changes one).
  const std::vector<MeshObject*> before = MeshesOf(crate);
  EXPECT_EQ(before[0]->materialInstance.GetMaterial(), MaterialNamed("Wood")->GetMaterial());
  EXPECT_EQ(before[1]->GetCollisionShape(), nullptr);
  EXPECT_EQ(before[0]->GetMesh()->vertexData.decl.cullMode, 1u);
  EXPECT_EQ(before[1]->GetMesh()->vertexData.decl.cullMode, 1u);
  // The preview follows the working copy.
  Pass();
  // Read after Pass, because the preview catches up with the working copy only once the posted
  // messages have been handled.
  const std::vector<MeshObject*> preview = PreviewOf(editor);
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(preview[0]->materialInstance.GetMaterial(), MaterialNamed("Steel")->GetMaterial());
  EXPECT_EQ(preview[0]->GetMesh()->vertexData.decl.cullMode, 2u);
  EXPECT_EQ(preview[1]->GetMesh()->vertexData.decl.cullMode, 2u);

  // Copied before the save, because the location is what stays the same while the object behind it
  // is exchanged.
  const AssetLocation edited = crate->GetLocation();
  SendMenu(*editor, SceneGraphEditor::kSaveAssetId);
  Pass();
  EXPECT_EQ(OpenEditors().size(), 1u) << "Save keeps the editor open";
  bool stale = false;
  AssetBase* saved = Manager()->FindAsset(edited, stale);
  ASSERT_NE(saved, nullptr);
  // The working copy is called "Temporary Asset", so this also checks that saving gives the asset
  // its own name back.
  EXPECT_EQ(saved->name, "Crate");
  EXPECT_EQ(saved->GetLocation(), edited);

  // The menu command is checked against the package in memory; this call writes the package to
  // disk. Reading it into a separate AssetPackage makes the checks below look at what the file
  // holds and not at the live objects.
  ASSERT_TRUE(package->Save(kPackagePath));
  AssetPackage reread(7);
  ASSERT_TRUE(reread.Load(kPackagePath));
  // Still two graphs with the edited one first: the save replaced Crate in its place and did not
  // append a second one.
  ASSERT_EQ(reread.groups[AssetType::SceneGraph].size(), 2u);
  const std::vector<MeshObject*> after =
      MeshesOf(static_cast<AssetSceneGraph*>(reread.groups[AssetType::SceneGraph][0]));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]->name, "Lid");
  // This package is loaded on its own, outside the manager, so materials are compared by the guid
  // stored with the mesh object and not by Material pointer as above.
  EXPECT_EQ(after[0]->materialInstance.materialLocation.guid, MaterialNamed("Steel")->GetLocation().guid);
  ASSERT_NE(after[0]->GetCollisionShape(), nullptr);
  EXPECT_EQ(after[0]->GetCollisionShape()->m_Type, PhysicsShape::Type::AABB);
  EXPECT_EQ(after[1]->materialInstance.materialLocation.guid, MaterialNamed("Wood")->GetLocation().guid);
  ASSERT_NE(after[1]->GetCollisionShape(), nullptr);
  EXPECT_EQ(after[1]->GetCollisionShape()->m_Type, PhysicsShape::Type::Sphere);
  EXPECT_EQ(after[1]->GetCollisionShape()->m_TriggerType, PhysicsShape::TriggerType::NonCollision);
  EXPECT_EQ(after[0]->GetMesh()->vertexData.decl.cullMode, 2u);
  EXPECT_EQ(after[1]->GetMesh()->vertexData.decl.cullMode, 2u);
}

TEST_F(SceneGraphEditorTest, DefaultMaterialChangesEveryMeshObjectWithOneMessageEach) {
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  // Created after Open, so that messages posted while the editor was being set up are not counted.
  PostSpy spy({MessageType::AssetModified});
  wxPropertyGridManager* general = editor->GetGeneralSettingManager();
  ChooseMaterial(general, Row(general, "Default Material"), "Steel");
  Pass();

  for (MeshObject* object : MeshesOf(editor->GetWorkingCopy()))
    EXPECT_EQ(object->materialInstance.GetMaterial(), MaterialNamed("Steel")->GetMaterial()) << object->name;
  const auto modified = spy.Of<AssetMsg>(MessageType::AssetModified);
  // Two mesh objects, so two messages, and both name the working copy: the edited asset itself is
  // not reported as modified.
  ASSERT_EQ(modified.size(), 2u);
  for (const AssetMsg* message : modified) EXPECT_EQ(message->location, editor->GetWorkingCopy()->GetLocation());
  // The material page was refilled with the new values.
  EXPECT_EQ(Labels(editor->GetMaterialSettingManager()), (std::vector<std::string>{"Lid=Steel", "Box=Steel"}));
}

TEST_F(SceneGraphEditorTest, ShapeAndTriggerChoicesMakeOrRemoveShapes) {
  // The start of the row name also picks the page: "Default..." rows are on the general page, the
  // others on the collision page. The choice is the numeric value of the shape or trigger type.
  struct Case {
    const char* row;
    long choice;
    int32_t lidKind, lidTrigger;  // 0, 0: no shape
    int32_t boxKind, boxTrigger;
  };
  // Lid starts as a solid AABB, Box without a shape.
  const Case cases[] = {
      {"Default Physics.Shape Type", 7, 7, 0, 7, 0},       // Cone on both, each keeping its trigger
      {"Default Physics.Shape Type", 1, 0, 0, 0, 0},       // "Rectangle" removes every shape
      {"Default Physics.Shape Type", 2, 0, 0, 0, 0},       // and so does "Circle"
      {"Default Physics.Trigger Type", 1, 3, 1, 0, 0},     // a trigger without a shape stays without one
      {"Lid.Shape Type", 8, 8, 0, 0, 0},                   // Convex on one mesh object only
      {"Box.Trigger Type", 2, 3, 0, 0, 0},                 // no shape to carry the trigger
      {"Box.Shape Type", 4, 3, 0, 4, 0},
  };
  // Each case opens a new editor on the same unsaved crate, so each starts from Lid {3, 0} and Box
  // {0, 0}. For example, trigger 1 on the default row gives Lid {3, 1}, while Box stays {0, 0}
  // because it has no shape to put the trigger on.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.choice));
    SceneGraphEditor* editor = Open(crate);
    ASSERT_NE(editor, nullptr);
    const bool general = std::string(c.row).starts_with("Default");
    wxPropertyGridManager* manager =
        general ? editor->GetGeneralSettingManager() : editor->GetCollisionSettingManager();
    Choose(manager, Row(manager, c.row), c.choice);
    const std::vector<MeshObject*> objects = MeshesOf(editor->GetWorkingCopy());
    // A missing shape reads as 0 in both lambdas, so the table can state "no shape" as plain
    // numbers and no null pointer is followed.
    auto kind = [](MeshObject* o) { return o->GetCollisionShape() ? o->GetCollisionShape()->m_Type : 0; };
    auto trigger = [](MeshObject* o) { return o->GetCollisionShape() ? o->GetCollisionShape()->m_TriggerType : 0; };
    EXPECT_EQ(kind(objects[0]), c.lidKind);
    EXPECT_EQ(trigger(objects[0]), c.lidTrigger);
    EXPECT_EQ(kind(objects[1]), c.boxKind);
    EXPECT_EQ(trigger(objects[1]), c.boxTrigger);
    if (general) {
      // The collision page shows what the shapes now are.
      wxPropertyGridManager* collisions = editor->GetCollisionSettingManager();
      // The row shows the resulting shape and not the number that was chosen: after choice 1 or 2
      // both objects have lost their shape and their rows read 0.
      EXPECT_EQ(Row(collisions, "Lid.Shape Type")->GetValue().GetLong(), c.lidKind);
      EXPECT_EQ(Row(collisions, "Box.Shape Type")->GetValue().GetLong(), c.boxKind);
    }
    // Closed without saving, so crate keeps its original shapes for the next case.
    editor->Destroy();
    Pass();
  }
}

TEST_F(SceneGraphEditorTest, ARefilledPageDropsItsOldRows) {
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  wxPropertyGridManager* collisions = editor->GetCollisionSettingManager();
  wxPropertyGridManager* general = editor->GetGeneralSettingManager();
  // Each choice refills the collision page. (No event can name a row the refill
  // deleted: wx copies a property's name as soon as an event is given it.)
  Choose(general, Row(general, "Default Physics.Shape Type"), long(PhysicsShape::Type::Cylinder));
  Choose(general, Row(general, "Default Physics.Trigger Type"), long(PhysicsShape::TriggerType::Collision));
  // Follows the shape pointers without a null check, which holds only because the default shape
  // choice above has given both objects a shape.
  auto shapes = [&] {
    std::vector<std::pair<int32_t, int32_t>> kinds;
    for (MeshObject* object : MeshesOf(editor->GetWorkingCopy()))
      kinds.emplace_back(object->GetCollisionShape()->m_Type, object->GetCollisionShape()->m_TriggerType);
    return kinds;
  };
  // Cylinder is 6 and the Collision trigger 1. The first choice makes both objects {6, 0}, and the
  // second changes only the trigger, giving {6, 1}.
  const std::vector<std::pair<int32_t, int32_t>> both = {{6, 1}, {6, 1}};
  ASSERT_EQ(shapes(), both);

  // Each new row edits its own mesh object, keeping that object's trigger.
  Choose(collisions, Row(collisions, "Box.Shape Type"), long(PhysicsShape::Type::OBB));
  EXPECT_EQ(shapes(), (std::vector<std::pair<int32_t, int32_t>>{{6, 1}, {4, 1}}));
  Choose(collisions, Row(collisions, "Lid.Trigger Type"), long(PhysicsShape::TriggerType::NonCollision));
  EXPECT_EQ(shapes(), (std::vector<std::pair<int32_t, int32_t>>{{6, 2}, {4, 1}}));
}

// A change on the general page refills the collision page while one of its rows is
// being edited there: the editor goes with the row, and the new row edits its object.
TEST_F(SceneGraphEditorTest, ARefillTakesTheEditorOfTheRowBeingEdited) {
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  wxPropertyGridManager* collisions = editor->GetCollisionSettingManager();
  wxPropertyGridManager* general = editor->GetGeneralSettingManager();
  ASSERT_TRUE(collisions->GetGrid()->SelectProperty(Row(collisions, "Lid.Shape Type"), true));
  Pass();
  // Makes sure that an editor control is really open; without one the refill below would have
  // nothing to take away and the test would prove nothing.
  ASSERT_NE(collisions->GetGrid()->GetEditorControl(), nullptr);
  Choose(general, Row(general, "Default Physics.Shape Type"), long(PhysicsShape::Type::Cylinder));
  Pass();
  EXPECT_EQ(collisions->GetGrid()->GetSelection(), nullptr);
  // The row is looked up by name again, since the refill has deleted the one selected earlier and
  // a kept pointer to it would dangle.
  Choose(collisions, Row(collisions, "Lid.Shape Type"), long(PhysicsShape::Type::OBB));
  Pass();
  EXPECT_EQ(MeshesOf(editor->GetWorkingCopy())[0]->GetCollisionShape()->m_Type, int32_t(PhysicsShape::Type::OBB));
}

TEST_F(SceneGraphEditorTest, RemovingTheEditedAssetClosesTheEditorAndOtherRemovalsDoNot) {
  OpenFrame();
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  AssetListView& list = *frame->GetAssetManagerWindow()->GetAssetListView();
  // Removes an asset the way a user does, by selecting its row, opening the popup and clicking its
  // remove button. The popup is opened after the selection because the command applies to the
  // selected row.
  auto removeRow = [&](const char* name) {
    const long row = list.FindItem(-1, name);
    ASSERT_GE(row, 0) << name;
    list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list.ShowPopup(wxPoint(5, 5));
    ASSERT_NE(list.GetPopup(), nullptr);
    Click(*list.GetPopup(), AssetListView::kRemoveAsset);
    Pass();
    Pass();
  };

  // The material the crate uses goes: the editor stays, its preview drops the material.
  removeRow("Wood");
  ASSERT_EQ(OpenEditors().size(), 1u);
  removeRow("Crate");
  // Closing is deferred, so the test pumps until the editor is gone. The editor pointer must not
  // be used after this.
  EXPECT_TRUE(PumpUntil([&] { return OpenEditors().empty(); }));
  // Its working copy and preview model went with it.
  EXPECT_TRUE(PumpUntil([&] {
    AssetPackage* temporary = Manager()->GetTemporaryPackage();
    return temporary->groups[AssetType::SceneGraph].empty() && temporary->groups[AssetType::EntityModel].empty();
  }));
}

TEST_F(SceneGraphEditorTest, ASaveThatCannotReachTheEditedAssetIsReported) {
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  // Fetched while Empty is still at index 1; the removal below moves it to index 0.
  AssetSceneGraph* other = GraphAt(1);
  // Gone from its package, before the removal message has reached the editor.
  package->RemoveAsset(crate->GetLocation());
  std::string shown;
  // Set up before the command, because the message box is modal and would otherwise hold up the
  // test. If no box appears, shown stays empty and the search for its text fails.
  AnswerMessageBox(&shown);
  SendMenu(*editor, SceneGraphEditor::kSaveAssetId);
  EXPECT_NE(shown.find("cannot be saved"), std::string::npos) << shown;
  EXPECT_NE(RenderTest::LogText().find("[ERROR]"), std::string::npos);
  EXPECT_NE(RenderTest::LogText().find("[SceneGraphEditor::OnSaveAsset]"), std::string::npos);
  // Nothing took the working copy's place.
  ASSERT_EQ(package->groups[AssetType::SceneGraph].size(), 1u);
  EXPECT_EQ(GraphAt(0), other);
  // Now the removal message arrives, and the editor closes just as it does after an ordinary
  // removal.
  Pass();
  EXPECT_TRUE(PumpUntil([&] { return OpenEditors().empty(); }));
}

TEST_F(SceneGraphEditorTest, AnEmptySceneGraphGivesEmptyPagesAndStillSaves) {
  AssetSceneGraph* empty = GraphAt(1);
  ASSERT_NE(empty, nullptr);
  SceneGraphEditor* editor = Open(empty);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(Labels(editor->GetMaterialSettingManager()).empty());
  EXPECT_TRUE(Labels(editor->GetCollisionSettingManager()).empty());
  // The general page is empty too, as there is no mesh object from which its default values could
  // be taken.
  EXPECT_TRUE(Labels(editor->GetGeneralSettingManager()).empty());
  const AssetLocation location = empty->GetLocation();
  EXPECT_TRUE(editor->SaveAsset());
  bool stale = false;
  AssetBase* saved = Manager()->FindAsset(location, stale);
  ASSERT_NE(saved, nullptr);
  // Another object now stands at the same location. Only the addresses are compared; empty is not
  // dereferenced after the save, since its asset has been replaced.
  EXPECT_NE(saved, empty);
}

TEST_F(SceneGraphEditorTest, QuitClosesWithoutSavingAndTakesTheWorkingCopies) {
  SceneGraphEditor* editor = Open(crate);
  ASSERT_NE(editor, nullptr);
  // 0 differs from the 1 that the crate's meshes start with, so if quitting did save, the last
  // check of this test would show it.
  Choose(editor->GetGeneralSettingManager(), Row(editor->GetGeneralSettingManager(), "Cull Mode"), 0L);
  Pass();
  const std::vector<MeshObject*> preview = PreviewOf(editor);
  ASSERT_EQ(preview.size(), 2u);
  for (MeshObject* object : preview) EXPECT_EQ(object->GetMesh()->vertexData.decl.cullMode, 0u);
  // Watches from just before Quit, so the count below covers only what closing the editor removes.
  PostSpy spy({MessageType::AssetRemoved});
  SendMenu(*editor, SceneGraphEditor::kQuitId);
  EXPECT_TRUE(PumpUntil([&] { return OpenEditors().empty(); }));
  Pass();
  AssetPackage* temporary = Manager()->GetTemporaryPackage();
  EXPECT_TRUE(temporary->groups[AssetType::SceneGraph].empty());
  EXPECT_TRUE(temporary->groups[AssetType::EntityModel].empty());
  // One removal for the working copy of the scene graph and one for the preview's entity model.
  EXPECT_EQ(spy.Count(MessageType::AssetRemoved), 2);
  EXPECT_EQ(GraphAt(0), crate);
  for (MeshObject* object : MeshesOf(crate)) EXPECT_EQ(object->GetMesh()->vertexData.decl.cullMode, 1u);
}

}  // namespace
}  // namespace EditorTest
