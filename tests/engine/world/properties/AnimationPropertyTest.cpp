/*
 * Plays a ten-key sequence on a door's hinge and checks where the hinge stands and which end
 * notices arrive. The fixture builds the door, its scene node and its clip; the tests then name a
 * sequence and step time with Pass, which moves the clock, updates the entities and delivers
 * messages, in that order. The handler and the tests share g_notices. The first update after a
 * sequence is named only starts it, so movement is expected one pass later: 0.0625 s of 0.1 s is
 * 6.25 keys, which shows key 6, x 6.
 */
#include <string>
#include <vector>

#include "engine/scene/Animation.h"
#include "engine/world/properties/AnimationProperty.h"
#include "tests/engine/world/EntityFixture.h"

namespace WorldTest {
namespace {

struct Notice {
  Guid entity;
  std::string sequence;
  bool ended;
};
// Global because the handler is a plain function; it outlives a test, so SetUp empties it.
std::vector<Notice> g_notices;

bool RecordNotice(void*, Message* m) {
  auto* a = static_cast<AnimationMsg*>(m);
  g_notices.push_back({a->entityGuid, a->sequenceName, a->ended});
  return false;
}

// An "Open" sequence that moves the hinge from x 0 by step a key, ten keys in 0.1 s.
AnimManager* MakeSequences(float step) {
  auto* sequences = new AnimManager;
  auto open = std::make_unique<TopAnimSequenceNode>();
  open->name = "Open";
  open->duration = 0.1f;
  auto track = std::make_unique<AnimSequenceNode>();
  track->name = "Hinge";
  // With step 1 the keys stand at x 0, 1 and so on up to 9. One key covers 0.01 s, and a time
  // between two keys shows the earlier one.
  for (int i = 0; i < 10; ++i) {
    TransformBlock key;
    key.position = Vec3F(step * float(i), 0, 0);
    track->keys.push_back(key);
  }
  open->children.push_back(std::move(track));
  sequences->sequences.push_back(std::move(open));
  return sequences;
}

// A door whose "Open" sequence moves its hinge from x 0 to x 9 in 0.1 s.
class AnimationPropertyTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    g_notices.clear();
    postal->AddHandler(MessageType::AnimationNotify, this, &RecordNotice);

    clip = AddClip("DoorClip", 1.0f);
    auto* animation = new EntityModelAnimationProperty;
    AssetLocation at = clip->GetLocation();
    // Value 0 is the clip's location, read after AddClip has put the clip in the package.
    animation->SetValueAssetLocation(0, &at);
    AddModel("Door", {animation});
    door = AddEntity("Door", Vec3F(0, 0, 0));
    ASSERT_NE(door, nullptr);
    node = RefPtr<TopSceneNode>(new TopSceneNode);
    hinge = RefPtr<SceneNode>(new SceneNode);
    hinge->name = "Hinge";
    node->AddChild(RefPtr<SceneObject>(hinge.Get()));
    auto* graph = new EntityModelSceneGraphProperty;
    door->GetModel()->SetProperty(graph);
    graph->SetSceneNode(node);
    anim = static_cast<EntityModelAnimationProperty*>(door->GetModel()->GetProperty(PT::Animation));
    ASSERT_NE(anim, nullptr);
    // Called here, once the scene graph property is in the door's model; AddEntity ran before
    // that.
    anim->OnEntityAdded();
    ASSERT_NE(anim->GetSequences(), nullptr);
  }
  void TearDown() override {
    // Comes before the base TearDown because it still needs the fixture's postal; "this" is the
    // key the handler was added under.
    postal->RemoveHandler(MessageType::AnimationNotify, this);
    EntityFixture::TearDown();
  }
  AssetAnimation* AddClip(const std::string& name, float step) {
    auto* made = new AssetAnimation;
    made->name = name;
    made->SetAnimManager(MakeSequences(step));
    package->AddAsset(made);
    return made;
  }
  void Play(const std::string& sequence) {
    // Value 1 is the sequence name; setting the same name again restarts the sequence.
    anim->SetValueString(1, &sequence);
  }
  // A notice posted during the update is in g_notices when this returns, since the dispatch comes
  // last.
  void Pass(double seconds) {
    Tick(seconds);
    entityService->OnUpdate();
    postal->Dispatch();
  }

  using PT = EntityModelProperty::Type;
  AssetAnimation* clip = nullptr;
  Entity* door = nullptr;
  RefPtr<TopSceneNode> node;
  RefPtr<SceneNode> hinge;
  EntityModelAnimationProperty* anim = nullptr;
};

// Times are sums of powers of two, so the level clock adds them exactly.
TEST_F(AnimationPropertyTest, PlaysToItsEndAndPostsItsNoticeOnceToItsOwnEntity) {
  Pass(1.0);  // the clock must not be at 0, which means "not started"
  Play("Open");
  Pass(0.0625);
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 0.0f) << "starts at the first key";
  Pass(0.0625);
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 6.0f);
  EXPECT_TRUE(g_notices.empty());
  Pass(0.25);
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 9.0f) << "holds the last key";
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].entity, door->GetGuid());
  EXPECT_EQ(g_notices[0].sequence, "Open");
  EXPECT_TRUE(g_notices[0].ended);
  Pass(0.25);
  EXPECT_EQ(g_notices.size(), 1u) << "announced once";

  // Naming the sequence again re-arms it.
  Play("Open");
  Pass(0.0625);
  Pass(0.25);
  EXPECT_EQ(g_notices.size(), 2u);
}

// 0.125 s is longer than the 0.1 s sequence, so without the loop flag, value 3, the hinge would
// hold x 9 and a notice would come. Wrapped to 0.025 s it is 2.5 keys in, which shows key 2.
TEST_F(AnimationPropertyTest, ALoopingSequenceWrapsAndIsNeverAnnounced) {
  const bool on = true;
  anim->SetValueBool(3, &on);
  Pass(1.0);
  Play("Open");
  Pass(0.0625);
  Pass(0.125);  // 0.125 past the start wraps to 0.025
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 2.0f);
  Pass(1.0);
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(AnimationPropertyTest, PausingStopsPlaybackAndUnknownSequencesPlayNothing) {
  Pass(1.0);
  Play("Open");
  Pass(0.0625);
  level->SetPaused(true);
  Pass(0.5);
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 0.0f);
  level->SetPaused(false);
  Pass(0.0625);
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 6.0f) << "the paused time never counted";

  Play("Close");
  Pass(0.5);
  // Two passes, since the first would only start the sequence; 0.5 s then exceeds 0.1 s, so a
  // sequence that played would have posted its end here.
  Pass(0.5);
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(AnimationPropertyTest, ValuesRoundTripAndCopiesLeaveThePlaybackState) {
  const float speed = 2.5f;
  anim->SetValueFloat(2, &speed);
  Play("Open");
  ByteStream stream({}, Level::kFileVersion);
  ASSERT_TRUE(anim->Save(stream));
  EntityModelAnimationProperty loaded;
  ASSERT_TRUE(loaded.Load(stream));
  EXPECT_EQ(loaded.animation, anim->animation);
  EXPECT_EQ(loaded.sequenceName, "Open");
  EXPECT_FLOAT_EQ(loaded.speed, 2.5f);
  EXPECT_FALSE(loaded.loop);
  EXPECT_NE(loaded.GetSequences(), nullptr) << "resolved with the location";

  // Set to something other than 0, so that a clone which took the start time along would show.
  anim->startTime = 3.0f;
  std::unique_ptr<EntityModelProperty> copy(anim->Clone(level.get(), nullptr));
  auto* c = static_cast<EntityModelAnimationProperty*>(copy.get());
  EXPECT_EQ(c->sequenceName, "Open");
  EXPECT_FLOAT_EQ(c->speed, 2.5f);
  EXPECT_FLOAT_EQ(c->startTime, 0.0f);
  EXPECT_EQ(c->GetSequences(), nullptr);
}

// What takes the clip's sequences away, or swaps them, before any message of it is
// dispatched; the next pass must neither read the old sequences nor stop the door
// from playing a clip that is still there.
struct SequenceLoss {
  const char* name;
  void (*apply)(AnimationPropertyTest& test, AssetAnimation* clip, AssetAnimation* spare);
  float stepAfter;  // how far a key moves the hinge afterwards; 0: it no longer moves
};

class AnimationLossTest : public AnimationPropertyTest, public testing::WithParamInterface<SequenceLoss> {
};

const SequenceLoss kLosses[] = {
    {"TheAssetIsRemoved",
     [](AnimationPropertyTest&, AssetAnimation* c, AssetAnimation*) {
       AssetPackage* owner = FindAssetManager()->GetPackage(c->GetLocation().package);
       owner->RemoveAsset(c->GetLocation());
     },
     0.0f},
    {"ItsPackageIsRemoved", [](AnimationPropertyTest&, AssetAnimation*, AssetAnimation*) { FindAssetManager()->RemovePackage(0); },
     0.0f},
    {"ItsPackageIsRemovedAndALaterOneTakesItsPlace",
     [](AnimationPropertyTest&, AssetAnimation*, AssetAnimation*) {
       AssetManager* manager = FindAssetManager();
       // Made while package 0 still exists, so it gets index 1 and can move to 0, where the door's
       // location points.
       manager->CreatePackage("Later");
       AnimManager* other = new AnimManager;
       auto* stranger = new AssetAnimation;
       stranger->SetAnimManager(other);
       manager->GetPackage(1)->AddAsset(stranger);
       manager->RemovePackage(0);
     },
     0.0f},
    // A copied clip starts with no sequences of its own.
    {"TheAssetIsReplacedByACopy",
     [](AnimationPropertyTest&, AssetAnimation* c, AssetAnimation* s) {
       // The spare's keys are 10 apart, so x 60 would show that the copy brought sequences along.
       FindAssetManager()->CopyAsset(s->GetLocation(), c->GetLocation());
     },
     0.0f},
    {"TheAssetTakesNewSequences",
     [](AnimationPropertyTest&, AssetAnimation* c, AssetAnimation*) {
       c->SetAnimManager(MakeSequences(10.0f));
     },
     10.0f},
};

// The hinge stands at x 0 when the change is applied. An update that still read the old sequences
// would move it to 6; the expected value is 6 times the new step, so 60 for new sequences and 0
// for a loss.
TEST_P(AnimationLossTest, TheNextPassesUseOnlyLiveSequences) {
  AssetAnimation* spare = AddClip("Spare", 10.0f);
  Pass(1.0);
  Play("Open");
  Pass(0.0625);
  GetParam().apply(*this, clip, spare);
  // The pass runs before the removal messages are dispatched.
  Tick(0.0625);
  entityService->OnUpdate();
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 6.0f * GetParam().stepAfter);
  postal->Dispatch();
  Play("Open");
  Pass(0.0625);
  Pass(0.0625);
  EXPECT_FLOAT_EQ(hinge->transform.position.x, 6.0f * GetParam().stepAfter) << "plays what is there now";
}

INSTANTIATE_TEST_SUITE_P(Losses, AnimationLossTest, testing::ValuesIn(kLosses),
                         [](const testing::TestParamInfo<SequenceLoss>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace WorldTest
