/*
 * Checks the navigation properties of an entity model as data, made by the factory, Create and
 * Clone and written to and read from a byte stream, and then as behaviour, with an entity walking
 * a path. SetPath starts its search at the entity's translation and fills path and pathIndex;
 * MoveAlongPath reads these two and writes the same translation, so a walk needs a successful
 * SetPath first. The walking tests share one fixture with a level, a built mesh and one entity.
 */
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

using PT = EntityModelProperty::Type;
using WorldTest::Bytes;
using WorldTest::ByteStream;

TEST(NavigationProperties, FactoryMakesBothKindsWithTheirRolesAndNames) {
  RegisterEntityModelPropertyFactory();
  struct Case {
    uint32_t kind;
    const char* typeName;
    const char* valueName;
    std::vector<std::string> names;
  } cases[] = {
      {PT::NavigationMesh, "Navigation Mesh", "Type", {"Don't Care", "Blocker", "Ground"}},
      {PT::HidingSpot, "Hiding Spot", "Hiding Spot Type", {"Don't Care", "Blocker", "Generator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeName);
    std::unique_ptr<EntityModelProperty> p(CreateEntityModelProperty(c.kind));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uint32_t(p->GetType()), c.kind);
    EXPECT_EQ(p->GetTypeName(), c.typeName);
    EXPECT_EQ(p->GetPropertyCount(), 1);
    EXPECT_EQ(p->GetPropertyType(0), EntityModelProperty::ValueType::Enum_);
    EXPECT_EQ(p->GetPropertyName(0), c.valueName);
    std::vector<std::string> names;
    EXPECT_TRUE(p->GetEnumNames(0, names));
    EXPECT_EQ(names, c.names);
    // Starts at 9, outside the three roles, so the check for 0 also fails if GetValueUInt returns
    // true without writing.
    uint32_t role = 9;
    EXPECT_TRUE(p->GetValueUInt(0, &role));
    EXPECT_EQ(role, 0u);

    // The record is the mask and the role, nothing more.
    const uint32_t two = 2;
    // Mask 1 and role 2 differ on purpose: a record that held them in the other order would not
    // match.
    p->SetValueUInt(0, &two);
    p->overrideMask = 1;
    ByteStream out;
    ASSERT_TRUE(p->Save(out));
    EXPECT_EQ(out.data, Bytes().U32(1).U32(2).out);
    std::unique_ptr<EntityModelProperty> back(CreateEntityModelProperty(c.kind));
    ByteStream in(out.data, 34);
    ASSERT_TRUE(back->Load(in));
    // Role still holds the 0 read before the save, so the 2 can only come from the loaded record.
    back->GetValueUInt(0, &role);
    EXPECT_EQ(role, 2u);
  }
}

TEST(NavigationProperties, CreateForALevelHasNoEntity) {
  // A made-up address that is compared but must not be followed: Create may store the level here,
  // not read from it.
  Level* level = reinterpret_cast<Level*>(uintptr_t(0x1000));
  std::unique_ptr<EntityModelNavMeshProperty> nav(EntityModelNavMeshProperty::Create(level));
  std::unique_ptr<EntityModelHidingSpotProperty> spot(EntityModelHidingSpotProperty::Create(level));
  std::unique_ptr<EntityModelLightingProperty> lighting(EntityModelLightingProperty::Create(level));
  // The list needs one element type, hence the casts of three different classes to their base.
  for (const EntityModelProperty* p : {static_cast<EntityModelProperty*>(nav.get()),
                                       static_cast<EntityModelProperty*>(spot.get()),
                                       static_cast<EntityModelProperty*>(lighting.get())}) {
    EXPECT_EQ(p->level, level);
    EXPECT_EQ(p->entity, nullptr);
  }
  EXPECT_EQ(nav->role, 0u);
  EXPECT_EQ(spot->itemNames.size(), 3u);
  EXPECT_TRUE(lighting->castDynamicShadow);
}

TEST(NavigationProperties, CloneCopiesTheMaskOnlyFromAnEntitysProperty) {
  Level* level = nullptr;
  EntityModelNavMeshProperty source;
  source.role = 1;
  source.overrideMask = 1;
  source.path = {Vec3F(1, 2, 3)};
  // The source has no entity yet, as in an asset: the clone takes the role but starts with mask 0
  // and no path.
  std::unique_ptr<EntityModelProperty> ofAsset(source.Clone(level, nullptr));
  EXPECT_EQ(static_cast<EntityModelNavMeshProperty*>(ofAsset.get())->role, 1u);
  EXPECT_EQ(ofAsset->overrideMask, 0u);
  EXPECT_TRUE(static_cast<EntityModelNavMeshProperty*>(ofAsset.get())->path.empty());

  Entity owner(WorldTest::MakeGuid(5), nullptr, nullptr);
  // With an entity on the source the mask is carried over too, and the clone belongs to the entity
  // passed to Clone.
  source.entity = &owner;
  std::unique_ptr<EntityModelProperty> ofEntity(source.Clone(level, &owner));
  EXPECT_EQ(ofEntity->overrideMask, 1u);
  EXPECT_EQ(ofEntity->entity, &owner);

  EntityModelHidingSpotProperty spot;
  spot.role = 2;
  std::unique_ptr<EntityModelProperty> spotCopy(spot.Clone(level, nullptr));
  EXPECT_EQ(static_cast<EntityModelHidingSpotProperty*>(spotCopy.get())->role, 2u);
}

// Ground over [-50, 50]^2 with a blocker whose grown outline is [-5, 5]^2, and an entity to its
// left at x -10. The fixture deletes only the level and the entity; mesh, transform and nav are
// plain pointers and must not be used after TearDown has reset those two.
class PathFollowingTest : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    level = std::make_unique<Level>(WorldTest::MakeGuid(9), "walk");
    level->CreateDefaultComponents();
    mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(LevelComponent::Type::NavigationMesh));
    mesh->AddGroundArea(Box(0, 0, 50, 50, -1, 1));
    mesh->AddBlockerAABB(Box(0, 0, 1, 1));
    mesh->Build();
    auto* model = new EntityModel(AssetLocation{}, level.get());
    transform = new EntityModelTransformProperty;
    // Height 7 is off the ground, so a test can see that walking changes x and z but keeps y.
    transform->translation = Vec3F(-10, 7, 0);
    model->SetProperty(transform);
    nav = EntityModelNavMeshProperty::Create(level.get());
    model->SetProperty(nav);
    entity = std::make_unique<Entity>(WorldTest::MakeGuid(10), model, level.get());
    // The entity's constructor takes the model, so the link back can only be set once both exist.
    model->SetEntity(entity.get());
  }
  void TearDown() override {
    // The entity was built with a pointer to the level, so it goes first.
    entity.reset();
    level.reset();
    postal->ReleaseQueued();
    WorldFixture::TearDown();
  }

  std::unique_ptr<Level> level;
  NavigationMesh* mesh = nullptr;
  EntityModelTransformProperty* transform = nullptr;
  EntityModelNavMeshProperty* nav = nullptr;
  std::unique_ptr<Entity> entity;
};

TEST_F(PathFollowingTest, SetPathSearchesFromTheEntityAndPointsAtTheFirstStep) {
  ASSERT_TRUE(nav->SetPath(Vec3F(1, 0, 10)));
  ASSERT_EQ(nav->path.size(), 3u);
  // path[0] is where the entity stands, so the first point to walk to is path[1], here the blocker
  // corner (-5, 5).
  EXPECT_EQ(nav->pathIndex, 1u);
  EXPECT_NEAR(nav->path[1].x, -5, 1e-3f);
  EXPECT_NEAR(nav->path[1].z, 5, 1e-3f);

  // Same cell: start and goal only.
  ASSERT_TRUE(nav->SetPath(Vec3F(-10, 0, 3)));
  EXPECT_EQ(nav->path.size(), 2u);

  // A goal inside the blocker fails, leaving the path empty and the index at 1.
  EXPECT_FALSE(nav->SetPath(Vec3F(0, 0, 0)));
  EXPECT_TRUE(nav->path.empty());
  EXPECT_EQ(nav->pathIndex, 1u);

  // Without an entity there is no position to start from.
  EntityModelNavMeshProperty loose;
  EXPECT_FALSE(loose.SetPath(Vec3F(1, 0, 10)));
}

TEST_F(PathFollowingTest, MoveAlongPathCarriesOnOverCornersAndStopsOnTheGoal) {
  ASSERT_TRUE(nav->SetPath(Vec3F(1, 0, 10)));
  const Vec3F corner = nav->path[1], goal = nav->path[2];
  // A step of length 0 moves nothing but still returns true, as the goal is not reached.
  EXPECT_TRUE(nav->MoveAlongPath(0.0f));
  EXPECT_EQ(transform->translation, Vec3F(-10, 7, 0));

  // From (-10, 0) to (-5, 5) is about 7.07, so the step is about 8.07. The last 1 goes along (6,
  // 5) towards the goal and ends near (-4.23, 5.64).
  const float first = std::hypot(corner.x + 10, corner.z);
  // Past the corner by 1: the rest is carried towards the goal in the same call.
  EXPECT_TRUE(nav->MoveAlongPath(first + 1.0f));
  EXPECT_EQ(nav->pathIndex, 2u);
  const float dx = goal.x - corner.x, dz = goal.z - corner.z, len = std::hypot(dx, dz);
  EXPECT_NEAR(transform->translation.x, corner.x + dx / len, 1e-3f);
  EXPECT_NEAR(transform->translation.z, corner.z + dz / len, 1e-3f);
  EXPECT_FLOAT_EQ(transform->translation.y, 7.0f);

  // Far more than the way left: the entity is put on the goal instead of past it, and false
  // reports the end. A further call returns false as well.
  EXPECT_FALSE(nav->MoveAlongPath(1000.0f));
  EXPECT_NEAR(transform->translation.x, goal.x, 1e-4f);
  EXPECT_NEAR(transform->translation.z, goal.z, 1e-4f);
  EXPECT_FALSE(nav->MoveAlongPath(1.0f));
}

}  // namespace
}  // namespace NavTest
