/*
 * Tests picking by screen position through the real play window, where a script's coordinates
 * become a ray from the view's camera. SetUp opens a level, builds a quad model twice at different
 * depths and places a camera entity facing them; each entity is also a Lua global under its own
 * name. One test checks which quad a ray picks when models are named or excluded, the other where
 * a ray meets a navigation mesh. Both must first give the viewport its camera entity.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "engine/asset/AssetManager.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/game/PlayTestSupport.h"

namespace PlayTest {
namespace {

// Picking through the game window: the level it plays holds two quads in a row
// before the camera of the entity "eye", and a navigation mesh below them.
class lcPickTest : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the code
    // below would run with no window open.
    if (IsSkipped()) return;
    // The level needs a script with both handlers, but they do nothing, so only the tests move
    // things.
    WriteScript("Pick", "function OnLevelInit() end function OnLevelUpdate() end");
    Open(WriteLevel("Pick", "Pick"));
    level = frame->GetLevel();
    ASSERT_NE(level, nullptr);
    entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
    AssetManager* assets = GetService<AssetService>()->GetManager();
    assets->CreatePackage("Models");
    package = assets->m_AssetPackageCont.back();
    // Model uses both the quad and the package, so both must be ready before the first Place call.
    quad = new AssetSceneGraph;
    quad->name = "Quad";
    RefPtr<TopSceneNode> root(new TopSceneNode);
    // Two triangles form a square from -1 to 1 in x and y at z = 0, so each entity's z is the
    // depth of its quad.
    root->AddChild(RefPtr<SceneObject>(new MeshObject(
        SceneTest::MakeTriangleMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}))));
    quad->SetSceneGraph(root);
    package->AddAsset(quad);
    Place("near", Model("Target", true), Vec3F(0, 0, 5));
    Place("far", Model("Other", true), Vec3F(0, 0, 10));
    // From z = -10 the near quad is 15 units away and the far one 20, both on the view's centre
    // line.
    eye = Place("eye", Model("Eye", false), Vec3F(0, 0, -10));
  }

  // A model gets either the quad or a camera, not both, so the eye has no mesh that could be
  // picked.
  AssetEntityModel* Model(const std::string& name, bool shown) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
    model->SetProperty(new EntityModelTransformProperty);
    if (shown)
      model->SetProperty(EntityModelSceneGraphProperty::Create(
          quad, nullptr));
    else
      model->SetProperty(new EntityModelCameraProperty);
    package->AddAsset(asset);
    return asset;
  }
  Entity* Place(const std::string& name, AssetEntityModel* asset, const Vec3F& at) {
    Entity* entity = entities->AddEntity(static_cast<EntityModel*>(asset->GetEntityModel()), name);
    // Slot 1 is the position. Update follows the write, as in the mesh test below, before anything
    // is picked.
    entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform)->SetValueVec3F(1, &at);
    entity->GetModel()->Update();
    // Light userdata compare equal by address, so an entity returned by a pick matches this global
    // and Run can print its name.
    lua_pushlightuserdata(frame->GetScript().GetLuaState(), entity);
    lua_setglobal(frame->GetScript().GetLuaState(), name.c_str());
    return entity;
  }
  // The chunk's results as text, entities by name and numbers to three decimals.
  std::string Run(const std::string& chunk) {
    lua_State* L = frame->GetScript().GetLuaState();
    // Wrapping the chunk in a function lets it return several values, and table.pack keeps their
    // count in n, so a trailing nil still shows. Only numbers inside tables are rounded; a bare
    // number goes through tostring. num also turns negative zero into 0, which %g would print as
    // -0.
    const std::string text =
        "local function name(v) for _, n in ipairs({'near', 'far', 'eye'}) do if v == _G[n] then return n end end "
        "return tostring(v) end "
        "local function num(x) local v = math.floor(x * 1000 + 0.5) / 1000 if v == 0 then v = 0 end "
        "return string.format('%g', v) end "
        "local r = table.pack((function() " + chunk + " end)()) local out = {} "
        "for i = 1, r.n do local v = r[i] "
        "if type(v) == 'table' then v = '{' .. num(v[1]) .. ', ' .. num(v[2]) .. ', ' .. num(v[3]) .. '}' "
        "elseif type(v) == 'userdata' or v == nil then v = name(v) else v = tostring(v) end out[#out + 1] = v end "
        "return table.concat(out, ' ')";
    std::string result;
    // A Lua error fails the test with its message and leaves the result empty.
    if (luaL_dostring(L, text.c_str()) != LUA_OK) ADD_FAILURE() << lua_tostring(L, -1);
    else if (const char* value = lua_tostring(L, -1)) result = value;
    // Clears the result or error message from the stack. The text must be copied before this, as
    // the pointer from lua_tostring is valid only while the value stays there.
    lua_settop(L, 0);
    return result;
  }

  Level* level = nullptr;
  EntityManager* entities = nullptr;
  AssetPackage* package = nullptr;
  AssetSceneGraph* quad = nullptr;
  Entity* eye = nullptr;
};

TEST_F(lcPickTest, TheViewsCentreRayPicksByModel) {
  // Until a script names the camera entity the view has no camera.
  EXPECT_EQ(Run("return lcEntity.pick_entity('Target', {80, 60}, eye)"), "false nil");
  // A missing camera is reported once, and the pick answers like a miss.
  EXPECT_EQ(Count("[Assert] pSceneCam [lcEntity,"), 1u);
  frame->GetPlayViewport()->SetCameraEntity(eye);
  // With a width of 160, x = 80 in the chunks is the middle of the view.
  EXPECT_EQ(frame->GetPlayViewport()->width, 160);
  EXPECT_EQ(Run("return lcEntity.pick_entity('Target', {80, 60}, eye)"), "true near");
  // The near quad stands in front, yet the far one is picked: the model name filters the
  // candidates before distance decides. The exclude form takes what remains after dropping the
  // named model.
  EXPECT_EQ(Run("return lcEntity.pick_entity('Other', {80, 60}, eye)"), "true far");
  EXPECT_EQ(Run("return lcEntity.pick_entity_exclude('Target', {80, 60}, eye)"), "true far");
  EXPECT_EQ(Run("return lcEntity.pick_entity_exclude('Other', {80, 60}, eye)"), "true near");
  EXPECT_EQ(Run("return lcEntity.pick_entity('Nothing', {80, 60}, eye)"), "false nil");
  // The corner of the view passes beside both quads.
  EXPECT_EQ(Run("return lcEntity.pick_entity('Target', {2, 2}, eye)"), "false nil");
  // A little off the centre still meets the near quad.
  EXPECT_EQ(Run("return lcEntity.pick_entity('Target', {84, 57}, eye)"), "true near");
}

TEST_F(lcPickTest, TheScreenPositionFindsTheMeshBelow) {
  frame->GetPlayViewport()->SetCameraEntity(eye);
  // Without a built mesh the answer is index -1 and a zero point.
  EXPECT_EQ(Run("return lcNavigationMesh.pick_screenpos({80, 60}, eye)"), "-1 {0, 0, 0}");
  auto* mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(LevelComponent::Type::NavigationMesh));
  ASSERT_NE(mesh, nullptr);
  mesh->CollectGeometry();  // the level's own input (none), so that the build keeps ours
  AABBSphereBound ground;
  // A centre at y = -1 with a half height of 1 puts the top of the ground at y = 0, the height
  // expected of the hit.
  ground.centre = Vec3F(0, -1, 0);
  ground.halfExtents = Vec3F(50, 1, 50);
  ground.radius = 51;
  ground.valid = true;
  mesh->AddGroundArea(ground);
  // Adding an area only extends the input; the build makes the cells that a ray can meet.
  ASSERT_TRUE(mesh->Build());
  // Looking straight down from above.
  Vec3F above(0, 40, 0), down(-90, 0, 0);
  // Slot 1 moves the eye to 40 above the ground and slot 0 turns it by -90 about x. Update must
  // follow both writes, or the pick would use the old view.
  eye->GetModel()->GetProperty(EntityModelProperty::Type::Transform)->SetValueVec3F(1, &above);
  eye->GetModel()->GetProperty(EntityModelProperty::Type::Transform)->SetValueVec3F(0, &down);
  eye->GetModel()->Update();
  const std::string hit = Run("return lcNavigationMesh.pick_screenpos({80, 60}, eye)");
  // The hit below the eye is {0, 0, 0}, the same text as a miss, so only the index before the
  // first space tells them apart.
  EXPECT_EQ(hit.substr(hit.find(' ') + 1), "{0, 0, 0}");
  EXPECT_NE(hit.substr(0, hit.find(' ')), "-1") << hit;
  // Twenty pixels to the side must still hit, but at another point, which shows that the position
  // follows the screen coordinates.
  const std::string aside = Run("return lcNavigationMesh.pick_screenpos({100, 60}, eye)");
  EXPECT_NE(aside.substr(0, aside.find(' ')), "-1") << aside;
  EXPECT_NE(aside.substr(aside.find(' ') + 1), "{0, 0, 0}") << aside;
}

}  // namespace
}  // namespace PlayTest
