/*
 * Covers GraphicsScene as a container: registration with its service, picking, the merged bound,
 * the light list, removal order, change messages and CopyTo. The fixture installs the scene
 * service and the postal service before a test creates a scene, and records the level id of each
 * update message. Messages wait in the postal service until Delivered dispatches them. Object and
 * light lists share one removal rule, in which the last item moves into the freed slot, and much
 * of the code compares the scene with a plain vector that follows it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/scene/SceneTestSupport.h"

namespace SceneTest {
namespace {

// Hit at a fixed distance when nearer than the running one.
class PickAt : public SceneObject {
 public:
  explicit PickAt(float at) : m_at(at) {}
  bool Pick(const Ray&, float& distance) override {
    // A negative running distance means nothing has been hit yet, and a negative m_at is an object
    // that is never hit. Equal distances are refused, so the earlier object keeps a tie.
    if (m_at < 0 || (distance >= 0 && distance <= m_at)) return false;
    distance = m_at;
    return true;
  }

 private:
  float m_at;
};

class TestLevel : public LevelBase {
 public:
  explicit TestLevel(const Guid& g) : LevelBase(g) {}
};

class GraphicsSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    auto scenes = std::make_unique<GraphicsSceneService>();
    // The plain pointer is taken before the move, because afterwards the manager owns the service
    // and the unique_ptr is null. The same goes for the postal service below.
    service = scenes.get();
    manager.AddService(std::move(scenes));
    auto postalService = std::make_unique<PostalService>();
    postal = postalService.get();
    manager.AddService(std::move(postalService));
    postal->AddHandler(MessageType::SceneUpdateNotify, this, &GraphicsSceneTest::Record);
    // The first field and the last byte are both set, so an id that lost either end on the way
    // would compare unequal.
    guid.Data1 = 0x1234;
    guid.Data4[7] = 9;
  }
  // Static because the handler gets its object as a plain pointer, the one passed to AddHandler.
  // The message cast relies on being registered for SceneUpdateNotify alone.
  static bool Record(void* self, Message* m) {
    static_cast<GraphicsSceneTest*>(self)->notified.push_back(static_cast<SceneUpdateNotify*>(m)->guid);
    return false;
  }
  std::vector<Guid> Delivered() {
    postal->Dispatch();
    std::vector<Guid> out;
    // The swap empties the record, so a call returns only what arrived since the one before.
    out.swap(notified);
    return out;
  }

  ServiceManager manager;
  GraphicsSceneService* service = nullptr;
  PostalService* postal = nullptr;
  std::vector<Guid> notified;
  Guid guid;
};

TEST_F(GraphicsSceneTest, CreateRegistersAndRemoveUnregisters) {
  std::unique_ptr<GraphicsScene> a(GraphicsScene::Create(nullptr));
  std::unique_ptr<GraphicsScene> b(GraphicsScene::Create(nullptr));
  EXPECT_EQ(a->GetType(), LevelComponent::Type::GraphicsScene);
  ASSERT_EQ(service->GetScenes().size(), 2u);
  EXPECT_EQ(service->GetScenes().front(), a.get());
  EXPECT_EQ(service->GetScenes().back(), b.get());
  // The service lists scenes that the test owns, so each one has to leave the list before its
  // unique_ptr frees it.
  a->OnRemove();
  ASSERT_EQ(service->GetScenes().size(), 1u);
  EXPECT_EQ(service->GetScenes().front(), b.get());
  b->OnRemove();
  EXPECT_TRUE(service->GetScenes().empty());
}

TEST_F(GraphicsSceneTest, EmptySceneMissesAndHasNoBound) {
  GraphicsScene scene(nullptr);
  EXPECT_EQ(scene.Pick(Ray{}), -1.0f);
  scene.UpdateBound();
  EXPECT_FALSE(scene.GetBound().valid);
}

TEST_F(GraphicsSceneTest, PickKeepsTheNearestHit) {
  GraphicsScene scene(nullptr);
  // Farthest, nearest, middle: the running distance goes from -1 to 7, then to 3, and 5 is
  // refused. This order covers both replacing a hit and keeping one.
  scene.AddSceneObject(RefPtr<SceneObject>(new PickAt(7.0f)), false);
  scene.AddSceneObject(RefPtr<SceneObject>(new PickAt(3.0f)), false);
  scene.AddSceneObject(RefPtr<SceneObject>(new PickAt(5.0f)), false);
  EXPECT_FLOAT_EQ(scene.Pick(Ray{}), 3.0f);
  GraphicsScene misses(nullptr);
  misses.AddSceneObject(RefPtr<SceneObject>(new PickAt(-1.0f)), false);
  EXPECT_EQ(misses.Pick(Ray{}), -1.0f);
}

TEST_F(GraphicsSceneTest, BoundMergesTheValidWorldBounds) {
  GraphicsScene scene(nullptr);
  RefPtr<SceneObject> a(new SceneObject), invalid(new SceneObject), b(new SceneObject);
  a->worldBound = MakeBound(Vec3F(0, 0, 0), Vec3F(1, 1, 1));
  a->worldBound.radius = 1.7f;  // copied whole when first
  invalid->worldBound = MakeBound(Vec3F(100, 100, 100), Vec3F(1, 1, 1));
  invalid->worldBound.valid = false;
  // Added first, so that skipping invalid bounds is tested before there is a valid one to start
  // from.
  scene.AddSceneObject(invalid, false);
  scene.AddSceneObject(a, false);
  scene.UpdateBound();
  ASSERT_TRUE(scene.GetBound().valid);
  // A radius worked out from the half extents would be 1, so 1.7 proves the copy.
  EXPECT_FLOAT_EQ(scene.GetBound().radius, 1.7f);

  b->worldBound = MakeBound(Vec3F(5, 0, 0), Vec3F(1, 2, 1));
  scene.AddSceneObject(b, false);
  scene.UpdateBound();
  // On x the boxes span -1 to 1 and 4 to 6, together -1 to 6: centre 2.5, half extent 3.5. The
  // merged radius is the largest half extent, 3.5, not the distance to a corner.
  ExpectVecNear(scene.GetBound().centre, Vec3F(2.5f, 0, 0));
  ExpectVecNear(scene.GetBound().halfExtents, Vec3F(3.5f, 2, 1));
  EXPECT_FLOAT_EQ(scene.GetBound().radius, 3.5f);

  // Without valid bounds the flag drops and the rest stays.
  GraphicsScene other(nullptr);
  other.AddSceneObject(invalid, false);
  other.UpdateBound();
  EXPECT_FALSE(other.GetBound().valid);
}

TEST_F(GraphicsSceneTest, LightsAreCollectedFromSubtreesAndLeaveWithThem) {
  GraphicsScene scene(nullptr);
  RefPtr<SceneNode> top(new SceneNode), inner(new SceneNode);
  RefPtr<Light> l1(new PointLight), l2(new DirectionalLight), l3(new PointLight);
  inner->AddChild(RefPtr<SceneObject>(l2));
  top->AddChild(RefPtr<SceneObject>(l1));
  top->AddChild(RefPtr<SceneObject>(inner));

  scene.AddSceneObject(RefPtr<SceneObject>(l3), true);
  scene.AddSceneObject(RefPtr<SceneObject>(top), false);
  // Adding top with false collects nothing from its subtree, so l1 never enters the list and l2
  // enters only through the separate add of inner.
  EXPECT_EQ(scene.GetLights(), (std::vector<Light*>{l3.Get()}));
  scene.AddSceneObject(RefPtr<SceneObject>(inner), true);
  EXPECT_EQ(scene.GetLights(), (std::vector<Light*>{l3.Get(), l2.Get()}));

  // Removing the outer node takes the light the inner add collected.
  RefPtr<SceneObject> back = scene.RemoveSceneObject(top.Get());
  EXPECT_EQ(back.Get(), top.Get());
  // The light leaves although inner, its direct parent, is still in the object list: removal goes
  // through the whole subtree of top, whichever add collected the light.
  EXPECT_EQ(scene.GetLights(), (std::vector<Light*>{l3.Get()}));
  ASSERT_EQ(scene.GetObjects().size(), 2u);
  // The last object filled the freed slot.
  EXPECT_EQ(scene.GetObjects()[0].Get(), l3.Get());
  EXPECT_EQ(scene.GetObjects()[1].Get(), inner.Get());

  scene.RemoveSceneObject(l3.Get());
  EXPECT_TRUE(scene.GetLights().empty());
  EXPECT_EQ(scene.GetObjects()[0].Get(), inner.Get());
}

TEST_F(GraphicsSceneTest, AddingAndRemovingALightLeavesTheListAsItWas) {
  GraphicsScene scene(nullptr);
  RefPtr<Light> a(new PointLight), b(new PointLight);
  scene.AddSceneObject(RefPtr<SceneObject>(a), true);
  RefPtr<SceneNode> node(new SceneNode);
  node->AddChild(RefPtr<SceneObject>(b));
  scene.AddSceneObject(RefPtr<SceneObject>(node), true);
  scene.RemoveSceneObject(node.Get());
  EXPECT_EQ(scene.GetLights(), (std::vector<Light*>{a.Get()}));
  EXPECT_EQ(scene.GetObjects().size(), 1u);
}

// Each step adds (+) or removes (-) one of four lights, collected with themselves, so
// the light list follows the object list. Removal takes the first occurrence and moves
// the last item into its slot; "x" was never added.
struct RemovalCase {
  // Three characters to a step: the sign, the letter and a space, which is why the loop below
  // advances by 3.
  const char* steps;
  const char* after;  // the objects at the end, in list order
};

class SceneRemovalOrder : public GraphicsSceneTest, public testing::WithParamInterface<RemovalCase> {};

TEST_P(SceneRemovalOrder, KeepsTheMoveLastOrderOfObjectsAndLights) {
  GraphicsScene scene(nullptr);
  RefPtr<Light> lights[5] = {RefPtr<Light>(new PointLight), RefPtr<Light>(new PointLight),
                             RefPtr<Light>(new PointLight), RefPtr<Light>(new PointLight),
                             RefPtr<Light>(new PointLight)};
  auto of = [&](char c) { return c == 'x' ? lights[4].Get() : lights[c - 'a'].Get(); };
  auto name = [&](const SceneObject* o) {
    for (int i = 0; i < 4; ++i)
      if (lights[i].Get() == o) return char('a' + i);
    return '?';
  };
  std::vector<Light*> expected;
  const std::string steps = GetParam().steps;
  for (size_t i = 0; i + 1 < steps.size(); i += 3) {
    SCOPED_TRACE(steps.substr(0, i + 2));
    Light* light = of(steps[i + 1]);
    if (steps[i] == '+') {
      scene.AddSceneObject(RefPtr<SceneObject>(light), true);
      expected.push_back(light);
    } else {
      // The object comes back even when it was not in the scene, as with "x", and the lists then
      // stay as they were.
      EXPECT_EQ(scene.RemoveSceneObject(light).Get(), light);
      auto found = std::find(expected.begin(), expected.end(), light);
      if (found != expected.end()) {
        *found = expected.back();
        expected.pop_back();
      }
    }
    ASSERT_EQ(scene.GetObjects().size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(scene.GetObjects()[k].Get(), expected[k]);
    EXPECT_EQ(scene.GetLights(), expected);
  }
  std::string after;
  for (const auto& o : scene.GetObjects()) after += name(o.Get());
  EXPECT_EQ(after, GetParam().after);
}

// Repeats and absent objects are included. In "+a +b +a +c -a" the list is abac; the first a goes
// and c takes its slot, giving cba. In "+b +a +c +a +d -b -a -c" bacad becomes daca, then dac,
// then da.
INSTANTIATE_TEST_SUITE_P(
    Steps, SceneRemovalOrder,
    testing::Values(RemovalCase{"+a +b +c +d -a", "dbc"}, RemovalCase{"+a +b +c -c -b", "a"},
                    RemovalCase{"+a +b -x -a -a", "b"}, RemovalCase{"+a +b +a +c -a", "cba"},
                    RemovalCase{"+a +b +a +c -a -a", "cb"}, RemovalCase{"+a +b +c +a -a -a", "cb"},
                    RemovalCase{"+a +a +a -a +b -a", "ba"}, RemovalCase{"+b +a +c +a +d -b -a -c", "da"},
                    RemovalCase{"+a +b +c +d -d -c -b -a +c", "c"}, RemovalCase{"+a +b +c -a -c", "b"},
                    RemovalCase{"+a +b +c +b +a -a -b -a", "cb"}));

// Enough objects that removals reorder long runs of the scene's index: removing them
// in a scattered order keeps the list a scan with the move-last rule would give.
TEST_F(GraphicsSceneTest, ScatteredRemovalsOfManyObjectsKeepTheMoveLastOrder) {
  GraphicsScene scene(nullptr);
  // These references keep the objects alive after their removal, so the plain pointers in expected
  // and the repeated removal below stay valid.
  std::vector<RefPtr<SceneObject>> objects;
  for (int i = 0; i < 3000; ++i) objects.emplace_back(new SceneObject);
  std::vector<SceneObject*> expected;
  for (const auto& o : objects) {
    scene.AddSceneObject(o, false);
    expected.push_back(o.Get());
  }
  for (int i = 0; i < 2000; ++i) {
    // Since 7919 and 3001 share no factor, the first modulo gives no value twice: 0, 1917, 833 and
    // so on. The second folds 3000 onto 0, which happens at i = 1913, so the first object is
    // removed twice. That repeat takes the continue below, and 3000 - 1999 = 1001 objects remain.
    SceneObject* gone = objects[size_t(i) * 7919 % 3001 % 3000].Get();
    scene.RemoveSceneObject(gone);
    auto found = std::find(expected.begin(), expected.end(), gone);
    if (found == expected.end()) continue;
    *found = expected.back();
    expected.pop_back();
  }
  ASSERT_EQ(scene.GetObjects().size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(scene.GetObjects()[k].Get(), expected[k]) << k;
}

TEST_F(GraphicsSceneTest, ChangesOfALevelsSceneAreAnnounced) {
  TestLevel level(guid);
  GraphicsScene scene(&level);
  RefPtr<SceneObject> object(new SceneObject), stranger(new SceneObject);
  scene.AddSceneObject(object, false);
  EXPECT_EQ(Delivered(), std::vector<Guid>{guid});
  RefPtr<SceneObject> back = scene.RemoveSceneObject(stranger.Get());
  EXPECT_EQ(back.Get(), stranger.Get());
  EXPECT_EQ(scene.GetObjects().size(), 1u);
  // Removing an object the scene never held still announces a change, exactly once.
  EXPECT_EQ(Delivered(), std::vector<Guid>{guid});
  PostSceneUpdateNotify(&level);
  EXPECT_EQ(Delivered(), std::vector<Guid>{guid});

  GraphicsScene helpers(nullptr);
  helpers.AddSceneObject(object, false);
  helpers.RemoveSceneObject(object.Get());
  PostSceneUpdateNotify(nullptr);
  // Checked once for the three calls above: without a level there is no id to announce, so neither
  // the scene nor a direct post sends a message.
  EXPECT_TRUE(Delivered().empty());
}

class OtherKind : public LevelComponent {
 public:
  OtherKind() : LevelComponent(nullptr) {}
  Type::Enum GetType() const override { return Type::SkyBox; }
};

TEST_F(GraphicsSceneTest, CopyToReportsAWrongDestinationAndCopiesNothing) {
  RenderTest::StartLog();
  GraphicsScene a(nullptr), b(nullptr);
  a.AddSceneObject(RefPtr<SceneObject>(new SceneObject), false);
  EXPECT_TRUE(a.CopyTo(&b));
  EXPECT_TRUE(b.GetObjects().empty());
  // The log accumulates, so this check has to come before the calls that are meant to write to it.
  EXPECT_EQ(RenderTest::LogText().find("pDest"), std::string::npos);
  OtherKind other;
  // CopyTo returns true here as well, so the log is the only sign of a refused destination. The
  // text is matched with its file name and number, which have to be kept in step with the checks
  // in CopyTo.
  EXPECT_TRUE(a.CopyTo(&other));
  EXPECT_NE(RenderTest::LogText().find("[Assert] pDest->GetType() == GetType() [GraphicsScene.cpp,38]"), std::string::npos);
  EXPECT_TRUE(a.CopyTo(nullptr));
  EXPECT_NE(RenderTest::LogText().find("[Assert] pDest [GraphicsScene.cpp,37]"), std::string::npos) << RenderTest::LogText();
  Log::Close();
}

}  // namespace
}  // namespace SceneTest
