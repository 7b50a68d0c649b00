/*
 * Tests the property that ties an entity to the multiplayer service, using a host that records the
 * calls it gets. Setting the property on an entity's model registers the entity by its name, and
 * replacing it or destroying the level's components makes the host forget the entity. Updating the
 * model after a timer pass sends states once per interval, and which states depends on the entity
 * and on who is the host. Factories and services are in place before the fixture makes its level.
 */
#include <map>
#include <memory>

#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/properties/EntityModelNetworkProperty.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

constexpr int64_t kSecond = 1000000000;

// Service 16 as the network property sees it: it records what it is told.
class RecordingHost : public Service, public NetworkPropertyHost {
 public:
  // The id puts this object in the slot where the property looks for its host.
  RecordingHost() : Service(ServiceId::NetworkService, 0) {}
  void SetMainCharacter(Entity* e) override { calls.push_back("main " + e->GetName()); }
  void AddRemotePlayer(Entity* e) override { calls.push_back("remote " + e->GetName()); }
  void AddMovableRock(Entity* e) override { calls.push_back("movable " + e->GetName()); }
  void AddExplosiveRock(Entity* e) override { calls.push_back("explosive " + e->GetName()); }
  void ForgetEntity(Entity* e) override { calls.push_back("forget " + e->GetName()); }
  bool HasMainCharacter() override { return mainCharacter; }
  bool IsHost() const override { return host; }
  bool IsGrabbedRock(const Entity* e) override { return e == grabbed; }
  // The map starts a missing entry at 0. Kinds that were neither sent nor looked up have no entry,
  // so a test can compare the whole map.
  void SendPlayerStates() override { ++sent["players"]; }
  void SendRockStates() override { ++sent["rocks"]; }
  void SendGrabRock() override { ++sent["grab"]; }

  std::vector<std::string> calls;
  std::map<std::string, int> sent;
  // True from the start, because the property sends nothing while there is no main character.
  bool mainCharacter = true;
  bool host = false;
  const Entity* grabbed = nullptr;
};

class NetworkPropertyTest : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    RegisterEntityModelPropertyFactory();
    RegisterEntityModelNetworkProperty();
    AddAssetService();
    manager.AddService(std::make_unique<EntityService>());
    // The manager takes ownership, so the plain pointer is fetched before the move.
    auto h = std::make_unique<RecordingHost>();
    host = h.get();
    manager.AddService(std::move(h));
    level = std::make_unique<Level>(MakeGuid(3), "multi");
    level->CreateDefaultComponents();
    // A level starts frozen, and a frozen one neither registers entities nor counts time.
    level->SetFrozen(false);
    entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  }
  // The order matters. Components call the host as they are destroyed, so the level goes while the
  // services still stand, and messages left in the queue are released before the base class
  // finishes.
  void TearDown() override {
    level.reset();
    postal->ReleaseQueued();
    WorldFixture::TearDown();
  }
  Entity* Add(const std::string& name) {
    // The entity gets its own copy of the model.
    std::unique_ptr<EntityModel> model(new EntityModel(AssetLocation::MakeEmpty(AssetType::EntityModel), level.get()));
    model->SetProperty(new EntityModelTransformProperty);
    Entity* e = entities->AddEntity(model.get(), name);
    // This has to follow AddEntity, since the property needs the entity and belongs on the
    // entity's own model. The entity registers when the property is set.
    e->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level.get(), e));
    return e;
  }
  // One timer pass of that length, then one update of the entity's properties.
  void Pass(Entity* e, float seconds) {
    // The first update absorbs whatever the counter gained earlier and, on a new level, starts the
    // timer. The second then measures just the given length.
    level->UpdateTimer();
    counter += int64_t(double(seconds) * double(kSecond));
    level->UpdateTimer();
    e->GetModel()->Update();
  }

  RecordingHost* host = nullptr;
  std::unique_ptr<Level> level;
  EntityManager* entities = nullptr;
};

TEST_F(NetworkPropertyTest, RegistersByNameFirstMatchOnly) {
  struct Case {
    const char* name;
    const char* call;
  };
  // An empty call means that nothing is registered. MainChar must match in full, so MainChar_2
  // gets nothing, while user and rock names match by a part of the name.
  const Case cases[] = {
      {"MainChar", "main MainChar"},
      {"user1", "remote user1"},
      {"MovableRock_user", "remote MovableRock_user"},  // "user" is tried first
      {"MovableRock_2", "movable MovableRock_2"},
      {"ExplosiveRock_0", "explosive ExplosiveRock_0"},
      {"MainChar_2", ""},
      {"Platform_0", ""},
  };
  for (const Case& c : cases) {
    host->calls.clear();
    Add(c.name);
    EXPECT_EQ(host->calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.name;
  }
  level->SetFrozen(true);
  host->calls.clear();
  Add("user2");
  EXPECT_TRUE(host->calls.empty()) << "a frozen level registers nothing";
}

TEST_F(NetworkPropertyTest, ForgetsItsEntityWhenReplacedOrRemoved) {
  Entity* rock = Add("MovableRock_0");
  host->calls.clear();
  // The old property forgets before the new one registers. The other way round, the late forget
  // would undo the new registration.
  rock->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level.get(), rock));
  EXPECT_EQ(host->calls, (std::vector<std::string>{"forget MovableRock_0", "movable MovableRock_0"}));
  host->calls.clear();
  level->DestroyComponents();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"forget MovableRock_0"}));
}

TEST_F(NetworkPropertyTest, SendsEveryIntervalOfLevelTimeWithAtMostAQuarterSecondAPass) {
  Entity* me = Add("MainChar");
  // 0.035 s holds three whole intervals of 0.01 s.
  Pass(me, 0.035f);
  EXPECT_EQ(host->sent["players"], 3);
  host->sent.clear();
  // Without the cap, a stall of one second would cause a burst of about 100 sends.
  Pass(me, 1.0f);
  const int sends = host->sent["players"];
  EXPECT_GE(sends, 24);  // 0.25 s of 0.01 s steps, give or take the float sum
  EXPECT_LE(sends, 26);
  host->mainCharacter = false;
  host->sent.clear();
  Pass(me, 0.1f);
  EXPECT_TRUE(host->sent.empty()) << "no multiplayer game runs";
}

TEST_F(NetworkPropertyTest, TheHostSendsRocksAndAnotherPlayerItsGrab) {
  Entity* first = Add("MovableRock_0");
  Entity* second = Add("MovableRock_1");
  host->host = true;
  // 0.015 s is one full interval for either rock, yet the count is 1: rock states go out once for
  // the set, not once per rock.
  Pass(first, 0.015f);
  Pass(second, 0.015f);
  EXPECT_EQ(host->sent, (std::map<std::string, int>{{"rocks", 1}}));
  host->host = false;
  // Off the host, the rock held by this player sends the grab and the other one stays silent.
  host->grabbed = second;
  host->sent.clear();
  Pass(first, 0.015f);
  Pass(second, 0.015f);
  EXPECT_EQ(host->sent, (std::map<std::string, int>{{"grab", 1}}));
}

TEST_F(NetworkPropertyTest, IntervalDependsOnHowThePropertyWasMade) {
  std::unique_ptr<EntityModelProperty> loaded(CreateEntityModelProperty(EntityModelProperty::Type::Network));
  EXPECT_FLOAT_EQ(static_cast<EntityModelNetworkProperty*>(loaded.get())->interval, 0.032f);
  // Cloning does not copy the interval: the factory's 0.032 becomes 0.01 in the clone.
  std::unique_ptr<EntityModelProperty> clone(loaded->Clone(level.get(), nullptr));
  EXPECT_FLOAT_EQ(static_cast<EntityModelNetworkProperty*>(clone.get())->interval, 0.01f);
  EXPECT_EQ(loaded->GetPropertyCount(), 0);
  EXPECT_EQ(loaded->GetTypeName(), "Network");
}

}  // namespace
}  // namespace WorldTest
