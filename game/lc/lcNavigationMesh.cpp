/*
 * Lets level scripts query and rebuild the navigation mesh of the level an entity belongs to. Each
 * function goes through MeshOf, which walks from the entity argument to its level and on to the
 * mesh component. If that walk fails, the function still returns its usual number of results, so a
 * script can unpack them without checking first.
 */
#include "game/lc/lcNavigationMesh.h"

#include <lua.hpp>

#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/ScriptObjects.h"

namespace Tamrin {

namespace {

using namespace lc;

constexpr const char* kLibrary = "lcNavigationMesh";

// The navigation mesh of the level of the entity at the index.
NavigationMesh* MeshOf(lua_State* L, int index, Entity** entityOut = nullptr) {
  // The entity is handed out before the level and mesh checks, so a caller can receive an entity
  // together with a null mesh and must test the mesh.
  Entity* entity = ReadEntity(L, index, kLibrary);
  if (entityOut) *entityOut = entity;
  Level* level = entity ? LevelOf(entity, kLibrary) : nullptr;
  if (!level) return nullptr;
  auto* mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(LevelComponent::Type::NavigationMesh));
  if (!mesh) ReportMissing("pNavMesh", kLibrary);
  return mesh;
}

// Whether anything is ground is not the script's concern here: both results are
// dropped and the answer is always true.
int Update(lua_State* L) {
  if (NavigationMesh* mesh = MeshOf(L, 1)) {
    mesh->CollectGeometry();
    mesh->Build();
  }
  lua_pushboolean(L, 1);
  return 1;
}

// Builds from the input already gathered, without the CollectGeometry step that update runs first,
// and passes Build's own result to the script.
int UpdateNavMesh(lua_State* L) {
  NavigationMesh* mesh = MeshOf(L, 1);
  lua_pushboolean(L, mesh && mesh->Build() ? 1 : 0);
  return 1;
}

// The blocker joins the input only; the mesh is rebuilt by update.
int AddBlocker(lua_State* L) {
  Entity* entity = nullptr;
  NavigationMesh* mesh = MeshOf(L, 1, &entity);
  lua_pushboolean(L, mesh && mesh->AddBlocker(entity) ? 1 : 0);
  return 1;
}

int Raycast(lua_State* L) {
  const Ray ray{ReadVec3F(L, 1), ReadVec3F(L, 2), -1.0f};
  NavigationMesh* mesh = MeshOf(L, 3);
  Vec3F point;
  const bool hit = mesh && mesh->RayCast(ray, point, false) >= 0;
  lua_pushboolean(L, hit ? 1 : 0);
  PushVec3F(L, hit ? point : Vec3F());
  return 2;
}

int PickScreenPos(lua_State* L) {
  const Vec2I position = ReadVec2I(L, 1);
  NavigationMesh* mesh = MeshOf(L, 2);
  Ray ray;
  Vec3F point;
  // -1 stands alike for a missing mesh, no picking ray and a miss. The ray is cast only once
  // GamePickingRay has filled it. Cell 0 is a hit, hence the test for >= 0 below.
  const int32_t cell = mesh && GamePickingRay(position, kLibrary, ray) ? mesh->RayCast(ray, point, false) : -1;
  lua_pushnumber(L, cell);
  PushVec3F(L, cell >= 0 ? point : Vec3F());
  return 2;
}

int GetGroundHeight(lua_State* L) {
  NavigationMesh* mesh = MeshOf(L, 1);
  lua_pushnumber(L, mesh ? mesh->GetGroundHeight() : 0.0f);
  return 1;
}

}  // namespace

void lcNavigationMesh::Register(LUAClassFunctionArray& functions) {
  functions.Add("get_ground_height", GetGroundHeight);
  functions.Add("update", Update);
  functions.Add("raycast", Raycast);
  functions.Add("pick_screenpos", PickScreenPos);
  functions.Add("update_nav_mesh", UpdateNavMesh);
  functions.Add("add_blocker", AddBlocker);
}

}  // namespace Tamrin
