/*
 * Builds a small running game for each test and offers helpers to fill and question it. SetUp
 * replaces the clock, starts the services, makes one package and one empty level, then opens a Lua
 * state. The Add helpers put models and scene graphs into that package and entities into that
 * level, and publish each entity to Lua as a global of the same name. Run evaluates Lua and
 * returns its results as text, while Deliver pumps the message queue and returns what the recorder
 * caught. The postal, level and entity pointers kept here are borrowed from services the manager
 * owns, so they hold only until TearDown shuts it down.
 */
#include "tests/game/lc/LibraryFixture.h"

#include <lua.hpp>

#include <filesystem>
#include <memory>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "game/RegisterLUAClass.h"
#include "platform/os/Time.h"
#include "tests/common/TestSupport.h"

namespace LibraryTest {

namespace {

// SetUp and TearDown both walk this list, so a type added here is registered and removed together.
constexpr int32_t kRecordedTypes[] = {MessageType::DeleteEntityRequest, MessageType::LoadLevelRequest,
                                      MessageType::LevelNotify, MessageType::ExitRequest};

Guid LevelGuid() {
  Guid g;
  g.Data1 = 0x1e7e1;
  g.Data4[7] = 1;
  return g;
}

// The first argument is the vector of posted messages, not the fixture itself, because that
// address is what SetUp registers. Text stays empty for a message that carries no string, and both
// guids keep their initial values for one that is not an entity message.
bool Record(void* fixture, Message* message) {
  Posted posted{message->GetType(), {}, {}, {}};
  if (auto* text = dynamic_cast<SimpleMsg1<std::string>*>(message)) posted.text = text->GetValue();
  if (auto* entity = dynamic_cast<EntityMsg*>(message)) {
    posted.entity = entity->entityGuid;
    posted.level = entity->levelGuid;
  }
  static_cast<std::vector<Posted>*>(fixture)->push_back(posted);
  return false;
}

}  // namespace

void LibraryFixture::SetUp() {
  ScriptFixture::SetUp();
  // Time moves only when a test changes the counter. The lambda captures this fixture, so TearDown
  // must replace it before the fixture goes away.
  Platform::SetPerformanceCounterSource([this] { return counter; });
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterLevelComponentFactory();
  RegisterEntityModelPropertyFactory();
  // The program's order of the services the libraries reach.
  manager.AddService(std::make_unique<GraphicsSceneService>());
  auto postalService = std::make_unique<PostalService>();
  // The raw pointer is taken before the move, which leaves the unique_ptr empty.
  postal = postalService.get();
  manager.AddService(std::move(postalService));
  manager.AddService(std::make_unique<EntityService>());
  manager.AddService(std::make_unique<AssetService>());
  assets = GetService<AssetService>()->GetManager();
  auto levelService = std::make_unique<LevelService>();
  levels = levelService.get();
  manager.AddService(std::move(levelService));
  manager.AddService(std::make_unique<PhysicsSceneService>());
  for (int32_t type : kRecordedTypes) postal->AddHandler(type, &m_posted, &Record);

  assets->CreatePackage("Models");
  package = assets->m_AssetPackageCont[0];
  level = levels->CreateEmptyLevel(LevelGuid(), "Test");
  ASSERT_NE(level, nullptr);
  entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_NE(entities, nullptr);
  // Messages queued while the package and level were created go out here, so that they don't turn
  // up in a test's first Deliver.
  postal->Dispatch();

  lua.CreateState();
  L = lua.GetLuaState();
  RegisterLUAClasses(L);
  // Must come before the first Name, which writes to the Lua table names, and before any Run,
  // which calls show.
  RunFixture("Show");
  Name("level", level);
}

void LibraryFixture::TearDown() {
  lua.DestroyState();
  // Handlers are removed while the postal service still exists, as the shutdown below ends the
  // services.
  for (int32_t type : kRecordedTypes) postal->RemoveHandler(type, &m_posted);
  manager.Shutdown();
  Platform::SetPerformanceCounterSource({});
  ScriptFixture::TearDown();
}

AssetEntityModel* LibraryFixture::AddModel(const std::string& name, std::vector<EntityModelProperty*> properties,
                                           bool transform) {
  AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
  auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
  if (transform) model->SetProperty(new EntityModelTransformProperty);
  for (EntityModelProperty* property : properties) model->SetProperty(property);
  package->AddAsset(asset);
  return asset;
}

AssetSceneGraph* LibraryFixture::AddSceneGraph(const std::string& name) {
  auto* graph = new AssetSceneGraph;
  graph->name = name;
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  graph->SetSceneGraph(root);
  package->AddAsset(graph);
  return graph;
}

// Finds the graph by name, so AddSceneGraph or AddShapeGraph must already have added it.
EntityModelSceneGraphProperty* LibraryFixture::SceneGraphProperty(const std::string& graph) {
  AssetBase* asset = assets->FindAssetByName(AssetType::SceneGraph, graph);
  return EntityModelSceneGraphProperty::Create(static_cast<AssetSceneGraph*>(asset), nullptr);
}

// Writes models to a package file and drops the package from memory again, so a script has to load
// the file to get at them.
void LibraryFixture::SavePackage(const std::string& path, const std::vector<std::string>& models) {
  assets->CreatePackage("Saved");
  // The new package is taken to be the last one: with only "Models" present before, the index is
  // 1.
  const int32_t index = int32_t(assets->m_AssetPackageCont.size()) - 1;
  AssetPackage* saved = assets->m_AssetPackageCont[size_t(index)];
  for (const std::string& name : models) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    static_cast<EntityModel*>(asset->GetEntityModel())->SetProperty(new EntityModelTransformProperty);
    saved->AddAsset(asset);
  }
  ASSERT_TRUE(saved->Save(path));
  assets->RemovePackage(index);
  postal->Dispatch();
}

AssetSceneGraph* LibraryFixture::AddShapeGraph(const std::string& name, int32_t shapeKind, const Vec3F& half) {
  AssetSceneGraph* graph = AddSceneGraph(name);
  RefPtr<MeshObject> mesh(new MeshObject);
  mesh->localBound.SetFromPoints(-half, half);
  mesh->SetCollisionShape(uint32_t(shapeKind), 0);
  graph->GetSceneGraph()->AddChild(RefPtr<SceneObject>(mesh.Get()));
  return graph;
}

// Each body gets a model of its own, with the position written into it before the entity is made.
// AddEntity instead moves the entity after creating it, so several entities can share one model
// there.
Entity* LibraryFixture::AddBody(const std::string& name, const std::string& graph, const Vec3F& at, bool isStatic,
                                bool mainChar, std::vector<EntityModelProperty*> more) {
  auto* physics = new EntityModelPhysicsProperty;
  physics->m_IsStaticValue = isStatic;
  physics->m_IsMainCharValue = mainChar;
  // Graph and physics go in front of the extra properties, so a box's model receives them before
  // its navigation and hiding spot properties.
  more.insert(more.begin(), {SceneGraphProperty(graph), physics});
  AssetEntityModel* model = AddModel(name, more);
  static_cast<EntityModel*>(model->GetEntityModel())->GetProperty(EntityModelProperty::Type::Transform)
      ->SetValueVec3F(1, &at);
  Entity* entity = entities->AddEntity(static_cast<EntityModel*>(model->GetEntityModel()), name);
  Name(name, entity);
  return entity;
}

// All balls share one graph, made on first use, with bounds from -1 to 1 on each axis.
Entity* LibraryFixture::AddBall(const std::string& name, const Vec3F& at, bool isStatic, bool mainChar) {
  if (!assets->FindAssetByName(AssetType::SceneGraph, "BallGraph"))
    AddShapeGraph("BallGraph", PhysicsShape::Type::Sphere, Vec3F(1, 1, 1));
  return AddBody(name, "BallGraph", at, isStatic, mainChar);
}

// The graph is named after the box because its extents differ per box. Half is measured from the
// centre: a centre height of 4 with half height 1 puts the top at 5.
Entity* LibraryFixture::AddBox(const std::string& name, const Vec3F& centre, const Vec3F& half, uint32_t navRole,
                               uint32_t spotRole) {
  AddShapeGraph(name + "Graph", PhysicsShape::Type::AABB, half);
  auto* nav = new EntityModelNavMeshProperty;
  nav->role = navRole;
  auto* spot = new EntityModelHidingSpotProperty;
  spot->role = spotRole;
  return AddBody(name, name + "Graph", centre, true, false, {nav, spot});
}

Entity* LibraryFixture::AddEntity(AssetEntityModel* model, const std::string& name, const Vec3F& at) {
  Entity* entity = entities->AddEntity(static_cast<EntityModel*>(model->GetEntityModel()), name);
  if (EntityModelTransformProperty* transform = TransformOf(entity)) transform->SetValueVec3F(1, &at);
  Name(name, entity);
  return entity;
}

// Light userdata compares by address and is not collected by Lua, so the pointer can serve as a
// key in names. The global is pasted into Lua source and must therefore be a valid identifier.
void LibraryFixture::Name(const std::string& global, void* object) {
  if (object) lua_pushlightuserdata(L, object);
  else lua_pushnil(L);
  lua_setglobal(L, global.c_str());
  ScriptTest::RunLua(L, "names[" + global + "] = '" + global + "'");
}

// The chunk becomes a function body, so it may hold several statements, and all the values it
// returns reach show. It must not end in a line comment, which would swallow the closing text.
std::string LibraryFixture::Run(const std::string& chunk) {
  const int base = lua_gettop(L);
  const std::string wrapped = "return show((function() " + chunk + " end)())";
  std::string result;
  if (luaL_dostring(L, wrapped.c_str()) != LUA_OK) {
    result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<error>";
    ADD_FAILURE() << "Lua chunk failed: " << chunk << "\n" << result;
  } else if (const char* text = lua_tostring(L, -1)) {
    result = text;
  }
  // Popping comes after the text is copied, since Lua's string pointer is only good while the
  // value is on the stack.
  lua_settop(L, base);
  return result;
}

void LibraryFixture::RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
}

void LibraryFixture::RunFixture(const std::string& name) {
  const std::filesystem::path source = TestSupport::SourceDir() / "tests" / "game" / "lc" / "scripts" / (name + ".lua");
  WriteScript(name, TestSupport::ReadFile(source));
  ASSERT_TRUE(lua.RunFile(name)) << name;
}

// Clearing first limits the result to this dispatch, so a second call with nothing newly posted
// returns an empty list.
std::vector<Posted> LibraryFixture::Deliver() {
  m_posted.clear();
  postal->Dispatch();
  return m_posted;
}

EntityModelTransformProperty* LibraryFixture::TransformOf(Entity* entity) {
  return static_cast<EntityModelTransformProperty*>(
      entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
}

}  // namespace LibraryTest
