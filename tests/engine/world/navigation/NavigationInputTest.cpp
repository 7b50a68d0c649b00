/*
 * Checks that the navigation mesh and the hiding spots take their input from entities in a level.
 * Tests place static bodies whose model properties carry a navigation role and a hiding-spot role,
 * then call CollectGeometry and Build on the mesh or Update on the spots. Collecting and building
 * are separate steps: the first reads ground and blockers from the bodies, the second turns them
 * into cells. Hiding spots come last because they need the finished mesh.
 */
#include "engine/world/navigation/HidingSpotManager.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "tests/engine/world/physics/PhysicsTestSupport.h"
#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

using PhysicsTest::BodySpec;
using Role = EntityModelNavMeshProperty::Role;
using HideRole = EntityModelHidingSpotProperty::Role;

class NavigationInputTest : public PhysicsTest::PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(LevelComponent::Type::NavigationMesh));
    spots = dynamic_cast<HidingSpotManager*>(level->GetComponent(LevelComponent::Type::HidingSpotManager));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(spots, nullptr);
  }

  static BodySpec Spec(int32_t kind, Vec3F position, Vec3F half) {
    BodySpec spec;
    spec.kind = kind;
    spec.position = position;
    spec.half = half;
    spec.isStatic = true;
    return spec;
  }

  // A static body with navigation and hiding-spot roles given before it enters the level.
  Entity* Add(const std::string& name, const BodySpec& spec, uint32_t navRole, uint32_t hideRole = HideRole::DontCare,
              bool collision = true) {
    Entity* entity = AddBody(name, spec);
    auto* nav = EntityModelNavMeshProperty::Create(level.get());
    nav->role = navRole;
    entity->GetModel()->SetProperty(nav);
    auto* hide = EntityModelHidingSpotProperty::Create(level.get());
    hide->role = hideRole;
    entity->GetModel()->SetProperty(hide);
    // Collision is switched off through value 0 of the physics property, while the body itself
    // stays. Such an entity is refused as a blocker.
    if (!collision) {
      const bool off = false;
      PhysicsPropertyOf(entity)->SetValueBool(0, &off);
    }
    // A frame of no length is enough for the entity to enter the level with its roles already set.
    Frame(0.0f);
    return entity;
  }
  // The centre at y = -1 with half height 1 puts the walkable face at 0.
  Entity* Ground(const std::string& name = "ground", Vec3F position = Vec3F(0, -1, 0)) {
    return Add(name, Spec(PhysicsShape::Type::AABB, position, Vec3F(50, 1, 50)), Role::Ground);
  }

  NavigationMesh* mesh = nullptr;
  HidingSpotManager* spots = nullptr;
};

TEST_F(NavigationInputTest, GroundAndBlockersComeFromTheBodies) {
  Ground();
  Entity* post = Add("post", Spec(PhysicsShape::Type::AABB, Vec3F(10, 0, 0), Vec3F(1, 1, 1)), Role::Blocker);
  Add("ball", Spec(PhysicsShape::Type::Sphere, Vec3F(-20, 0, 0), Vec3F(1, 1, 1)), Role::Blocker);
  Add("crate", Spec(PhysicsShape::Type::OBB, Vec3F(0, 0, 20), Vec3F(2, 1, 2)), Role::Blocker);
  Add("rug", Spec(PhysicsShape::Type::AABB, Vec3F(0, 0, -20), Vec3F(2, 1, 2)), Role::DontCare);
  ASSERT_TRUE(mesh->CollectGeometry());
  ASSERT_EQ(mesh->GetGroundAreas().size(), 1u);
  EXPECT_FLOAT_EQ(mesh->GetGroundHeight(), 0.0f);
  // Only the post and the crate count: the ball is a sphere, and the rug has no navigation role.
  ASSERT_EQ(mesh->GetBlockers().size(), 2u);
  Vec2F lo, hi;
  QuadBounds(mesh->GetBlockers()[0], lo, hi);
  EXPECT_NEAR(lo.x, 5, 1e-4f);
  EXPECT_NEAR(hi.x, 15, 1e-4f);
  EXPECT_NEAR(hi.y, 5, 1e-4f);

  // A blocker added by hand stays until the next collection.
  EXPECT_FALSE(mesh->AddBlocker(post));  // the same outline again touches itself
  mesh->Build();
  std::vector<Vec3F> path;
  // Round the post's grown outline [5, 15] x [-5, 5] by two of its corners.
  EXPECT_TRUE(mesh->FindPath(0, 10, 0, 20, 10, 0, path));
  // Start, two corners and end. The straight line along z = 0 would run through the post, while
  // the crate's outline begins only at z = 14.
  EXPECT_EQ(path.size(), 4u);
}

TEST_F(NavigationInputTest, OnlyTheFirstGroundEntityCounts) {
  Add("none", Spec(PhysicsShape::Type::AABB, Vec3F(0, 0, 0), Vec3F(1, 1, 1)), Role::Blocker);
  // Without a ground the collection fails and takes no blocker either. The same entity is accepted
  // further down, once a ground surrounds it.
  EXPECT_FALSE(mesh->CollectGeometry());
  EXPECT_TRUE(mesh->GetGroundAreas().empty());
  EXPECT_TRUE(mesh->GetBlockers().empty());

  Ground("first");
  Ground("second", Vec3F(500, 9, 0));
  EXPECT_TRUE(mesh->CollectGeometry());
  ASSERT_EQ(mesh->GetGroundAreas().size(), 1u);
  // The second ground has its top at 9 + 1 = 10, so a height of 0 shows that the first was used.
  EXPECT_FLOAT_EQ(mesh->GetGroundHeight(), 0.0f);
  EXPECT_EQ(mesh->GetBlockers().size(), 1u);
}

TEST_F(NavigationInputTest, RefusedBlockersAreNamedInOneWarning) {
  WorldTest::StartLog();
  Ground();
  // Grown by the margin of 4, this post reaches x = 48 + 1 + 4 = 53, beyond the ground's edge at
  // 50.
  Entity* edge = Add("edge_post", Spec(PhysicsShape::Type::AABB, Vec3F(48, 0, 0), Vec3F(1, 1, 1)), Role::Blocker);
  Entity* gone = Add("gone", Spec(PhysicsShape::Type::AABB, Vec3F(0, 0, 0), Vec3F(1, 1, 1)), Role::Blocker);
  Entity* off = Add("off", Spec(PhysicsShape::Type::AABB, Vec3F(-20, 0, 0), Vec3F(1, 1, 1)), Role::Blocker,
                    HideRole::DontCare, false);
  gone->SetPendingDeletion();
  EXPECT_TRUE(mesh->CollectGeometry());
  EXPECT_TRUE(mesh->GetBlockers().empty());
  EXPECT_FALSE(mesh->AddBlocker(edge));
  EXPECT_FALSE(mesh->AddBlocker(gone));
  EXPECT_FALSE(mesh->AddBlocker(off));
  const std::string log = WorldTest::LogText();
  const std::string line = "[NavigationMesh::AddBlocker] Blocker [edge_post] dropped";
  EXPECT_NE(log.find(line), std::string::npos);
  // An entity about to be deleted or without collision is passed over silently; only an outline
  // that does not fit is worth a warning.
  EXPECT_EQ(log.find("[gone]"), std::string::npos);
  EXPECT_EQ(log.find("[off]"), std::string::npos);
  Log::Close();
}

// As after loading: the entities get their bodies only when the entity manager readies
// them, which comes after the mesh; the input still reaches the next build.
TEST_F(NavigationInputTest, LevelReadyCollectsForTheNextBuildOnceBodiesExist) {
  WorldTest::StartLog();
  std::vector<Entity*> loaded{Ground(),
                              Add("post", Spec(PhysicsShape::Type::AABB, Vec3F(10, 0, 0), Vec3F(1, 1, 1)), Role::Blocker)};
  mesh->CollectGeometry();
  mesh->Build();
  const size_t cells = mesh->GetCells().size();
  // Bare ground gives two cells, so more than two shows that the post was cut out. The count is
  // the reference for the rebuild below.
  ASSERT_GT(cells, 2u);
  for (Entity* entity : loaded) {
    auto* sceneGraph = static_cast<EntityModelSceneGraphProperty*>(
        entity->GetModel()->GetProperty(EntityModelProperty::Type::SceneGraph));
    // Detached with its node kept and no body: as read from a file.
    const RefPtr<TopSceneNode> node = sceneGraph->GetSceneNode();
    sceneGraph->OnDetach();
    // While level is null, putting the node back makes no body, which the assertion below
    // confirms. The level must be restored only afterwards.
    sceneGraph->level = nullptr;
    sceneGraph->SetSceneNode(node);
    sceneGraph->level = level.get();
    ASSERT_EQ(BodyOf(entity), nullptr);
  }
  // With the cells gone, finding none after OnLevelReady shows that it only collects and leaves
  // building to the caller.
  mesh->DeleteCells();
  level->OnLevelReady();
  ASSERT_NE(BodyOf(loaded[0]), nullptr);
  EXPECT_TRUE(mesh->GetCells().empty());
  mesh->Build();
  EXPECT_EQ(mesh->GetCells().size(), cells);
  EXPECT_EQ(mesh->GetBlockers().size(), 1u);
  EXPECT_EQ(WorldTest::LogText().find("pPhysicsNode"), std::string::npos);
  Log::Close();
}

TEST_F(NavigationInputTest, HidingSpotsFromBlockerWallsAndWatchPoints) {
  Ground();
  Add("wall", Spec(PhysicsShape::Type::AABB, Vec3F(0, 0, 0), Vec3F(6, 1, 6)), Role::Blocker, HideRole::Blocker);
  Entity* guard = AddBody("guard", Spec(PhysicsShape::Type::Sphere, Vec3F(0, 0, -40), Vec3F(1, 1, 1)));
  auto* watch = EntityModelHidingSpotProperty::Create(level.get());
  watch->role = HideRole::Generator;
  guard->GetModel()->SetProperty(watch);
  // The mesh has to be built before Update. Its hole around the wall reaches 6 + 4 = 10, and step
  // points 6 in front of the wall stand at 12, so they are still on the mesh.
  mesh->CollectGeometry();
  mesh->Build();
  ASSERT_TRUE(spots->Update());
  // All four come from the one box marked as a hiding-spot blocker; the ground has no such role
  // and adds none.
  EXPECT_EQ(spots->GetWalls().size(), 4u);
  ASSERT_EQ(spots->GetGenerators().size(), 1u);
  EXPECT_EQ(spots->GetGenerators()[0].GetPosition(), Vec2F(0, -40));
  ASSERT_FALSE(spots->GetSpots().empty());
  for (const HidingSpot& spot : spots->GetSpots()) {
    EXPECT_GT(spot.position.z, 6.0f);
    EXPECT_FLOAT_EQ(spot.position.y, 3.0f);
  }
  Vec3F position, second;
  EXPECT_TRUE(spots->ReserveClosestSpot(Vec3F(0, 0, 40), position, second));
}

}  // namespace
}  // namespace NavTest
