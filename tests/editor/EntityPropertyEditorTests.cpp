/*
 * Checks how the entity property pane follows the selection and writes edits back. Tests post
 * entity messages and dispatch them, then read the pane's label and rows; edits go through the
 * grid as a user's would, and the result is read from the entity's model. Page 0 of the grid holds
 * the values and page 1, under the same row names, the boxes that show which values the entity
 * overrides. Posted messages wait until Dispatch(), so a check on their effect has to come after
 * it.
 */
#include <wx/app.h>
#include <wx/propgrid/advprops.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/properties/EntityPropertyEditor.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/EntityProperties.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

// Puts the pane into the host window and makes two entities from one model, so a test can see
// whether a change to the first leaks into the second or into the shared asset.
class EntityPropertyEditorTest : public PaneFixture {
 protected:
  void SetUp() override {
    PaneFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    editor = new EntityPropertyEditor(host);
    // Subscribed before anything is posted, as the pane learns of selections through messages
    // alone in these tests.
    editor->SubscribeMessages();
    editor->Init();
    host->SetSizer(new wxBoxSizer(wxVERTICAL));
    host->GetSizer()->Add(editor, 1, wxEXPAND);
    host->Layout();
    lamp = AddModel("Lamp");
    auto* model = static_cast<EntityModel*>(lamp->GetEntityModel());
    // The light and camera are added to the asset's model before the entities are made from it, so
    // both entities have them.
    model->SetProperty(EntityModelPointLightProperty::Create(nullptr));
    model->SetProperty(EntityModelCameraProperty::Create(nullptr));
    entity = AddEntity(lamp, "lamp_0");
    other = AddEntity(lamp, "lamp_1");
    // Delivers what the setup posted, so a test's spy starts with an empty queue.
    Dispatch();
  }

  // A null entity sends an empty guid, meaning nothing is selected. The level guid is a parameter
  // so that a test can claim the entity belongs to another level.
  void Select(Entity* e, const Guid& levelGuid) {
    post->Post(EntityMsg::Create(MessageType::EntitySelected, e ? e->GetGuid() : Guid{}, levelGuid));
    Dispatch();
  }
  void Select(Entity* e) { Select(e, level->GetGuid()); }

  // Null when the page has no such row. Names are the category in brackets followed by the value's
  // name, as in "[Camera]Control Type".
  wxPGProperty* Row(const char* name, int page = 0) {
    return editor->GetGridManager()->GetPage(unsigned(page))->GetPropertyByName(name);
  }
  std::string Label() { return editor->GetNameLabel()->GetLabel().utf8_string(); }
  // As the grid does when the user commits an edit.
  void Edit(wxPGProperty* row, const wxVariant& value) {
    ASSERT_NE(row, nullptr);
    // The grid works on the page that is selected, so the page of values is brought up first in
    // case a test left the other one showing.
    editor->GetGridManager()->SelectPage(0);
    editor->GetGridManager()->GetGrid()->ChangePropertyValue(row, value);
    wxTheApp->Yield(true);
  }
  // Returns the base type; callers cast to the class that belongs to the kind they asked for. Kind
  // 0 is the transform.
  EntityModelProperty* PropertyOf(Entity* e, uint32_t kind) { return e->GetModel()->GetProperty(kind); }

  EntityPropertyEditor* editor = nullptr;
  AssetEntityModel* lamp = nullptr;
  Entity* entity = nullptr;
  Entity* other = nullptr;
};

TEST_F(EntityPropertyEditorTest, ASelectedEntityShowsEveryValueAndItsOverrideBox) {
  EXPECT_EQ(Label(), "Entity Name : ");
  // Bit n of the mask stands for value n of the property. 0b10 sets bit 1, the diffuse colour, so
  // its box is ticked below and the one for Dimmer is not.
  PropertyOf(entity, EntityModelProperty::Type::PointLight)->overrideMask = 0b10;
  Select(entity);
  EXPECT_EQ(Label(), "Entity Name : lamp_0");
  EXPECT_EQ(editor->GetModel(), entity->GetModel());
  for (const char* category : {"[Transform]", "[PointLight]", "[Camera]"}) {
    EXPECT_NE(Row(category, 0), nullptr) << category;
    EXPECT_NE(Row(category, 1), nullptr) << category;
  }
  wxPGProperty* translation = Row("[Transform]Translation");
  ASSERT_NE(translation, nullptr);
  EXPECT_NE(dynamic_cast<Vec3FProperty*>(translation), nullptr);
  EXPECT_NE(dynamic_cast<wxColourProperty*>(Row("[PointLight]Diffuse Color")), nullptr);
  EXPECT_EQ(Row("[PointLight]Dimmer", 1)->GetValue().GetBool(), false);
  EXPECT_EQ(Row("[PointLight]Diffuse Color", 1)->GetValue().GetBool(), true);
  // Transform 3 + light 5 + camera 4 values, each with a row and a box.
  EXPECT_EQ(editor->GetRowMap().size(), 12u);

  auto* camera = static_cast<EntityModelCameraProperty*>(PropertyOf(entity, EntityModelProperty::Type::Camera));
  // Written straight into the property, which tells the pane nothing, hence the explicit
  // RebuildGrid(). The stored 1 is then shown by its name.
  camera->controlType = 1;
  editor->RebuildGrid();
  EXPECT_EQ(Row("[Camera]Control Type")->GetValueAsString(), "Orbit");
}

TEST_F(EntityPropertyEditorTest, AnEditChangesTheEntityMarksItsOwnAndAsksForARepaint) {
  Select(entity);
  PostOfficeSpy spy({MessageType::SceneUpdateNotify});
  wxVariant moved;
  moved << Vec3F(4, 5, 6);
  Edit(Row("[Transform]Translation"), moved);
  auto* transform = static_cast<EntityModelTransformProperty*>(PropertyOf(entity, EntityModelProperty::Type::Transform));
  EXPECT_EQ(transform->translation, Vec3F(4, 5, 6));
  // Translation is value 1 of the transform, so the edit sets bit 1. Its box on the other page
  // must be ticked without a new selection.
  EXPECT_EQ(transform->overrideMask, 0b10u);
  EXPECT_TRUE(Row("[Transform]Translation", 1)->GetValue().GetBool());
  Dispatch();
  // Comparing the whole list also proves that one edit asks for one repaint.
  ASSERT_EQ(spy.Types(), std::vector<int32_t>{MessageType::SceneUpdateNotify});
  EXPECT_EQ(spy.Of<SceneUpdateNotify>(MessageType::SceneUpdateNotify)[0]->guid, level->GetGuid());

  Edit(Row("[PointLight]Radius"), wxVariant(12.5));
  wxVariant colour;
  colour << wxColour(200, 100, 50);
  Edit(Row("[PointLight]Diffuse Color"), colour);
  auto* light = static_cast<EntityModelPointLightProperty*>(PropertyOf(entity, EntityModelProperty::Type::PointLight));
  float radius = 0;
  // Radius is value 3 of the light. The grid hands over a double and the property stores a float.
  ASSERT_TRUE(light->GetValueFloat(3, &radius));
  EXPECT_FLOAT_EQ(radius, 12.5f);
  Color3 diffuse{};
  ASSERT_TRUE(light->GetValueColor(1, &diffuse));
  // Color3 holds blue first, so the wxColour 200,100,50 arrives as 50,100,200.
  EXPECT_EQ(diffuse, (Color3{50, 100, 200}));
  // Bits 3 (radius) and 1 (diffuse colour): 8 + 2 = 0b1010. The second edit must add its bit and
  // keep the first.
  EXPECT_EQ(light->overrideMask, 0b1010u);
  // The other entity and the model asset keep their values.
  auto* model = static_cast<EntityModel*>(lamp->GetEntityModel());
  EXPECT_EQ(static_cast<EntityModelTransformProperty*>(model->GetProperty(0))->translation, Vec3F(0, 0, 0));
  EXPECT_EQ(static_cast<EntityModelTransformProperty*>(PropertyOf(other, 0))->translation, Vec3F(0, 0, 0));

  // The saved level holds the entity's own values.
  ASSERT_TRUE(AssetManagerWindow::SaveAllPackages(host));
  ASSERT_TRUE(level->Save("../Data/Level/Edited.lvl"));
  // Read back under a new guid, so this is a second level next to the edited one and its values
  // come from the file.
  Level* reread = levels->CreateLevel(NewGuid(), "../Data/Level/Edited.lvl", true);
  ASSERT_NE(reread, nullptr);
  auto* entities = dynamic_cast<EntityManager*>(reread->GetComponent(LevelComponent::Type::EntityManager));
  Entity* saved = entities->FindEntityByName("lamp_0");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(static_cast<EntityModelTransformProperty*>(PropertyOf(saved, 0))->translation, Vec3F(4, 5, 6));
  Color3 savedDiffuse{};
  ASSERT_TRUE(PropertyOf(saved, EntityModelProperty::Type::PointLight)->GetValueColor(1, &savedDiffuse));
  EXPECT_EQ(savedDiffuse, (Color3{50, 100, 200}));
  // The mask has to be saved along with the values, or the reread entity would no longer know
  // which values are its own.
  EXPECT_EQ(PropertyOf(saved, EntityModelProperty::Type::PointLight)->overrideMask, 0b1010u);
}

TEST_F(EntityPropertyEditorTest, TickingAnOverrideBoxByHandChangesNothing) {
  Select(entity);
  PostOfficeSpy spy({MessageType::SceneUpdateNotify});
  editor->GetGridManager()->SelectPage(1);
  // Edit() would switch to page 0, so the box is changed through the grid directly. The boxes
  // report the mask and don't set it.
  editor->GetGridManager()->GetGrid()->ChangePropertyValue(Row("[Transform]Scale", 1), wxVariant(true));
  // Delivers anything that was posted, without which the empty spy below would prove nothing.
  Dispatch();
  EXPECT_EQ(PropertyOf(entity, 0)->overrideMask, 0u);
  EXPECT_TRUE(spy.Types().empty());
}

TEST_F(EntityPropertyEditorTest, ChoosingAnEnumerationNameWritesItsIndex) {
  auto* camera = static_cast<EntityModelCameraProperty*>(PropertyOf(entity, EntityModelProperty::Type::Camera));
  // Starts at 1, so that writing 0 is a real change and not the value the property already had.
  camera->controlType = 1;
  Select(entity);
  Edit(Row("[Camera]Control Type"), wxVariant(0L));
  EXPECT_EQ(camera->controlType, 0u);
}

// Between the entity's removal and its message the page still shows it: an edit then
// reaches nothing, and the message clears the page.
TEST_F(EntityPropertyEditorTest, AnEditBetweenTheRemovalAndItsMessageIsDropped) {
  Select(entity);
  auto* transform = static_cast<EntityModelTransformProperty*>(PropertyOf(entity, EntityModelProperty::Type::Transform));
  // Marking alone doesn't take the entity out; Update() does that. The removal message stays
  // queued until Dispatch(), and the edit falls in between. The test reads transform afterwards,
  // so it relies on the entity outliving Update().
  entity->SetPendingDeletion();
  Entities()->Update();
  wxVariant moved;
  moved << Vec3F(4, 5, 6);
  Edit(Row("[Transform]Translation"), moved);
  EXPECT_EQ(transform->translation, Vec3F(0, 0, 0)) << "the leaving entity is not changed";
  EXPECT_EQ(transform->overrideMask, 0u);
  Dispatch();
  EXPECT_EQ(Label(), "Not Selected");
}

TEST_F(EntityPropertyEditorTest, TheShownEntityFollowsSelectionRemovalAndLevelMessages) {
  Select(entity);
  // The entity is a real one, but the level guid doesn't match, so the pane must ignore the
  // message.
  Select(other, NewGuid());  // another level's entity
  EXPECT_EQ(Label(), "Entity Name : lamp_0");
  Select(other);
  EXPECT_EQ(Label(), "Entity Name : lamp_1");
  // A deselection leaves the entity on show; just a new selection, an empty one or a removal
  // changes the page.
  post->Post(EntityMsg::Create(MessageType::EntityDeselected, other->GetGuid(), level->GetGuid()));
  Dispatch();
  EXPECT_EQ(Label(), "Entity Name : lamp_1");

  // Moving the shown entity rereads its rows; moving another does not.
  auto* transform = static_cast<EntityModelTransformProperty*>(PropertyOf(other, 0));
  // Changes the model behind the pane's back, so the row is out of date until something makes the
  // pane read it again.
  transform->translation = Vec3F(7, 8, 9);
  post->Post(EntityMsg::Create(MessageType::EntityTransformChanged, entity->GetGuid(), level->GetGuid()));
  Dispatch();
  EXPECT_EQ(Vec3FRefFromVariant(Row("[Transform]Translation")->GetValue()), Vec3F(0, 0, 0));
  post->Post(EntityMsg::Create(MessageType::EntityTransformChanged, other->GetGuid(), level->GetGuid()));
  Dispatch();
  EXPECT_EQ(Vec3FRefFromVariant(Row("[Transform]Translation")->GetValue()), Vec3F(7, 8, 9));

  // The message is posted by hand and the entity itself stays in the level, which is why it can be
  // selected again further down.
  post->Post(EntityMsg::Create(MessageType::EntityRemoved, entity->GetGuid(), level->GetGuid()));
  Dispatch();
  EXPECT_EQ(Label(), "Entity Name : lamp_1");
  post->Post(EntityMsg::Create(MessageType::EntityRemoved, other->GetGuid(), level->GetGuid()));
  Dispatch();
  EXPECT_EQ(Label(), "Not Selected");
  // With the entity gone the pane must hold neither its model nor rows that lead to it.
  EXPECT_EQ(editor->GetModel(), nullptr);
  EXPECT_TRUE(editor->GetRowMap().empty());

  Select(entity);
  Select(nullptr);
  EXPECT_EQ(Label(), "Not Selected");
}

TEST_F(EntityPropertyEditorTest, ALongNameIsShownWhole) {
  // 3000 letters and one character of two UTF-8 bytes make 3002 bytes. The name must come back
  // without being cut and with the last character intact.
  entity->SetName(std::string(3000, 'x') + "\xC3\xA4");
  Select(entity);
  EXPECT_EQ(Label(), "Entity Name : " + entity->GetName());
}

}  // namespace
}  // namespace EditorTest
