/*
 * Sets up a level with entity and physics services for the physics tests and turns a BodySpec into
 * a live body. AddBody builds a model from the spec, with MakeTree for the collision shape and
 * Configure for the settings, and adds it to the level as an entity; BodyOf, RigidOf and
 * TransformOf then reach its parts. Frame runs the step, and Deliver passes the queued messages to
 * Record, whose entries the count methods read. SetUp registers the services before it makes the
 * level, and TearDown takes things down in a fixed order.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/MeshObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace PhysicsTest {

using namespace Tamrin;
using WorldTest::MakeGuid;

inline void ExpectNear(const Vec3F& got, const Vec3F& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// What a test body is made of: one shape under its entity's node, and its settings.
struct BodySpec {
  int32_t kind = PhysicsShape::Type::Sphere;
  Vec3F half = Vec3F(0.5f, 0.5f, 0.5f);  // the mesh object's local half-extents
  Vec3F meshScale = Vec3F(1, 1, 1);      // the mesh object's own scale under the entity
  int32_t trigger = 0;
  Vec3F position;
  Vec3F rotation;  // degrees
  Vec3F scale = Vec3F(1, 1, 1);
  float mass = 10.0f;
  Vec3F velocity;
  Vec3F angularVelocity;
  // Zero unless a test asks for gravity, so by default a body floats.
  Vec3F acceleration;
  // The share of speed kept per second: 1 means no damping, 0.5 halves the speed in 100 steps of
  // 0.01.
  float linearDamping = 1.0f;
  float angularDamping = 1.0f;
  bool canSleep = false;
  float sleepEpsilon = 1.0f;
  bool isStatic = false;
  float restitution = 0.4f;
  float friction = 0.7f;
  bool isMainChar = false;
  uint32_t group = 0;
  uint32_t mask = 1;
  bool transform = true;  // whether the entity has a Transform property
};

// One entry for three message kinds: notice is filled for a string message, first and second for a
// trigger, and first alone for a deletion; the unused fields keep their defaults.
struct Received {
  int32_t type;
  std::string notice;
  Guid first, second;
};

// A level with the services its physics needs; bodies are made through entities,
// as the game makes them.
class PhysicsFixture : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    RegisterEntityModelPropertyFactory();
    auto entityService = std::make_unique<EntityService>();
    manager.AddService(std::move(entityService));
    auto physicsService = std::make_unique<PhysicsSceneService>();
    physics = physicsService.get();
    manager.AddService(std::move(physicsService));
    // Passes this as the context that Record casts back, so the handlers must be removed before
    // the fixture dies.
    for (int32_t t : kRecorded) postal->AddHandler(t, this, &Record);
    level = std::make_unique<Level>(MakeGuid(9), "physics");
    level->CreateDefaultComponents();
    scene = dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene));
    entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(entities, nullptr);
  }
  void TearDown() override {
    // Removed entities ride in queued messages; they die before the level.
    postal->ReleaseQueued();
    // Ends the life of scene and entities too, which point into the level and must not be used
    // after this.
    level.reset();
    for (int32_t t : kRecorded) postal->RemoveHandler(t, this);
    // Drops what the level's destruction may have queued, before the templates go.
    postal->ReleaseQueued();
    templates.clear();
    WorldFixture::TearDown();
  }

  static bool Record(void* self, Message* m) {
    Received r{m->GetType(), {}, {}, {}};
    // Each cast that does not fit the message's type gives null and leaves its fields alone. The
    // values are copied, so no entry refers to the message later.
    if (auto* notice = dynamic_cast<SimpleMsg1<std::string>*>(m)) r.notice = notice->GetValue();
    if (auto* trigger = dynamic_cast<SimpleMsg3<Guid, Guid, Vec3F>*>(m)) {
      r.first = trigger->GetValue1();
      r.second = trigger->GetValue2();
    }
    if (auto* e = dynamic_cast<EntityMsg*>(m)) r.first = e->entityGuid;
    static_cast<PhysicsFixture*>(self)->received.push_back(r);
    return true;
  }

  // Delivers what the step posted and keeps it in `received`.
  std::vector<Received>& Deliver() {
    // Starts afresh, so the counts cover one delivery only, and the returned reference changes
    // with the next call.
    received.clear();
    postal->Dispatch();
    return received;
  }
  int CountNotices(const std::string& notice) const {
    int n = 0;
    for (const Received& r : received) n += r.type == MessageType::LevelNotify && r.notice == notice;
    return n;
  }
  int CountOf(int32_t type) const {
    int n = 0;
    for (const Received& r : received) n += r.type == type;
    return n;
  }

  // A box as an indexed triangle list of positions.
  static RefPtr<Mesh> BoxMesh(const Vec3F& half) {
    RefPtr<Mesh> mesh(new Mesh);
    mesh->primitiveType = PrimitiveType::TriangleList;
    mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
    std::vector<float> corners;
    // The bits of i choose the signs of x, y and z: corner 5 is binary 101, so +x, -y, +z.
    for (int i = 0; i < 8; ++i)
      for (float c : {i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z})
        corners.push_back(c);
    std::vector<uint8_t> bytes(corners.size() * sizeof(float));
    std::memcpy(bytes.data(), corners.data(), bytes.size());
    mesh->vertexData.SetData(bytes);
    // Two triangles for each of the six faces, wound so that their right-hand normals point
    // outwards; 0, 2, 1 gives -z.
    mesh->indices16 = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    mesh->bound.SetFromPoints(-half, half);
    return mesh;
  }

  static RefPtr<TopSceneNode> MakeTree(const BodySpec& spec) {
    RefPtr<TopSceneNode> root(new TopSceneNode);
    // The mesh carries the bound through a level file.
    RefPtr<MeshObject> mesh(new MeshObject(BoxMesh(spec.half)));
    mesh->localBound.SetFromPoints(-spec.half, spec.half);
    mesh->transform.scale = spec.meshScale;
    mesh->SetCollisionShape(uint32_t(spec.kind), spec.trigger);
    root->AddChild(RefPtr<SceneObject>(mesh.Get()));
    return root;
  }

  static void Configure(EntityModelPhysicsProperty& p, const BodySpec& spec) {
    p.m_Mass = spec.mass;
    p.m_InitVelocity = spec.velocity;
    p.m_InitAngularVelocity = spec.angularVelocity;
    p.m_InitAcceleration = spec.acceleration;
    p.m_LinearDampingValue = spec.linearDamping;
    p.m_AngularDampingValue = spec.angularDamping;
    p.m_CanSleepValue = spec.canSleep;
    p.m_SleepEpsilonValue = spec.sleepEpsilon;
    p.m_IsStaticValue = spec.isStatic;
    p.m_RestitutionValue = spec.restitution;
    p.m_FrictionValue = spec.friction;
    p.m_IsMainCharValue = spec.isMainChar;
    p.m_CollisionGroup = spec.group;
    p.m_TargetCollisionGroup = spec.mask;
  }

  // An entity of the level with a transform, its scene graph and a physics
  // property; its body is built as it enters the level.
  Entity* AddBody(const std::string& name, const BodySpec& spec) {
    auto model = std::make_unique<EntityModel>(AssetLocation::MakeEmpty(0), nullptr);
    if (spec.transform) {
      auto* transform = new EntityModelTransformProperty;
      // The setter is used because the orientation must follow the degrees: 90 about y gives a
      // quaternion y of 0.7071.
      transform->SetValueVec3F(0, &spec.rotation);
      transform->translation = spec.position;
      transform->scale = spec.scale;
      model->SetProperty(transform);
    }
    auto* sceneGraph = new EntityModelSceneGraphProperty;
    sceneGraph->SetSceneNode(MakeTree(spec));
    model->SetProperty(sceneGraph);
    auto* physicsProperty = new EntityModelPhysicsProperty;
    Configure(*physicsProperty, spec);
    model->SetProperty(physicsProperty);
    // Everything must be set on the model by now, since the body is built as the entity enters the
    // level here.
    Entity* entity = entities->AddEntity(model.get(), name);
    // Kept until TearDown, which clears the list only after the level has gone.
    templates.push_back(std::move(model));
    return entity;
  }

  // A static slab whose top is y = 0.5.
  Entity* AddGround(Vec3F half = Vec3F(10, 0.5f, 10)) {
    BodySpec ground;
    ground.kind = PhysicsShape::Type::OBB;
    ground.half = half;
    // Places the centre so that the top stays at 0.5 for any half height: 0.5 gives 0, and 2 gives
    // -1.5.
    ground.position.y = 0.5f - half.y;
    ground.isStatic = true;
    return AddBody("Ground", ground);
  }

  static PhysicsBody* BodyOf(const Entity* e) {
    EntityModelPhysicsProperty* p = PhysicsPropertyOf(e);
    return p ? p->m_pBody : nullptr;
  }
  // Dereferences without a check, so the entity must have a body; BodyOf can return null.
  static RigidBody& RigidOf(const Entity* e) { return *BodyOf(e)->m_pRigidBody; }
  static EntityModelTransformProperty* TransformOf(const Entity* e) {
    return static_cast<EntityModelTransformProperty*>(e->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
  }

  // One frame as the program runs it: the entities' pass, then the physics step.
  void Frame(float dt) {
    entities->Update();
    scene->Advance(dt);
  }
  void Steps(int n) {
    // A frame of 0.01 is one physics step, so n frames run n steps.
    for (int i = 0; i < n; ++i) Frame(0.01f);
  }

  // SetUp and TearDown both walk this list, so a type added here is registered and removed alike;
  // one missing from it never reaches received.
  static constexpr int32_t kRecorded[] = {MessageType::TriggerNotify, MessageType::LevelNotify,
                                          MessageType::DeleteEntityRequest};
  PhysicsSceneService* physics = nullptr;
  std::unique_ptr<Level> level;
  PhysicsScene* scene = nullptr;
  EntityManager* entities = nullptr;
  std::vector<std::unique_ptr<EntityModel>> templates;
  std::vector<Received> received;
};

}  // namespace PhysicsTest
