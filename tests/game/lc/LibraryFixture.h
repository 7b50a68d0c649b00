#pragma once

#include <string>
#include <vector>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetPackage.h"
#include "engine/core/Guid.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"
#include "game/LUAManager.h"
#include "tests/game/ScriptTestSupport.h"

namespace LibraryTest {

using namespace Tamrin;

// A message the libraries posted, as the tests compare it.
struct Posted {
  int32_t type;
  std::string text;   // the payload of a text message
  Guid entity;        // of an entity message
  Guid level;
};

// One call of a library table: the chunk runs in the state, and show() of what it
// returns must read `results`.
struct Case {
  const char* chunk;
  const char* results;
};

// A level of the level service in a manager with the services the libraries reach,
// an asset package to make entities from, and a Lua state with the nine libraries and
// the fixture helpers of tests/game/lc/scripts.
class LibraryFixture : public ScriptTest::ScriptFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An entity-model asset with a Transform (unless told otherwise) and the given
  // properties, which it takes.
  AssetEntityModel* AddModel(const std::string& name, std::vector<EntityModelProperty*> properties = {},
                             bool transform = true);
  // A scene-graph asset whose root node is named after it.
  AssetSceneGraph* AddSceneGraph(const std::string& name);
  EntityModelSceneGraphProperty* SceneGraphProperty(const std::string& graph);
  // Writes a package file holding entity models of these names (with a Transform)
  // that the asset manager has not loaded.
  void SavePackage(const std::string& path, const std::vector<std::string>& models);
  // A scene-graph asset holding one mesh object of the bound with a collision shape.
  AssetSceneGraph* AddShapeGraph(const std::string& name, int32_t shapeKind, const Vec3F& half);
  // An entity of its own model "name": that graph, a physics property and the given
  // properties, placed before its body is built.
  Entity* AddBody(const std::string& name, const std::string& graph, const Vec3F& at, bool isStatic, bool mainChar,
                  std::vector<EntityModelProperty*> more = {});
  // A dynamic (or static) sphere of radius 1.
  Entity* AddBall(const std::string& name, const Vec3F& at, bool isStatic = false, bool mainChar = false);
  // A static box with the navigation and hiding-spot roles.
  Entity* AddBox(const std::string& name, const Vec3F& centre, const Vec3F& half, uint32_t navRole,
                 uint32_t spotRole);
  Entity* AddEntity(AssetEntityModel* model, const std::string& name, const Vec3F& at = Vec3F());

  // Makes the object a global of the state; show() writes it by that name.
  void Name(const std::string& global, void* object);
  // Runs the chunk in the state and gives show() of what it returns; a chunk that
  // raises an error fails the test and gives the error text.
  std::string Run(const std::string& chunk);
  // Runs the cases in order: each may build on what the ones before it changed.
  void RunCases(const std::vector<Case>& cases);
  // Runs a script of tests/game/lc/scripts in the state.
  void RunFixture(const std::string& name);

  // Delivers what was posted and gives the messages the libraries post, in order.
  std::vector<Posted> Deliver();
  // The text of the log lines of one kind since the test began.
  std::vector<std::string> Warnings() const { return LogLines("[WARNING]"); }
  std::vector<std::string> Errors() const { return LogLines("[ERROR]"); }

  static EntityModelTransformProperty* TransformOf(Entity* entity);
  Entity* Find(const std::string& name) const { return entities->FindEntityByName(name); }

  ServiceManager manager;
  PostalService* postal = nullptr;
  LevelService* levels = nullptr;
  AssetManager* assets = nullptr;
  AssetPackage* package = nullptr;
  Level* level = nullptr;
  EntityManager* entities = nullptr;
  LUAManager lua;
  lua_State* L = nullptr;
  int64_t counter = 1;

 private:
  std::vector<Posted> m_posted;
};

}  // namespace LibraryTest
