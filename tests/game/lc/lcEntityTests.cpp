/*
 * Checks the entity library of the scripts: finding, creating and removing entities, posting
 * notices, changing scene graphs, reading and writing property values by name, and keeping script
 * data. SetUp makes entities that each lack something different, and the tests run Lua chunks on
 * them and compare the results as text. Where a result alone would not show the effect, they read
 * the properties, scene nodes, posted messages or error log. Removal and notices travel as
 * messages, so those tests call Deliver before they look. Cases in one list build on each other,
 * so their order matters.
 */
#include <gtest/gtest.h>

#include "engine/scene/MeshObject.h"
#include "game/ScriptProperty.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

// A property of every value type the property-value functions reach, with two values
// of one name.
class NotesProperty : public EntityModelProperty {
 public:
  // NotesOf finds the property by this type and casts it without a check, so a model that holds a
  // NotesProperty must not hold another property of type Particle.
  Type::Enum GetType() const override { return Type::Particle; }
  // The name scripts pass as the first argument, as in get_property_value_string('Notes', 'Label',
  // marker).
  std::string GetTypeName() const override { return "Notes"; }
  // Must agree with the lengths of kTypes and kNames and with the indexes the accessors below test
  // for.
  int GetPropertyCount() const override { return 8; }
  // The index is not checked here, unlike in GetPropertyName, so callers must stay within 0 to 7.
  ValueType::Enum GetPropertyType(int i) const override {
    static const ValueType::Enum kTypes[] = {ValueType::String, ValueType::UInt,  ValueType::Vec2I,
                                             ValueType::Color,  ValueType::Bool,  ValueType::Float,
                                             ValueType::Float,  ValueType::Vec3F};
    return kTypes[i];
  }
  std::string GetPropertyName(int i) const override {
    // In the order of kTypes. Weight stands at both 5 and 6, which lets a test see whether a call
    // by name reaches one value or both.
    static const char* const kNames[] = {"Label", "Count", "Size", "Tint", "Visible", "Weight", "Weight", "Offset"};
    return i >= 0 && i < 8 ? kNames[i] : "Invalid";
  }
  // The level and entity are set here because CopyTo carries over only the values. The caller
  // receives a plain new object.
  EntityModelProperty* Clone(Level* l, Entity* e) const override {
    auto* copy = new NotesProperty;
    copy->level = l;
    copy->entity = e;
    CopyTo(copy);
    return copy;
  }
  // The destination must really be a NotesProperty; the cast does not check it. A new field has to
  // be added here too, or clones would start with its default.
  void CopyTo(EntityModelProperty* destination) const override {
    auto* d = static_cast<NotesProperty*>(destination);
    d->label = label;
    d->count = count;
    d->size = size;
    d->tint = tint;
    d->visible = visible;
    d->weights[0] = weights[0];
    d->weights[1] = weights[1];
    d->offset = offset;
  }
  // The comma expression makes the result true whatever was assigned. For any other index the &&
  // stops first, so the output stays untouched and the call reports false. The accessors below
  // work the same way.
  bool GetValueString(int i, std::string* v) const override { return i == 0 && (*v = label, true); }
  bool SetValueString(int i, const std::string* v) override { return i == 0 && (label = *v, true); }
  bool GetValueUInt(int i, uint32_t* v) const override { return i == 1 && (*v = count, true); }
  bool SetValueUInt(int i, const uint32_t* v) override { return i == 1 && (count = *v, true); }
  bool GetValueVec2I(int i, Vec2I* v) const override { return i == 2 && (*v = size, true); }
  bool SetValueVec2I(int i, const Vec2I* v) override { return i == 2 && (size = *v, true); }
  bool GetValueColor(int i, Color3* v) const override { return i == 3 && (*v = tint, true); }
  bool SetValueColor(int i, const Color3* v) override { return i == 3 && (tint = *v, true); }
  // There is no matching getter, so the test reads the visible field itself.
  bool SetValueBool(int i, const bool* v) override { return i == 4 && (visible = *v, true); }
  bool GetValueFloat(int i, float* v) const override {
    // Indexes 5 and 6 map to weights[0] and weights[1]; anything else is refused, which also keeps
    // the array access in bounds.
    if (i != 5 && i != 6) return false;
    *v = weights[i - 5];
    return true;
  }
  bool SetValueFloat(int i, const float* v) override {
    if (i != 5 && i != 6) return false;
    weights[i - 5] = *v;
    return true;
  }
  bool GetValueVec3F(int i, Vec3F* v) const override { return i == 7 && (*v = offset, true); }
  bool SetValueVec3F(int i, const Vec3F* v) override { return i == 7 && (offset = *v, true); }

  std::string label = "plain";
  uint32_t count = 3;
  Vec2I size{4, 5};
  Color3 tint{10, 20, 30};  // blue, green, red
  bool visible = false;
  float weights[2] = {0.5f, 0.5f};
  Vec3F offset;
};

// rock has a scene graph with a mesh, marker carries the Notes and Camera properties but no scene
// graph, and ghost has no Transform and no extra properties.
class lcEntityTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    AssetSceneGraph* boulder = AddSceneGraph("Boulder");
    // The single triangle gives set_emittance a mesh to write to; Tree gets none.
    boulder->GetSceneGraph()->AddChild(
        RefPtr<SceneObject>(new MeshObject(SceneTest::MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}))));
    AddSceneGraph("Tree");
    rock = AddEntity(AddModel("Rock", {SceneGraphProperty("Boulder")}), "rock", Vec3F(1, 2, 3));
    marker = AddEntity(AddModel("Marker", {new NotesProperty, new EntityModelCameraProperty}), "marker");
    ghost = AddEntity(AddModel("Ghost", {}, false), "ghost");
    // A model without a Transform and without an entity, there for create_entity to refuse.
    AddModel("Rubble", {}, false);
  }
  // Reads the property from the entity's model, where the values the scripts set arrive.
  NotesProperty& NotesOf(Entity* e) {
    return *static_cast<NotesProperty*>(e->GetModel()->GetProperty(EntityModelProperty::Type::Particle));
  }

  Entity* rock = nullptr;
  Entity* marker = nullptr;
  Entity* ghost = nullptr;
};

TEST_F(lcEntityTest, FindsCreatesNamesAndCounts) {
  Entity* first = AddEntity(AddModel("Twin"), "twin");
  AddEntity(AddModel("Twin"), "twin");
  // Both entities are called twin, so the earlier one gets a global name of its own; the result
  // "first" then tells which of them was found.
  Name("first", first);
  // Lookup goes by entity name and counting by model name, both with exact case: 'rock' finds the
  // entity but counts 0, while 'Rock' finds nothing and counts 2, namely rock and the Rock_0
  // created in between.
  RunCases({
      {"return lcEntity.find_entity('rock', marker)", "true rock"},
      {"return lcEntity.find_entity('Rock', marker)", "false nil"},
      {"return lcEntity.find_entity('twin', marker)", "true first"},
      {"local ok, e = lcEntity.create_entity('Rock', {1, 2, 3}, {2, 2, 2}, {0, 90, 0}, marker) "
       "return ok, lcEntity.get_name(e), lcEntity.get_model_name(e), lcEntity.get_rotation(e), "
       "lcEntity.get_scale(e), lcEntity.get_position(e)",
       "true 'Rock_0' 'Rock' {0, 90, 0} {2, 2, 2} true {1, 2, 3}"},
      {"return lcEntity.create_entity('Nothing', {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, marker)", "false nil"},
      {"return lcEntity.create_entity('Rubble', {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, marker)", "false nil"},
      {"return lcEntity.get_model_name(rock), lcEntity.get_name(rock), lcEntity.get_level(rock)",
       "'Rock' 'rock' level"},
      // Names are not checked for uniqueness.
      {"lcEntity.set_name('rock', marker) return lcEntity.get_name(marker), lcEntity.find_entity('rock', ghost)",
       "'rock' true rock"},
      {"return lcEntity.count_entity('Rock', ghost), lcEntity.count_entity('Twin', ghost), "
       "lcEntity.count_entity('rock', ghost)",
       "2 2 0"},
  });
  // One line for each refused creation, in the order of the cases; the failed lookups log no
  // error.
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "[EntityManager::CreateEntity] EntityModelName[Nothing] Not Exist",
                          "[EntityManager::CreateEntity] EntityModelName[Rubble] doesn't have Transform property"}));
  // An entity whose asset is gone has no model name and is never counted.
  rock->GetModel()->parentLocation = AssetLocation::MakeEmpty(AssetType::EntityModel);
  // Of the two counted above only Rock_0 still has its asset, hence 1.
  EXPECT_EQ(Run("return lcEntity.get_model_name(rock), lcEntity.count_entity('Rock', rock)"), "'' 1");
}

TEST_F(lcEntityTest, RemovalGoesThroughThePostOffice) {
  AddEntity(AddModel("Pebble"), "pebble1");
  AddEntity(AddModel("Pebble"), "pebble2");
  // Clears what adding the entities may have posted, so that the counts below see only the
  // requests.
  Deliver();
  // The entity can still be found after both calls, because they only post a request.
  EXPECT_EQ(Run("lcEntity.remove_entity(rock) lcEntity.remove_entity(rock) "
                "return lcEntity.find_entity('rock', marker)"),
            "true rock");
  std::vector<Posted> posted = Deliver();
  // The second call for the same entity posts nothing more.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, MessageType::DeleteEntityRequest);
  EXPECT_EQ(posted[0].entity, rock->GetGuid());
  EXPECT_EQ(posted[0].level, level->GetGuid());
  // The delivered request takes effect in this Update; the Deliver after it drains what the
  // removal posts. Up to here rock may still be dereferenced.
  entities->Update();
  Deliver();
  EXPECT_EQ(Run("return lcEntity.find_entity('rock', marker)"), "false nil");

  // By model: asked again on every call, the caller included when it matches.
  Entity* pebble = Find("pebble1");
  Name("pebble", pebble);
  // Two calls on two matching entities make four requests, where remove_entity above posted only
  // one for its two calls.
  Run("lcEntity.remove_entity_by_model('Pebble', pebble) lcEntity.remove_entity_by_model('Pebble', pebble)");
  posted = Deliver();
  EXPECT_EQ(posted.size(), 4u);
  for (const Posted& p : posted) EXPECT_EQ(p.type, MessageType::DeleteEntityRequest);
  entities->Update();
  Deliver();
  // marker has another model, so it outlives the removal of both pebbles.
  EXPECT_EQ(Run("return lcEntity.count_entity('Pebble', marker), lcEntity.find_entity('marker', marker)"),
            "0 true marker");
}

TEST_F(lcEntityTest, NoticesSceneGraphsAndEmittance) {
  // The number 42 is turned into text, and the nil entity does not keep the second notice from
  // being posted.
  Run("lcEntity.broadcast_msg('door_open', rock) lcEntity.broadcast_msg(42, nil)");
  const std::vector<Posted> posted = Deliver();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, MessageType::LevelNotify);
  EXPECT_EQ(posted[0].text, "door_open");
  EXPECT_EQ(posted[1].text, "42");

  // The two refusals have different causes: no asset is called Nothing, and marker has no scene
  // graph property to change.
  RunCases({
      {"return lcEntity.set_scene_graph('Tree', rock)", "true"},
      {"return lcEntity.set_scene_graph('Nothing', rock)", "false"},
      {"return lcEntity.set_scene_graph('Tree', marker)", "false"},
  });
  ASSERT_NE(rock->GetSceneNode(), nullptr);
  // Still Tree, so the refused change to Nothing left the earlier one in place.
  EXPECT_EQ(rock->GetSceneNode()->name, "Tree");

  // Goes back to Boulder first, since that graph holds the mesh that receives the parameters.
  Run("lcEntity.set_scene_graph('Boulder', rock) lcEntity.set_emittance({1, 0.5, 0}, 3, rock)");
  std::vector<MeshObject*> meshes;
  CollectMeshObjects(rock->GetSceneNode(), meshes, false);
  ASSERT_EQ(meshes.size(), 1u);
  const std::vector<MaterialParam>& params = meshes[0]->materialInstance.params.groups[MaterialParam::Group::Global];
  // Colour and strength are stored as separate parameters. The colour fills three of four
  // components and leaves the last at 0; the strength 3 sits in the first component of its own.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "material_emittance");
  EXPECT_EQ(params[0].value, (std::array<float, 4>{1.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(params[1].value[0], 3.0f);

  // A direct field write reaches the node when the named property updates.
  TransformOf(rock)->translation = Vec3F(9, 8, 7);
  // No property has this name, so nothing updates and the node stays at x = 1 from SetUp, although
  // the field already says 9.
  Run("lcEntity.update_property('Nothing', rock)");
  EXPECT_FLOAT_EQ(rock->GetSceneNode()->GetWorldPosition().x, 1.0f);
  Run("lcEntity.update_property('SceneGraph', rock)");
  EXPECT_FLOAT_EQ(rock->GetSceneNode()->GetWorldPosition().x, 9.0f);
}

TEST_F(lcEntityTest, PropertyValuesByName) {
  // Whole-number values are rounded, so 7.6 is stored as 8 and 9.4 as 9. The leading boolean says
  // that the name was found, not that the type fits: asking for Size as a colour gives true with
  // the default {0, 0, 0}, while the misspelt 'weight' gives false.
  RunCases({
      {"return lcEntity.get_property_value_string('Notes', 'Label', marker)", "true 'plain'"},
      {"lcEntity.set_property_value_string('Notes', 'Label', 'boulder', marker) "
       "return lcEntity.get_property_value_string('Notes', 'Label', marker)",
       "true 'boulder'"},
      {"lcEntity.set_property_value_uint('Notes', 'Count', 7.6, marker) "
       "return lcEntity.get_property_value_uint('Notes', 'Count', marker)",
       "true 8"},
      // Unsigned values read back as signed 32-bit numbers.
      {"lcEntity.set_property_value_uint('Notes', 'Count', 4294967295, marker) "
       "return lcEntity.get_property_value_uint('Notes', 'Count', marker)",
       "true -1"},
      {"lcEntity.set_property_value_uint('Notes', 'Count', 2147483648, marker) "
       "return lcEntity.get_property_value_uint('Notes', 'Count', marker)",
       "true -2147483648"},
      {"lcEntity.set_property_value_vec2i('Notes', 'Size', {-3, 9.4}, marker) "
       "return lcEntity.get_property_value_vec2i('Notes', 'Size', marker)",
       "true {-3, 9}"},
      {"return lcEntity.get_property_value_color('Notes', 'Tint', marker)", "true {30, 20, 10}"},
      {"lcEntity.set_property_value_color('Notes', 'Tint', {255, 128, 1}, marker) "
       "return lcEntity.get_property_value_color('Notes', 'Tint', marker)",
       "true {255, 128, 1}"},
      {"lcEntity.set_property_value_vec3f('Notes', 'Offset', {1, 2, 3}, marker) "
       "return lcEntity.get_property_value_vec3f('Notes', 'Offset', marker)",
       "true {1, 2, 3}"},
      // Every value of the name is set; the first is read.
      {"lcEntity.set_property_value_float('Notes', 'Weight', 2, marker) "
       "return lcEntity.get_property_value_float('Notes', 'Weight', marker)",
       "true 2"},
      {"lcEntity.set_property_value_float('Camera', 'FOV', 90, marker) "
       "return lcEntity.get_property_value_float('Camera', 'FOV', marker)",
       "true 90"},
      {"lcEntity.set_property_value_vec3f('Transform', 'Translation', {4, 5, 6}, rock) "
       "return lcEntity.get_position(rock)",
       "true {4, 5, 6}"},
      // Misspelt or missing names change nothing and read as the defaults.
      {"lcEntity.set_property_value_float('Notes', 'weight', 9, marker) "
       "return lcEntity.get_property_value_float('Notes', 'weight', marker)",
       "false 0"},
      {"return lcEntity.get_property_value_vec2i('Nothing', 'Size', marker)", "false {0, 0}"},
      {"return lcEntity.get_property_value_string('Notes', 'Label', ghost)", "false ''"},
      {"return lcEntity.get_property_value_color('Notes', 'Size', marker)", "true {0, 0, 0}"},
  });
  NotesProperty& notes = NotesOf(marker);
  // Both started at 0.5, so 2 in each shows that the setter did not stop at the first Weight; the
  // 9 sent to 'weight' reached neither.
  EXPECT_EQ(notes.weights[0], 2.0f);
  EXPECT_EQ(notes.weights[1], 2.0f);
  // Scripts give red, green, blue and the field stores the reverse, so {255, 128, 1} becomes {1,
  // 128, 255}.
  EXPECT_EQ(notes.tint, (Color3{1, 128, 255}));
  Run("lcEntity.set_property_value_bool('Notes', 'Visible', 0, marker)");
  EXPECT_TRUE(notes.visible);  // 0 is true in Lua
  Run("lcEntity.set_property_value_bool('Notes', 'Visible', nil, marker)");
  EXPECT_FALSE(notes.visible);
  // A value of another type is left to the property, which refuses it.
  Run("lcEntity.set_property_value_float('Notes', 'Label', 5, marker)");
  // The label was changed by the second case above. The float call ends in SetValueFloat with
  // index 0, which returns false before it writes.
  EXPECT_EQ(notes.label, "boulder");
  // The node follows the Transform's own setter.
  EXPECT_FLOAT_EQ(rock->GetSceneNode()->GetWorldPosition().z, 6.0f);
}

// The pick functions through the game window: tests/game/lc/lcPickTests.cpp.
TEST_F(lcEntityTest, PickingWithoutTheGameWindowFindsNothing) {
  RunCases({
      {"return lcEntity.pick_entity('Rock', {0, 0}, rock)", "false nil"},
      {"return lcEntity.pick_entity_exclude('Rock', {0, 0}, rock)", "false nil"},
      {"return lcNavigationMesh.pick_screenpos({0, 0}, rock)", "-1 {0, 0, 0}"},
  });
  // Each of the three calls logs one error, so the index in the list follows the order of the
  // cases.
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 3u);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the line is left open.
  EXPECT_EQ(errors[0].rfind("[Assert] pService [lcEntity,", 0), 0u) << errors[0];
  EXPECT_EQ(errors[2].rfind("[Assert] pService [lcNavigationMesh,", 0), 0u) << errors[2];
}

TEST_F(lcEntityTest, ScriptDataIsTextInTheScriptProperty) {
  // The entity's own script reaches the same data from its own state.
  WriteScript("Guard", "function OnEntityAdded(total, frame, e) "
                       "lcEntity.set_script_custom_data_str('state', 'on watch', e) end");
  // The model takes the property through AddModel, so it is not deleted here.
  auto* script = new EntityModelScriptProperty;
  // The data is a run of key=value pairs, each closed by a semicolon. The value 12abc is there to
  // show how text that only begins with a number is read.
  const std::string name = "Guard", data = "speed=12abc;name=Bob;";
  // Value 0 of the property is the script's name and value 1 its data text.
  script->SetValueString(0, &name);
  script->SetValueString(1, &data);
  // Has to come before the entity is added, as the first case expects OnEntityAdded to have run
  // already.
  level->SetFrozen(false);
  Entity* guard = AddEntity(AddModel("Guard", {script}), "guard");
  // The second result says whether the key exists, not whether its text is a number: speed=12abc
  // reads as 12, and name=Bob read as a float gives 0 with true. Numbers are stored as text, 0.5
  // as 0.500000 and 7.6 rounded to 8.
  RunCases({
      {"return lcEntity.get_script_custom_data_str('state', guard)", "'on watch' true"},
      {"return lcEntity.get_script_custom_data_int('speed', guard)", "12 true"},
      {"return lcEntity.get_script_custom_data_str('name', guard)", "'Bob' true"},
      {"return lcEntity.get_script_custom_data_str('missing', guard)", "'' false"},
      {"return lcEntity.get_script_custom_data_int('missing', guard)", "0 false"},
      {"return lcEntity.get_script_custom_data_float('name', guard)", "0 true"},
      {"lcEntity.set_script_custom_data_float('ratio', 0.5, guard) "
       "return lcEntity.get_script_custom_data_str('ratio', guard)",
       "'0.500000' true"},
      {"return lcEntity.get_script_custom_data_float('ratio', guard)", "0.5 true"},
      {"lcEntity.set_script_custom_data_int('count', 7.6, guard) "
       "return lcEntity.get_script_custom_data_str('count', guard)",
       "'8' true"},
      {"lcEntity.set_script_custom_data_str('name', 'Ann', guard) "
       "return lcEntity.get_script_custom_data_str('name', guard)",
       "'Ann' true"},
      // Without a script property nothing is kept.
      {"lcEntity.set_script_custom_data_str('name', 'Ann', marker) "
       "return lcEntity.get_script_custom_data_str('name', marker)",
       "'' false"},
  });
  std::string text;
  guard->GetModel()->GetProperty(EntityModelProperty::Type::Script)->GetValueString(1, &text);
  // A changed key keeps its place, so name=Ann stays second, and new keys go to the end. state
  // comes before ratio and count because the entity's own script wrote it before the cases ran.
  EXPECT_EQ(text, "speed=12abc;name=Ann;state=on watch;ratio=0.500000;count=8;");
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace LibraryTest
