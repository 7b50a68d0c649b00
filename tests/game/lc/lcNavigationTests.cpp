#include <gtest/gtest.h>

#include "engine/world/navigation/HidingSpotManager.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

using NavRole = EntityModelNavMeshProperty::Role;
using SpotRole = EntityModelHidingSpotProperty::Role;

// A ground plate 100 x 100 whose top lies at y = 5, a pillar on it that blocks paths
// and sight, a crate that takes no part, a watch point and a walker.
class lcNavigationTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    AddBox("ground", Vec3F(0, 4, 0), Vec3F(50, 1, 50), NavRole::Ground, SpotRole::DontCare);
    pillar = AddBox("pillar", Vec3F(20, 10, 0), Vec3F(3, 5, 3), NavRole::Blocker, SpotRole::Blocker);
    AddBox("crate", Vec3F(-20, 7, 0), Vec3F(2, 2, 2), NavRole::DontCare, SpotRole::DontCare);
    auto* watch = new EntityModelHidingSpotProperty;
    watch->role = SpotRole::Generator;
    AddEntity(AddModel("Watch", {watch}), "watch", Vec3F(-40, 5, 0));
    walker = AddEntity(AddModel("Walker", {new EntityModelNavMeshProperty}), "walker", Vec3F(-30, 5, -30));
    mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(LevelComponent::Type::NavigationMesh));
    spots = dynamic_cast<HidingSpotManager*>(level->GetComponent(LevelComponent::Type::HidingSpotManager));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(spots, nullptr);
  }

  EntityModelNavMeshProperty& NavOf(Entity* e) {
    return *static_cast<EntityModelNavMeshProperty*>(e->GetModel()->GetProperty(EntityModelProperty::Type::NavigationMesh));
  }

  Entity* pillar = nullptr;
  Entity* walker = nullptr;
  NavigationMesh* mesh = nullptr;
  HidingSpotManager* spots = nullptr;
};

TEST_F(lcNavigationTest, TheMeshIsBuiltQueriedAndBlocked) {
  RunCases({
      {"return lcNavigationMesh.raycast({0, 100, 0}, {0, -1, 0}, walker)", "false {0, 0, 0}"},
      {"return lcNavigationMesh.update(walker), lcNavigationMesh.get_ground_height(walker)", "true 5"},
      {"return lcNavigationMesh.raycast({0, 100, 0}, {0, -1, 0}, walker)", "true {0, 5, 0}"},
      {"return lcNavigationMesh.raycast({-10, 20, 5}, {0, -3, 0}, crate)", "true {-10, 5, 5}"},
      {"return lcNavigationMesh.raycast({20, 100, 0}, {0, -1, 0}, walker)", "false {0, 0, 0}"},
      {"return lcNavigationMesh.raycast({200, 100, 0}, {0, -1, 0}, walker)", "false {0, 0, 0}"},
      // Neither takes part as a blocker; the mesh stays as it was.
      {"return lcNavigationMesh.add_blocker(crate), lcNavigationMesh.add_blocker(walker), "
       "lcNavigationMesh.raycast({0, 100, 0}, {0, -1, 0}, walker)",
       "false false true {0, 5, 0}"},
      {"return lcNavigationMesh.update_nav_mesh(walker)", "true"},
  });
  EXPECT_EQ(mesh->GetBlockers().size(), 1u);
  // A new blocker joins the input but reaches the cells only with the next build.
  const size_t cells = mesh->GetCells().size();
  AddBox("wall", Vec3F(-20, 10, 25), Vec3F(3, 5, 3), NavRole::Blocker, SpotRole::DontCare);
  EXPECT_EQ(Run("return lcNavigationMesh.add_blocker(wall), lcNavigationMesh.raycast({-20, 100, 25}, {0, -1, 0}, "
                "walker)"),
            "true true {-20, 5, 25}");
  EXPECT_EQ(mesh->GetCells().size(), cells);
  EXPECT_EQ(Run("lcNavigationMesh.update_nav_mesh(walker) "
                "return lcNavigationMesh.raycast({-20, 100, 25}, {0, -1, 0}, walker)"),
            "false {0, 0, 0}");
  // With no ground entity the update still answers true, and the rebuilt mesh is empty.
  NavOf(Find("ground")).role = NavRole::DontCare;
  EXPECT_EQ(Run("return lcNavigationMesh.update(walker), lcNavigationMesh.raycast({0, 100, 0}, {0, -1, 0}, walker)"),
            "true false {0, 0, 0}");
  EXPECT_TRUE(mesh->GetCells().empty());
}

TEST_F(lcNavigationTest, EntitiesWalkAlongPaths) {
  Run("lcNavigationMesh.update(walker)");
  RunCases({
      // Before any path the entity's own position.
      {"return lcEntity.get_current_path_position(walker)", "{-30, 5, -30}"},
      {"return lcEntity.set_path({40, 5, 0}, walker)", "true"},
      {"return lcEntity.move_along_path(5, walker), lcEntity.move_along_path(1000, walker)", "true false"},
      {"local _, at = lcEntity.get_position(walker) return at[1], at[3]", "40 0"},
      // Past the end of the path its last point.
      {"return lcEntity.get_current_path_position(walker), lcEntity.move_along_path(1, walker)", "{40, 5, 0} false"},
      {"return lcEntity.set_path({500, 5, 0}, walker)", "false"},
      {"return lcEntity.set_path({0, 0, 0}, watch), lcEntity.set_path({0, 0, 0}, level)", "false false"},
  });
  EntityModelNavMeshProperty& nav = NavOf(walker);
  nav.path = {Vec3F(1, 0, 1), Vec3F(2, 0, 2), Vec3F(3, 0, 3)};
  nav.pathIndex = 1;
  RunCases({
      {"return lcEntity.get_current_path_position(walker)", "{2, 0, 2}"},
      {"return lcEntity.set_next_path_index(walker), lcEntity.get_current_path_position(walker)", "true {3, 0, 3}"},
      {"return lcEntity.set_next_path_index(walker), lcEntity.get_current_path_position(walker)", "false {3, 0, 3}"},
      {"return lcEntity.set_next_path_index(watch)", "false"},
  });
  // Without the property the point is where the entity stands, and the entity layer
  // reports it.
  EXPECT_EQ(Run("return lcEntity.get_current_path_position(watch), lcEntity.move_along_path(1, watch)"),
            "{-40, 5, 0} false");
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("[Assert] pNavMeshProperty [Entity,", 0), 0u) << errors[0];
}

TEST_F(lcNavigationTest, HidingSpotsAreReservedNearestFirstUntilNoneIsLeft) {
  Run("lcNavigationMesh.update(walker)");
  EXPECT_EQ(Run("return lcHidingSpot.reserve_closest_spot(walker)"), "false {0, 0, 0} {0, 0, 0}");
  // Spots behind the pillar and a wall as seen from the watch point.
  AddBox("wall", Vec3F(-10, 10, 30), Vec3F(6, 5, 2), NavRole::DontCare, SpotRole::Blocker);
  Run("lcHidingSpot.update(level)");
  const std::vector<HidingSpot> published = spots->GetSpots();
  ASSERT_GE(published.size(), 2u);
  size_t nearest = 0;
  const Vec3F from = TransformOf(walker)->translation;
  for (size_t i = 1; i < published.size(); ++i)
    if (Vec3LengthSq(published[i].position - from) < Vec3LengthSq(published[nearest].position - from)) nearest = i;
  char expected[96];
  std::snprintf(expected, sizeof(expected), "true %g %g", double(published[nearest].position.x),
                double(published[nearest].position.z));
  EXPECT_EQ(Run("local found, at, second = lcHidingSpot.reserve_closest_spot(walker) return found, at[1], at[3]"),
            expected);
  const char* drain = "local n = 0 while lcHidingSpot.reserve_closest_spot(walker) do n = n + 1 end return n";
  EXPECT_EQ(Run(drain), std::to_string(published.size() - 1));
  EXPECT_EQ(Run("return lcHidingSpot.reserve_closest_spot(walker)"), "false {0, 0, 0} {0, 0, 0}");
  // The update fills the list again.
  Run("lcHidingSpot.update(level)");
  EXPECT_EQ(Run(drain), std::to_string(published.size()));

  // With no wall left among the entities, nothing.
  for (Entity* wall : {pillar, Find("wall")})
    static_cast<EntityModelHidingSpotProperty*>(wall->GetModel()->GetProperty(EntityModelProperty::Type::HidingSpot))
        ->role = SpotRole::DontCare;
  Run("lcHidingSpot.update(level)");
  EXPECT_TRUE(spots->GetSpots().empty());
  // A value that is not a level, and a level where an entity belongs.
  EXPECT_EQ(Run("lcHidingSpot.update(walker) return lcHidingSpot.reserve_closest_spot(level)"),
            "false {0, 0, 0} {0, 0, 0}");
  EXPECT_EQ(Warnings().size(), 2u);
}

}  // namespace
}  // namespace LibraryTest
