// An avatar of another player takes its body's settings from the local character.
#include "engine/world/properties/EntityModelNetworkProperty.h"
#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

// Service 16 as the network property needs it while a level is set up.
class QuietHost : public Service, public NetworkPropertyHost {
 public:
  QuietHost() : Service(ServiceId::NetworkService, 0) {}
  void SetMainCharacter(Entity*) override {}
  // The one call that leaves a trace, so a test can see which entities were announced as remote
  // players.
  void AddRemotePlayer(Entity* e) override { remote.push_back(e); }
  void AddMovableRock(Entity*) override {}
  void AddExplosiveRock(Entity*) override {}
  void ForgetEntity(Entity*) override {}
  bool HasMainCharacter() override { return false; }
  bool IsHost() const override { return false; }
  bool IsGrabbedRock(const Entity*) override { return false; }
  void SendPlayerStates() override {}
  void SendRockStates() override {}
  void SendGrabRock() override {}
  std::vector<Entity*> remote;
};

class NetworkBodyTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    auto h = std::make_unique<QuietHost>();
    // Taken before the move, which leaves h empty; the manager owns the host from then on.
    host = h.get();
    manager.AddService(std::move(h));
    level->SetFrozen(false);
  }
  // The host service and the local character must be in place before this call, since attaching
  // the property announces the entity and copies the character's settings.
  void Attach(Entity* e) { e->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level.get(), e)); }
  QuietHost* host = nullptr;
};

TEST_F(NetworkBodyTest, AnAvatarMovesLikeTheLocalCharacterAsARemotePlayer) {
  BodySpec me;
  me.isMainChar = true;
  me.mass = 20.0f;
  me.acceleration = Vec3F(0, -30, 0);
  me.restitution = 0.1f;
  me.canSleep = false;
  AddBody("MainChar", me);
  BodySpec other;
  other.position = Vec3F(5, 0, 0);
  // The opposite of the character's setting, so the false checked below can only have been copied.
  other.canSleep = true;
  Entity* avatar = AddBody("user1", other);
  Attach(avatar);
  ASSERT_EQ(host->remote, std::vector<Entity*>{avatar});
  const RigidBody& body = RigidOf(avatar);
  // Mass 20 is held as its inverse, 0.05.
  EXPECT_FLOAT_EQ(body.m_InvMass, 1.0f / 20.0f);
  ExpectNear(body.m_Acceleration, Vec3F(0, -30, 0));
  EXPECT_FLOAT_EQ(body.m_Restitution, 0.1f);
  EXPECT_FALSE(body.m_CanSleep);
  EXPECT_TRUE(body.m_Awake);
  EXPECT_TRUE(body.m_IsRemotePlayer);
}

TEST_F(NetworkBodyTest, AStaticLocalCharacterMakesAnAvatarOfInfiniteMass) {
  BodySpec me;
  me.isMainChar = true;
  me.isStatic = true;
  AddBody("MainChar", me);
  // The avatar itself is not asked to be static, so its inverse mass of 0, which stands for
  // infinite mass, comes from the character.
  Entity* avatar = AddBody("user1", BodySpec{});
  Attach(avatar);
  EXPECT_EQ(RigidOf(avatar).m_InvMass, 0.0f);
  EXPECT_TRUE(RigidOf(avatar).m_IsRemotePlayer);
}

}  // namespace
}  // namespace PhysicsTest
