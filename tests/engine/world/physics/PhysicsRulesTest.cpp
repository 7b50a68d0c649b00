/*
 * Tests the game rules that ride on the physics step: deaths by falling or by doors, the main
 * character's contact list, the collapse, explosions and remote bodies in multiplayer. Each test
 * builds bodies through the fixture, adjusts the scene or the rigid bodies directly, then calls
 * the step or the explosion itself. Rules that answer by message need Deliver before a count,
 * because the counts read only what the last Deliver stored. Two fake services, handed to the
 * service manager, let a test choose the session's state and read back the sounds.
 */
#include <cmath>

#include "engine/world/GameRuntimeHooks.h"
#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using K = PhysicsShape::Type;

// The network service's side of the physics rules.
class FakeNetwork : public Service, public MultiplayerGameState {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::NetworkService;
  FakeNetwork() : Service(kId, 0) {}
  bool IsMultiplayerActive() const override { return active; }
  bool IsHost() const override { return host; }
  void ClearLevelInProgress() override { levelInProgress = false; }
  bool active = true;
  bool host = false;
  bool levelInProgress = true;
};

class FakeSound : public Service, public NamedSoundPlayer {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::SoundService;
  FakeSound() : Service(kId, 0) {}
  bool PlayNamedSound(const std::string& name) override {
    played.push_back(name);
    return true;
  }
  std::vector<std::string> played;
};

std::vector<int> g_random;
size_t g_next = 0;
// Runs through g_random in a circle: {5, 700} gives 5, 700, 5, 700. The list must be filled before
// the first draw, as an empty one would make the modulo divide by zero. The state is global
// because the scene is given a plain function, so each test resets g_next.
int ScriptedRandom() { return g_random[g_next++ % g_random.size()]; }

class PhysicsRulesTest : public PhysicsFixture {
 protected:
  FakeNetwork* AddNetwork() {
    auto service = std::make_unique<FakeNetwork>();
    // Taken before the move empties the unique_ptr; from then on the manager owns the service.
    FakeNetwork* network = service.get();
    manager.AddService(std::move(service));
    return network;
  }
  FakeSound* AddSound() {
    auto service = std::make_unique<FakeSound>();
    FakeSound* sound = service.get();
    manager.AddService(std::move(service));
    return sound;
  }
  static BodySpec Box(Vec3F position, Vec3F half = Vec3F(0.5f, 0.5f, 0.5f)) {
    BodySpec spec;
    spec.kind = K::OBB;
    spec.half = half;
    spec.position = position;
    return spec;
  }
};

// The spec has neither speed nor acceleration, so the body stays at -100.5 and each of the three
// steps posts its own notice.
TEST_F(PhysicsRulesTest, MainCharacterBelowTheFloorOfTheWorldDiesOnEveryStep) {
  BodySpec spec;
  spec.isMainChar = true;
  spec.position = Vec3F(0, -100.5f, 0);
  AddBody("MainChar", spec);
  Steps(3);
  Deliver();
  EXPECT_EQ(CountNotices("PlayerIsDead"), 3);
}

struct DoorCase {
  const char* name;
  bool doorFirst;  // the door sorts before the player in the sweep
  // The sign of x sets the order: both boxes are 1 wide, so at 0.05 the player's low edge is
  // -0.45, behind the door's -0.5, and at -0.05 it is -0.55, ahead of it.
  Vec3F offset;    // of the player from the door
  float doorSpeed;
  bool dies;
};

TEST_F(PhysicsRulesTest, AFallingDoorKillsThePlayerItLandsOn) {
  // A y offset of -0.9 between boxes 1 high leaves an overlap of 0.1, so they touch whether the
  // door falls or rises by 0.01 in the step.
  const DoorCase cases[] = {
      {"door above, door first", true, Vec3F(0.05f, -0.9f, 0), -1.0f, true},
      {"door above, player first", false, Vec3F(-0.05f, -0.9f, 0), -1.0f, true},
      {"rising door", true, Vec3F(0.05f, -0.9f, 0), 1.0f, false},
      // Beside the door only the player-first order kills: the rule reads the pair's order.
      {"door beside, door first", true, Vec3F(0.9f, 0, 0.05f), -1.0f, false},
      {"door beside, player first", false, Vec3F(-0.9f, 0, 0.05f), -1.0f, true},
  };
  for (const DoorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* door = AddBody("Door_2", Box(Vec3F(0, 5, 0)));
    BodySpec player = Box(Vec3F(0, 5, 0) + c.offset);
    player.isMainChar = true;
    Entity* mainChar = AddBody("MainChar", player);
    RigidOf(door).m_Velocity = Vec3F(0, c.doorSpeed, 0);
    scene->Advance(0.01f);
    ASSERT_EQ(scene->m_Contacts.size(), 1u);
    EXPECT_EQ(scene->m_Contacts[0].m_pEntityA, c.doorFirst ? door : mainChar);
    Deliver();
    EXPECT_EQ(CountNotices("PlayerIsDead"), c.dies ? 1 : 0);
    door->SetPendingDeletion();
    mainChar->SetPendingDeletion();
    // Removes both bodies now, so that the next case starts with an empty scene and again finds a
    // single contact; the removed entities go with the queued messages released after it.
    entities->Update();
    postal->ReleaseQueued();
  }
}

// Two door pairs 20 apart collide in the same step: one with the main character, one with a body
// flagged as a remote player. With a session active each death has its own notice, and the
// single-player one must be absent.
TEST_F(PhysicsRulesTest, InMultiplayerDeathsClearTheLevelFlagAndNameWhoDied) {
  FakeNetwork* network = AddNetwork();
  Entity* door = AddBody("Door_0", Box(Vec3F(0, 5, 0)));
  BodySpec player = Box(Vec3F(0.05f, 4.1f, 0));
  player.isMainChar = true;
  AddBody("MainChar", player);
  Entity* otherDoor = AddBody("Door_1", Box(Vec3F(20, 5, 0)));
  Entity* avatar = AddBody("user_1", Box(Vec3F(20.05f, 4.1f, 0)));
  RigidOf(avatar).m_IsRemotePlayer = true;
  RigidOf(door).m_Velocity = Vec3F(0, -1, 0);
  RigidOf(otherDoor).m_Velocity = Vec3F(0, -1, 0);
  scene->Advance(0.01f);
  Deliver();
  EXPECT_EQ(CountNotices("Net_MainPlayerDied"), 1);
  EXPECT_EQ(CountNotices("Net_OtherPlayerDied"), 1);
  EXPECT_EQ(CountNotices("PlayerIsDead"), 0);
  EXPECT_FALSE(network->levelInProgress);
}

TEST_F(PhysicsRulesTest, WithoutASessionAnAvatarsDeathGoesUnnoticed) {
  FakeNetwork* network = AddNetwork();
  network->active = false;
  Entity* door = AddBody("Door_1", Box(Vec3F(0, 5, 0)));
  Entity* avatar = AddBody("user_1", Box(Vec3F(0.05f, 4.1f, 0)));
  RigidOf(avatar).m_IsRemotePlayer = true;
  RigidOf(door).m_Velocity = Vec3F(0, -1, 0);
  scene->Advance(0.01f);
  // The contact is checked first, so the silence that follows cannot come from the door having
  // missed.
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  EXPECT_TRUE(Deliver().empty());
  EXPECT_TRUE(network->levelInProgress);
}

TEST_F(PhysicsRulesTest, TheMainCharactersContactsAreGatheredAndClearedPeriodically) {
  AddGround(Vec3F(5, 0.5f, 5));
  BodySpec player;
  player.isMainChar = true;
  player.position = Vec3F(0.1f, 0.95f, 0);
  AddBody("MainChar", player);
  scene->Advance(0.01f);
  ASSERT_EQ(scene->m_MainCharContacts.size(), 1u);
  EXPECT_EQ(scene->m_MainCharContacts[0], "Ground");
  ASSERT_EQ(scene->m_MainCharNormals.size(), 1u);
  EXPECT_GT(scene->m_MainCharNormals[0].y, 0.9f);
  // Hold the player in the ground so every step touches. The counter starts at 0, so
  // the first gathering holds 11 steps; from then on each holds 12.
  for (int step = 2; step <= 24; ++step) {
    // Index 1 is the player, as the ground was added first.
    RigidOf(scene->GetBodies()[1]->m_pEntity).m_Position.y = 0.95f;
    scene->Advance(0.01f);
    // Step 11 expects 11, step 12 starts a new list with 1, step 23 fills it with 12 and step 24
    // is back at 1.
    const size_t expected = step <= 11 ? size_t(step) : size_t((step - 12) % 12 + 1);
    EXPECT_EQ(scene->m_MainCharContacts.size(), expected) << step;
  }
}

TEST_F(PhysicsRulesTest, TouchingAPlatformMovesTheCollapseThreshold) {
  BodySpec platform = Box(Vec3F(0, 0, 7.0f), Vec3F(2, 0.5f, 2));
  platform.isStatic = true;
  AddBody("Platform_3", platform);
  BodySpec player;
  player.isMainChar = true;
  player.position = Vec3F(0.1f, 0.95f, 7.2f);
  AddBody("MainChar", player);
  scene->m_CollapseOffset = -3.0f;
  // The lowest finite float: until a platform is touched, no finite z lies below the threshold.
  EXPECT_EQ(scene->m_CollapseHeight, -3.4028235e38f);
  scene->Advance(0.01f);
  // The platform's own z counts: 7 - 3 = 4, where the player's 7.2 would have given 4.2.
  EXPECT_FLOAT_EQ(scene->m_CollapseHeight, 4.0f);
}

TEST_F(PhysicsRulesTest, CollapseHappensOnceWithOneKnownSoundAndDeletesFallenBodies) {
  FakeSound* sound = AddSound();
  g_random = {5, 700};
  g_next = 0;
  scene->SetRandomSource(&ScriptedRandom);
  BodySpec rock;
  // The collapse compares z with the threshold 5, so this rock at 1 and the platform at 2 fall
  // while the one at 9 stays. The height of -399.9 is for the deletion further down: -2000 over
  // 0.01 s is a speed of -20, which moves the rock 0.2 in a step, to -400.1.
  rock.position = Vec3F(0, -399.9f, 1.0f);
  rock.isStatic = true;
  Entity* fallen = AddBody("Rock_0", rock);
  rock.position = Vec3F(30, 0, 2.0f);
  Entity* platform = AddBody("Platform_0", rock);
  rock.position = Vec3F(60, 0, 9.0f);
  Entity* beyond = AddBody("Rock_1", rock);
  scene->m_CollapseMode = true;
  scene->m_CollapseHeight = 5.0f;
  scene->m_CollapseGravity = -2000.0f;
  scene->Advance(0.01f);
  EXPECT_EQ(scene->m_ContactListPeriod, 60);
  // Two bodies lie below the threshold; each plays one of the sounds that exist.
  ASSERT_EQ(sound->played.size(), 2u);
  EXPECT_EQ(sound->played[0], "Collapse03");
  EXPECT_EQ(sound->played[1], "Collapse03");
  const RigidBody& r = RigidOf(fallen);
  EXPECT_TRUE(r.m_Collapsed);
  EXPECT_FALSE(r.m_IsStatic);
  EXPECT_EQ(r.m_Acceleration, Vec3F(0, -2000, 0));
  // The script's second number gives this spin: 700 / 1000 - 0.5 = 0.2, where the first, 5, would
  // have given -0.495.
  EXPECT_FLOAT_EQ(r.m_AngularVelocity.z, 0.2f);
  EXPECT_EQ(RigidOf(platform).m_AngularVelocity, Vec3F());  // platforms do not spin
  EXPECT_FALSE(RigidOf(beyond).m_Collapsed);
  EXPECT_FALSE(fallen->IsPendingDeletion());
  // The next step drops it past -400: one deletion request, never repeated.
  scene->Advance(0.01f);
  EXPECT_TRUE(fallen->IsPendingDeletion());
  Deliver();
  EXPECT_EQ(CountOf(MessageType::DeleteEntityRequest), 1);
  EXPECT_EQ(received[0].first, fallen->GetGuid());
  // No entities' pass has run to remove the fallen body, so this step shows that neither the sound
  // nor the request is repeated.
  scene->Advance(0.01f);
  EXPECT_EQ(sound->played.size(), 2u);
  Deliver();
  EXPECT_EQ(CountOf(MessageType::DeleteEntityRequest), 0);
}

TEST_F(PhysicsRulesTest, CollapseSpinStaysWithinItsRange) {
  AddSound();
  // 0 and 999 give the two bounds, as thousandths less 0.5; 123456 must wrap into the same range,
  // as 456 / 1000 - 0.5 = -0.044 does.
  for (int value : {0, 999, 123456}) {
    g_random = {value};
    g_next = 0;
    scene->SetRandomSource(&ScriptedRandom);
    BodySpec rock;
    rock.position = Vec3F(float(value % 7), 0, 0);
    Entity* e = AddBody("Rock", rock);
    scene->m_CollapseMode = true;
    scene->m_CollapseHeight = 1.0f;
    scene->Advance(0.01f);
    const float spin = RigidOf(e).m_AngularVelocity.z;
    EXPECT_GE(spin, -0.5f);
    EXPECT_LE(spin, 0.499f);
    e->SetPendingDeletion();
    entities->Update();
  }
}

struct ExplosionCase {
  const char* name;
  std::string target;
  Vec3F offset;
  bool isStatic, isMainChar, asleep;
  bool pushed;
};

TEST_F(PhysicsRulesTest, ExplosionPushesDynamicBodiesInsideItsRadius) {
  // The offset (3, 0, 4) is 5 away, inside the radius of 10, while (6, 0, 8) is exactly 10 away
  // and must not count.
  const ExplosionCase cases[] = {
      {"inside", "Rock", Vec3F(3, 0, 4), false, false, false, true},
      {"exactly at the radius", "Rock", Vec3F(6, 0, 8), false, false, false, false},
      {"static", "Rock", Vec3F(3, 0, 4), true, false, false, false},
      {"main character", "MainChar", Vec3F(3, 0, 4), false, true, false, false},
      {"platform", "Platform_1", Vec3F(3, 0, 4), false, false, false, false},
      // A sleeper is woken, or it would keep still with its new speed.
      {"asleep", "Rock", Vec3F(3, 0, 4), false, false, true, true},
  };
  for (const ExplosionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* source = AddBody("ExplosiveRock_0", BodySpec{});
    BodySpec spec;
    spec.position = c.offset;
    spec.isStatic = c.isStatic;
    spec.isMainChar = c.isMainChar;
    Entity* target = AddBody(c.target, spec);
    if (c.asleep) RigidOf(target).SetAwake(false);
    scene->Explosion(BodyOf(source), 10.0f);
    const RigidBody& r = RigidOf(target);
    if (c.pushed) {
      // The unit direction (0.6, 0, 0.8) times a speed of 100; no step follows the explosion, so
      // nothing else has changed it.
      ExpectNear(r.m_Velocity, Vec3F(60, 0, 80));
      EXPECT_TRUE(r.m_Awake);
    } else {
      EXPECT_EQ(r.m_Velocity, Vec3F());
    }
    EXPECT_EQ(RigidOf(source).m_Velocity, Vec3F());
    source->SetPendingDeletion();
    target->SetPendingDeletion();
    entities->Update();
  }
}

TEST_F(PhysicsRulesTest, AStaticSourceExplodesNothing) {
  BodySpec spec;
  spec.isStatic = true;
  Entity* source = AddBody("ExplosiveRock_0", spec);
  // Cleared for the target, or its own static flag would explain the missing push.
  spec.isStatic = false;
  spec.position = Vec3F(1, 0, 0);
  Entity* target = AddBody("Rock", spec);
  scene->Explosion(BodyOf(source), 10.0f);
  EXPECT_EQ(RigidOf(target).m_Velocity, Vec3F());
}

TEST_F(PhysicsRulesTest, RemoteBodiesFollowTheirEntitiesInAMultiplayerLevel) {
  FakeNetwork* network = AddNetwork();
  BodySpec spec;
  spec.velocity = Vec3F(1, 0, 0);
  Entity* avatar = AddBody("user_2", spec);
  spec.position.z = 10;
  Entity* rock = AddBody("MovableRock_3", spec);
  spec.position.z = 20;
  Entity* crate = AddBody("Crate", spec);
  // Moves the entities away from their bodies after these were built, so the step shows which side
  // wins: the entity for remote bodies, the body for the others.
  TransformOf(avatar)->translation = Vec3F(7, 7, 7);
  TransformOf(rock)->translation = Vec3F(8, 8, 8);
  TransformOf(crate)->translation = Vec3F(9, 9, 9);
  scene->Advance(0.01f);
  EXPECT_EQ(RigidOf(avatar).m_Position, Vec3F(7, 7, 7));
  EXPECT_EQ(RigidOf(rock).m_Position, Vec3F(8, 8, 8));
  // Ours is written back: the pose of the step's start, as no time is left over.
  EXPECT_NEAR(RigidOf(crate).m_Position.x, 0.01f, 1e-6f);
  EXPECT_EQ(TransformOf(crate)->translation, Vec3F(0, 0, 20));
  // The host simulates the rocks itself and writes them back.
  network->host = true;
  scene->Advance(0.01f);
  // One step at speed 1 from the 8 it took as a remote body.
  EXPECT_NEAR(RigidOf(rock).m_Position.x, 8.01f, 1e-5f);
  EXPECT_EQ(TransformOf(rock)->translation, Vec3F(8, 8, 8));
  EXPECT_EQ(RigidOf(avatar).m_Position, Vec3F(7, 7, 7));
}

}  // namespace
}  // namespace PhysicsTest
