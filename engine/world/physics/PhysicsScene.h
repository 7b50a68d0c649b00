#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Service.h"
#include "engine/core/Vec.h"
#include "engine/scene/LevelComponent.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/world/physics/RigidBody.h"

namespace Tamrin {

class Entity;
class Level;
class MeshObject;
class SceneObject;

// Two touching bodies, kept by value for one step.
struct Contact {
  RigidBody* m_pBodyA = nullptr;
  RigidBody* m_pBodyB = nullptr;
  Entity* m_pEntityA = nullptr;
  Entity* m_pEntityB = nullptr;
  Vec3F m_Normal;  // unit, from body B toward body A
  float m_Depth = 0.0f;
  // Both are 0 unless both restitutions are non-zero.
  float m_Friction = 0.0f;
  float m_Restitution = 0.0f;
  Vec3F m_Point;  // world space
  // The bodies' places in the sorted body list, for the depth updates.
  uint32_t m_IndexA = 0;
  uint32_t m_IndexB = 0;
};

// One simulated entity: its rigid body, its collision filter and the shapes of its
// scene graph. The shapes belong to their mesh objects; only the first one is used.
class PhysicsBody : public MemObj {
 public:
  PhysicsBody() = default;
  ~PhysicsBody() override;
  PhysicsBody(const PhysicsBody&) = delete;
  PhysicsBody& operator=(const PhysicsBody&) = delete;

  PhysicsShape* FirstShape() const { return m_Shapes.empty() ? nullptr : m_Shapes[0]; }
  // A mesh object given another collision kind deletes the shape the body took: the
  // body then takes its tree's shapes again, as its build did.
  // It also sizes the shape and the inertia again when the tree's scale has changed
  // (the editor's scale tool, a script), so that the body is as large as it is drawn.
  void RetakeShapes();

  Entity* m_pEntity = nullptr;
  RigidBody* m_pRigidBody = nullptr;  // owned
  int32_t m_Group = 0;                // a bit index, 0 to 31
  uint32_t m_Mask = 0;                // one bit per group this body collides with
  std::vector<PhysicsShape*> m_Shapes;
  std::vector<MeshObject*> m_MeshObjects;  // of the tree, with or without a shape
  Vec3F m_ShapeScale;  // the first shape's world scale its size and inertia were made for
  Vec3F m_BoxMin;  // footprint: x and z refreshed every step, y stays 0
  Vec3F m_BoxMax;

  // Vertical reach of the first shape at the current pose, for the broad phase.
  float m_ReachMin = 0.0f;
  float m_ReachMax = 0.0f;
  uint32_t m_Index = 0;  // place in the sorted body list
};

// Level component kind 1: the level's rigid bodies, stepped at a fixed rate by the
// physics-scene service, with the game's own rules run inside the step. Main thread
// only. Nothing of it is stored in the level file.
class PhysicsScene : public LevelComponent {
 public:
  explicit PhysicsScene(Level* level);
  ~PhysicsScene() override;

  Type::Enum GetType() const override { return Type::PhysicsScene; }
  void OnRemove() override;
  // Joins the physics-scene service's list; the component creator calls it.
  void Register();

  // Null without a root node or with a group outside 0 to 31 (logged).
  PhysicsBody* CreateBody(Entity* entity, SceneObject* root, int32_t group, uint32_t mask, float mass,
                          const Vec3F& velocity, const Vec3F& angularVelocity, const Vec3F& acceleration,
                          float linearDamping, float angularDamping, bool canSleep, float sleepEpsilon,
                          bool isStatic, float restitution, float friction, bool isMainChar);
  // Deletes the body; a body of another scene is left alone.
  void RemoveBody(PhysicsBody* body);

  // One frame with the level's frame time.
  void Step();
  // One frame of dt seconds; 0 syncs the bodies to their entities instead.
  void Advance(float dt);
  // Pushes every dynamic body within the radius away from the source.
  void Explosion(PhysicsBody* source, float radius);

  const std::vector<PhysicsBody*>& GetBodies() const { return m_Bodies; }
  // The random numbers of the collapse (rand() unless a test sets its own).
  void SetRandomSource(int (*random)()) { m_Random = random ? random : &DefaultRandom; }

  std::vector<Contact> m_Contacts;
  std::vector<Vec3F> m_MainCharNormals;
  std::vector<std::string> m_MainCharContacts;  // names of what the main character stands on
  float m_CollapseHeight = -3.4028235e38f;        // threshold on z
  float m_CollapseOffset = 0.0f;
  float m_CollapseGravity = 0.0f;
  int32_t m_ContactListPeriod = 10;
  bool m_CollapseMode = false;
  bool m_SlowMotion = false;
  float m_TimeStep = 0.01f;
  float m_Accumulator = 0.0f;
  int32_t m_ContactListCounter = 0;
  std::vector<PhysicsBody*> m_Bodies;  // owned, in broad-phase order
  std::vector<std::pair<PhysicsBody*, PhysicsBody*>> m_Pairs;

  // Narrow phase (one pair, A earlier in the body list) and resolvers.
  void TestPair(PhysicsBody& a, PhysicsBody& b);
  void ResolveContact(Contact& c);
  void ResolveCharacterContact(Contact& c);

 private:
  static int DefaultRandom();

  void SubStep();
  void IntegrateBodies();
  void BroadPhase();
  void ProcessContacts();
  void ApplyBodyRules(PhysicsBody& body);
  void WriteBack();
  void SyncFrozen();
  void RefreshFootprint(PhysicsBody& body);

  bool CollideSphereSphere(PhysicsBody& a, PhysicsBody& b);
  bool CollideBoxSphere(PhysicsBody& box, PhysicsBody& sphere);
  bool CollideMPR(PhysicsBody& a, PhysicsBody& b);
  void AppendContact(PhysicsBody& a, PhysicsBody& b, const Vec3F& normal, float depth, const Vec3F& point);

  void SeparateBodies(Contact& c, float inverseMassSum);
  // Moves the other contacts of the bodies by the pushes dA of A and dB of B.
  void AdjustDepths(const Contact& c, const Vec3F& dA, const Vec3F& dB);
  void IndexContacts();
  // Whether the per-body contact lists of this step hold c.
  bool IsIndexed(const Contact& c) const;

  // Contact i's place in the contact lists of its two bodies, flat.
  std::vector<uint32_t> m_BodyContactStart;
  std::vector<uint32_t> m_BodyContacts;
  int (*m_Random)() = &DefaultRandom;
};

// Service 12: steps every live physics scene once per update pass.
class PhysicsSceneService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::PhysicsSceneService;

  PhysicsSceneService() : Service(kId, 0) {}
  bool OnUpdate() override;

  void AddScene(PhysicsScene* scene) { m_Scenes.push_back(scene); }
  void RemoveScene(PhysicsScene* scene);
  const std::vector<PhysicsScene*>& GetScenes() const { return m_Scenes; }

 private:
  std::vector<PhysicsScene*> m_Scenes;
};

// The support point of the body's first shape farthest along the unit direction.
Vec3F GetSupportPoint(const PhysicsBody& body, const Vec3F& direction);

// Level component creator of kind 1.
LevelComponent* CreatePhysicsScene(Level* level);

}  // namespace Tamrin
