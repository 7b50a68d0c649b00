#include <cmath>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using K = PhysicsShape::Type;

class PhysicsContactTest : public PhysicsFixture {
 protected:
  // A static body at the origin and a dynamic one overlapping it from above, a little
  // to the right so that the static one comes first in the sweep.
  void MakePair(int32_t lowKind, int32_t highKind, int32_t lowTrigger = 0, int32_t highTrigger = 0) {
    BodySpec spec;
    spec.kind = lowKind;
    spec.trigger = lowTrigger;
    spec.isStatic = true;
    low = AddBody("Low", spec);
    spec.kind = highKind;
    spec.trigger = highTrigger;
    spec.isStatic = false;
    spec.position = Vec3F(0.1f, 0.8f, 0.0f);
    high = AddBody("High", spec);
  }
  Entity* low = nullptr;
  Entity* high = nullptr;
};

struct PairCase {
  const char* name;
  int32_t lowKind, highKind, lowTrigger, highTrigger;
  size_t contacts;
  int notifications;
  bool boxFirst;  // the box is the contact's first body whatever the sweep order
};

TEST_F(PhysicsContactTest, PairKindsAndTriggerTypesDecideContactsAndNotifications) {
  const PairCase cases[] = {
      {"sphere sphere", K::Sphere, K::Sphere, 0, 0, 1, 0, false},
      {"box sphere", K::OBB, K::Sphere, 0, 0, 1, 0, false},
      {"sphere box", K::Sphere, K::OBB, 0, 0, 1, 0, true},
      {"box box", K::OBB, K::OBB, 0, 0, 1, 0, false},
      {"cylinder sphere", K::Cylinder, K::Sphere, 0, 0, 1, 0, false},
      {"cone box", K::Cone, K::OBB, 0, 0, 1, 0, false},
      {"notifying solid", K::Sphere, K::Sphere, 1, 0, 1, 2, false},
      {"notifying solid box", K::OBB, K::OBB, 0, 1, 1, 2, false},
      {"trigger only", K::Sphere, K::Sphere, 0, 2, 0, 2, false},
      {"trigger only box sphere", K::Sphere, K::OBB, 2, 0, 0, 2, true},
      {"trigger only MPR", K::Cylinder, K::OBB, 2, 1, 0, 2, false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakePair(c.lowKind, c.highKind, c.lowTrigger, c.highTrigger);
    scene->Advance(0.01f);
    ASSERT_EQ(scene->m_Contacts.size(), c.contacts);
    if (c.contacts) {
      const Contact& contact = scene->m_Contacts[0];
      EXPECT_EQ(contact.m_pEntityA, c.boxFirst ? high : low);
      // The normal pushes the first body away from the second.
      const Vec3F fromSecond = RigidOf(contact.m_pEntityA).m_Position - RigidOf(contact.m_pEntityB).m_Position;
      EXPECT_GT(Vec3Dot(contact.m_Normal, fromSecond), 0.0f);
      EXPECT_NEAR(Vec3Length(contact.m_Normal), 1.0f, 1e-4f);
      // Resolved: the dynamic body was pushed out of the static one.
      EXPECT_NEAR(contact.m_Depth, 0.0f, 1e-5f);
      EXPECT_GT(Vec3Dot(RigidOf(high).m_Position - Vec3F(0.1f, 0.8f, 0.0f), fromSecond) *
                    (contact.m_pEntityA == high ? 1.0f : -1.0f),
                0.0f);
    }
    Deliver();
    ASSERT_EQ(CountOf(MessageType::TriggerNotify), c.notifications);
    if (c.notifications) {
      // Each shape tells its own entity about the other one, the first body first.
      const Entity* first = scene->GetBodies()[0]->m_pEntity;
      const Entity* second = scene->GetBodies()[1]->m_pEntity;
      EXPECT_EQ(received[0].first, second->GetGuid());
      EXPECT_EQ(received[0].second, first->GetGuid());
      EXPECT_EQ(received[1].first, first->GetGuid());
      EXPECT_EQ(received[1].second, second->GetGuid());
    }
    low->SetPendingDeletion();
    high->SetPendingDeletion();
    entities->Update();
    postal->ReleaseQueued();
  }
}

TEST_F(PhysicsContactTest, TriggerOfTypeTwoNotifiesOnEveryStepAndNeverPushes) {
  MakePair(K::OBB, K::Sphere, 2, 0);
  const Vec3F start = RigidOf(high).m_Position;
  for (int i = 0; i < 3; ++i) {
    entities->Update();
    scene->Advance(0.01f);
    EXPECT_TRUE(scene->m_Contacts.empty());
    Deliver();
    EXPECT_EQ(CountOf(MessageType::TriggerNotify), 2);
  }
  EXPECT_EQ(RigidOf(high).m_Position, start);
}

struct FilterCase {
  uint32_t groupA, maskA, groupB, maskB;
  bool collide;
};

TEST_F(PhysicsContactTest, GroupsAndMasksMustAcceptEachOther) {
  const FilterCase cases[] = {
      {0, 1, 0, 1, true},
      {1, 1, 0, 1, false},      // B's mask lacks A's group
      {0, 1, 2, 1, false},      // A's mask lacks B's group, though B's mask has A's
      {3, 9, 0, 8, true},
      {31, 0x80000000u, 31, 0x80000000u, true},
      {5, 0xFFFFFFFFu, 6, 0xFFFFFFDFu, false},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groupA << "/" << c.maskA << " " << c.groupB << "/" << c.maskB);
    BodySpec spec;
    spec.group = c.groupA;
    spec.mask = c.maskA;
    Entity* a = AddBody("A", spec);
    spec.group = c.groupB;
    spec.mask = c.maskB;
    spec.position = Vec3F(0.3f, 0.2f, 0.0f);
    Entity* b = AddBody("B", spec);
    scene->Advance(0.01f);
    EXPECT_EQ(scene->m_Contacts.size(), c.collide ? 1u : 0u);
    a->SetPendingDeletion();
    b->SetPendingDeletion();
    entities->Update();
  }
}

TEST_F(PhysicsContactTest, SpheresAtExactlyTheirRadiusSumDoNotTouch) {
  BodySpec spec;
  Entity* a = AddBody("A", spec);
  spec.position.x = 3;
  Entity* b = AddBody("B", spec);
  RigidOf(a).m_Position = Vec3F(0, 0, 0);
  RigidOf(b).m_Position = Vec3F(1, 0, 0);
  scene->TestPair(*BodyOf(a), *BodyOf(b));
  EXPECT_TRUE(scene->m_Contacts.empty());
  RigidOf(b).m_Position = Vec3F(0.9f, 0, 0);
  scene->TestPair(*BodyOf(a), *BodyOf(b));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  const Contact& c = scene->m_Contacts[0];
  EXPECT_NEAR(c.m_Depth, 0.1f, 1e-6f);
  ExpectNear(c.m_Normal, Vec3F(-1, 0, 0));
  ExpectNear(c.m_Point, Vec3F(0.45f, 0, 0));
}

TEST_F(PhysicsContactTest, CoincidentSphereCentresPushTheFirstBodyUp) {
  BodySpec spec;
  Entity* a = AddBody("A", spec);
  spec.half = Vec3F(0.25f, 0.25f, 0.25f);
  Entity* b = AddBody("B", spec);
  RigidOf(b).m_Position = RigidOf(a).m_Position;
  scene->TestPair(*BodyOf(a), *BodyOf(b));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  EXPECT_EQ(scene->m_Contacts[0].m_Normal, Vec3F(0, 1, 0));
  EXPECT_FLOAT_EQ(scene->m_Contacts[0].m_Depth, 0.75f);
}

struct InsideCase {
  const char* name;
  Vec3F rotation;  // of the box, degrees
  Vec3F centre;    // of the sphere, world
  Vec3F normal;
  float depth;
  Vec3F point;
};

TEST_F(PhysicsContactTest, SphereCentreInsideABoxLeavesThroughTheNearestFace) {
  const InsideCase cases[] = {
      {"nearest face +x", Vec3F(), Vec3F(0.7f, 0.1f, -0.2f), Vec3F(-1, 0, 0), 0.5f + 0.3f, Vec3F(1, 0.1f, -0.2f)},
      {"nearest face -y", Vec3F(), Vec3F(0.1f, -1.8f, 0.0f), Vec3F(0, 1, 0), 0.5f + 0.2f, Vec3F(0.1f, -2, 0)},
      // Turned a quarter about y, the box's x face looks along world -z.
      {"turned box", Vec3F(0, 90, 0), Vec3F(0.0f, 0.0f, -0.9f), Vec3F(0, 0, 1), 0.5f + 0.1f, Vec3F(0, 0, -1)},
  };
  for (const InsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    BodySpec spec;
    spec.kind = K::OBB;
    spec.half = Vec3F(1, 2, 3);
    spec.rotation = c.rotation;
    Entity* box = AddBody("Box", spec);
    spec.kind = K::Sphere;
    spec.half = Vec3F(0.5f, 0.5f, 0.5f);
    spec.rotation = Vec3F();
    spec.position = c.centre;
    Entity* sphere = AddBody("Ball", spec);
    scene->m_Contacts.clear();
    scene->TestPair(*BodyOf(sphere), *BodyOf(box));
    ASSERT_EQ(scene->m_Contacts.size(), 1u);
    const Contact& contact = scene->m_Contacts[0];
    EXPECT_EQ(contact.m_pEntityA, box);
    ExpectNear(contact.m_Normal, c.normal);
    EXPECT_NEAR(contact.m_Depth, c.depth, 1e-5f);
    ExpectNear(contact.m_Point, c.point);
    box->SetPendingDeletion();
    sphere->SetPendingDeletion();
    entities->Update();
  }
}

TEST_F(PhysicsContactTest, RestitutionZeroOnEitherSideMeansNoBounceAndNoFriction) {
  BodySpec spec;
  spec.restitution = 0.0f;
  spec.friction = 0.9f;
  Entity* a = AddBody("A", spec);
  spec.restitution = 0.6f;
  spec.position = Vec3F(0.2f, 0.5f, 0.0f);
  Entity* b = AddBody("B", spec);
  scene->TestPair(*BodyOf(a), *BodyOf(b));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  EXPECT_EQ(scene->m_Contacts[0].m_Friction, 0.0f);
  EXPECT_EQ(scene->m_Contacts[0].m_Restitution, 0.0f);
  RigidOf(a).m_Restitution = 0.2f;
  scene->m_Contacts.clear();
  scene->TestPair(*BodyOf(a), *BodyOf(b));
  EXPECT_FLOAT_EQ(scene->m_Contacts[0].m_Friction, 0.9f);
  EXPECT_FLOAT_EQ(scene->m_Contacts[0].m_Restitution, 0.4f);
}

TEST_F(PhysicsContactTest, TwoStaticBodiesNeverTouchAndAStaticOneLeavesASleeperAlone) {
  BodySpec spec;
  spec.isStatic = true;
  AddBody("Floor", spec);
  spec.position = Vec3F(0.2f, 0.5f, 0.0f);
  Entity* other = AddBody("Wall", spec);
  scene->Advance(0.01f);
  EXPECT_TRUE(scene->m_Contacts.empty());
  EntityModelPhysicsProperty* p = PhysicsPropertyOf(other);
  const bool dynamic = false;
  p->SetValueBool(12, &dynamic);
  RigidBody& sleeper = RigidOf(other);
  sleeper.SetAwake(false);
  scene->Advance(0.01f);
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  EXPECT_FALSE(sleeper.m_Awake);
  EXPECT_EQ(sleeper.m_Position, Vec3F(0.2f, 0.5f, 0.0f));
}

TEST_F(PhysicsContactTest, ImpulseBouncesAndAQuarterOfTheFrictionImpulseActs) {
  BodySpec spec;
  spec.isStatic = true;
  spec.restitution = 0.5f;
  spec.friction = 0.5f;
  Entity* ground = AddBody("Ground", spec);
  spec.isStatic = false;
  spec.mass = 2.0f;
  spec.position = Vec3F(0.0f, 0.9f, 0.0f);
  spec.velocity = Vec3F(1, -2, 0);
  spec.angularVelocity = Vec3F(0, 5, 0);
  Entity* ball = AddBody("Ball", spec);
  RigidBody& rb = RigidOf(ball);
  scene->TestPair(*BodyOf(ground), *BodyOf(ball));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  Contact c = scene->m_Contacts[0];
  ASSERT_EQ(c.m_pBodyB, &rb);
  scene->ResolveContact(scene->m_Contacts[0]);
  // The ground cannot move, so the ball takes the whole separation.
  EXPECT_NEAR(rb.m_Position.y, 1.0f, 1e-5f);
  // Through the centre: the normal speed reverses by the restitution, no spin is made.
  EXPECT_NEAR(rb.m_Velocity.y, 1.0f, 1e-5f);
  // Friction: J = 0.25 mu jt t with jt the impulse that stops the slide at the lever.
  const float invMass = 0.5f, invInertia = 1.0f / (0.4f * 2.0f * 0.25f);
  const float lever = 0.55f;  // from the ball's centre down to the midpoint of the centres
  const float jt = -1.0f / (invMass + lever * lever * invInertia);
  const float friction = 0.25f * 0.5f * jt;
  EXPECT_NEAR(rb.m_Velocity.x, 1.0f + invMass * friction, 1e-5f);
  // Spin about y loses a fifth; the friction impulse turns the ball about z.
  EXPECT_NEAR(rb.m_AngularVelocity.y, 4.0f, 1e-5f);
  EXPECT_NEAR(rb.m_AngularVelocity.z, invInertia * lever * friction, 1e-4f);
}

TEST_F(PhysicsContactTest, SeparationMovesTheDepthsOfTheBodiesOtherContacts) {
  BodySpec spec;
  spec.kind = K::OBB;
  Entity* bottom = AddBody("Bottom", spec);
  spec.position = Vec3F(0, 0.9f, 0);
  Entity* middle = AddBody("Middle", spec);
  spec.position = Vec3F(0, 1.8f, 0);
  Entity* top = AddBody("Top", spec);
  auto contact = [&](Entity* a, Entity* b) {
    Contact c;
    c.m_pBodyA = &RigidOf(a);
    c.m_pBodyB = &RigidOf(b);
    c.m_Normal = Vec3F(0, 1, 0);
    c.m_Depth = 0.1f;
    c.m_Point = (RigidOf(a).m_Position + RigidOf(b).m_Position) * 0.5f;
    return c;
  };
  scene->m_Contacts = {contact(middle, bottom), contact(top, middle), contact(bottom, top)};
  scene->ResolveContact(scene->m_Contacts[0]);
  // Equal masses share the push: middle up 0.05, bottom down 0.05. The resolved
  // contact is out; the middle rose into the top; the bottom, first of the last
  // contact, moved against that contact's normal and went deeper.
  EXPECT_NEAR(scene->m_Contacts[0].m_Depth, 0.0f, 1e-6f);
  EXPECT_NEAR(scene->m_Contacts[1].m_Depth, 0.15f, 1e-6f);
  EXPECT_NEAR(scene->m_Contacts[2].m_Depth, 0.15f, 1e-6f);
}

TEST_F(PhysicsContactTest, APlayerTakesTheWholePushAndLosesOnlyTheSpeedIntoTheContact) {
  BodySpec spec;
  spec.kind = K::OBB;
  spec.half = Vec3F(2, 0.5f, 2);
  Entity* crate = AddBody("Crate", spec);
  spec.kind = K::Sphere;
  spec.half = Vec3F(0.5f, 0.5f, 0.5f);
  spec.position = Vec3F(0.1f, 0.8f, 0);
  spec.velocity = Vec3F(3, -4, 0);
  spec.angularVelocity = Vec3F(1, 1, 1);
  spec.isMainChar = true;
  Entity* player = AddBody("MainChar", spec);
  RigidOf(crate).m_Velocity = Vec3F(0, -1, 0);
  scene->m_Contacts.clear();
  scene->TestPair(*BodyOf(crate), *BodyOf(player));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  Contact& c = scene->m_Contacts[0];
  ASSERT_EQ(c.m_pEntityA, crate);
  const Vec3F cratePosition = RigidOf(crate).m_Position;
  const Vec3F playerPosition = RigidOf(player).m_Position;
  const Vec3F push = c.m_Normal * c.m_Depth;
  scene->ResolveCharacterContact(c);
  EXPECT_EQ(RigidOf(crate).m_Position, cratePosition);
  ExpectNear(RigidOf(player).m_Position, playerPosition - push);
  EXPECT_NEAR(c.m_Depth, 0.0f, 1e-6f);
  // The normal is straight down onto the crate: the player keeps its x speed and
  // loses its fall; the crate keeps moving down, away from the player.
  ExpectNear(RigidOf(player).m_Velocity, Vec3F(3, 0, 0));
  ExpectNear(RigidOf(crate).m_Velocity, Vec3F(0, -1, 0));
  EXPECT_EQ(RigidOf(player).m_AngularVelocity, Vec3F());
}

}  // namespace
}  // namespace PhysicsTest
