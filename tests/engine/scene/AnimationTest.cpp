/*
 * Checks how animation tracks choose keys, hand them down an object tree and pass through their
 * binary form. Sample turns a time into a key index in steps of 0.01 and copies that key into an
 * object of the same name; Apply goes on to the children by position, and Play first fits the time
 * into the duration. The manager loads sequences from a stream, finds them by exact name and saves
 * them to the same bytes. Records that are cut short, overstate a count or nest too deeply must
 * fail to load.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordNesting.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

// Key i has position (i, 0, 0) and scale (1, 1, 1 + i).
TransformBlock Key(float i) {
  TransformBlock k;
  // The x position carries the key's index, so a test can read from the object which key was
  // taken.
  k.position = Vec3F(i, 0, 0);
  k.scale = Vec3F(1, 1, 1 + i);
  k.local.m[3][0] = 1000 + i;  // copied as it is, whatever the rest says
  return k;
}

// Keys 0 to keyCount - 1 lie 0.01 apart, so ten keys cover the times below 0.1.
std::unique_ptr<AnimSequenceNode> Track(const std::string& name, int keyCount) {
  auto node = std::make_unique<AnimSequenceNode>();
  node->name = name;
  for (int i = 0; i < keyCount; ++i) node->keys.push_back(Key(float(i)));
  return node;
}

// The fields have no tags, so their order is the format: local matrix, rotation, scale, then
// position. That is 16 + 9 + 3 + 3 = 31 floats, or 124 bytes.
void AddKey(Bytes& b, const TransformBlock& k) {
  AddMatrix(b, k.local);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b.F32(k.rotation.m[i][j]);
  b.F32(k.scale.x).F32(k.scale.y).F32(k.scale.z).F32(k.position.x).F32(k.position.y).F32(k.position.z);
}

}  // namespace

TEST(AnimSequenceNode, SampleTakesTheKeyOfTheTime) {
  auto track = Track("arm", 10);
  struct Case {
    float t;
    float key;
  };
  // The index is truncated and then held in range: 0.025 / 0.01 = 2.5 takes key 2, 5.0 would be
  // key 500 and takes the last, 9, and -1.0 takes key 0.
  const Case cases[] = {{0.025f, 2}, {0.05f, 5}, {5.0f, 9}, {0.0f, 0}, {0.0999f, 9}, {-1.0f, 0}};
  for (const Case& c : cases) {
    SceneObject arm;
    arm.name = "arm";
    track->Sample(&arm, c.t);
    EXPECT_EQ(arm.transform.position, Vec3F(c.key, 0, 0)) << c.t;
    EXPECT_EQ(arm.transform.local.m[3][0], 1000 + c.key) << c.t;
  }
  // The division is done in double with 0.01f widened: 0.13f lands just below key 13.
  auto longer = Track("arm", 30);
  SceneObject arm;
  arm.name = "arm";
  // 0.13f is about 0.129999995 and 0.01f about 0.0099999998, so the quotient is about 12.9999998
  // and truncates to 12; in float it would round to 13. 0.14f lies just above 0.14 and gives 14.
  longer->Sample(&arm, 0.13f);
  EXPECT_EQ(arm.transform.position, Vec3F(12, 0, 0));
  longer->Sample(&arm, 0.14f);
  EXPECT_EQ(arm.transform.position, Vec3F(14, 0, 0));
}

TEST(AnimSequenceNode, AnotherNameOrNoKeysLeavesTheObject) {
  auto track = Track("arm", 3);
  SceneObject leg;
  leg.name = "Arm";
  leg.transform.position = Vec3F(7, 7, 7);
  track->Sample(&leg, 0.01f);
  EXPECT_EQ(leg.transform.position, Vec3F(7, 7, 7));
  auto empty = Track("leg", 0);
  leg.name = "leg";
  // The name matches here, but without keys there is no last key to fall back on, so the object
  // stays as it was.
  empty->Sample(&leg, 0.01f);
  EXPECT_EQ(leg.transform.position, Vec3F(7, 7, 7));
}

TEST(AnimSequenceNode, ChildrenArePairedByPosition) {
  auto root = Track("body", 3);
  root->children.push_back(Track("first", 3));
  root->children.push_back(Track("second", 3));

  RefPtr<SceneNode> body(new SceneNode);
  body->name = "renamed";  // keeps its own transform
  body->transform.position = Vec3F(-1, -1, -1);
  RefPtr<SceneObject> a(new SceneObject), b(new SceneObject), c(new SceneObject);
  a->name = "first";
  b->name = "not second";
  c->name = "second";  // third place: never paired
  for (auto& o : {a, b, c}) body->AddChild(o);
  // The first track meets a and the names agree, so a takes key 2. The second meets b, whose name
  // differs, and b stays put; c has the right name but no track at its place.
  root->Apply(body.Get(), 0.02f);
  EXPECT_EQ(body->transform.position, Vec3F(-1, -1, -1));
  EXPECT_EQ(a->transform.position, Vec3F(2, 0, 0));
  EXPECT_EQ(b->transform.position, Vec3F(0, 0, 0));
  EXPECT_EQ(c->transform.position, Vec3F(0, 0, 0));
}

TEST(AnimSequenceNode, FewerChildrenThanTheSequenceAnimateNoneOfThem) {
  auto root = Track("body", 3);
  root->children.push_back(Track("first", 3));
  root->children.push_back(Track("second", 3));
  RefPtr<SceneNode> body(new SceneNode);
  body->name = "body";
  RefPtr<SceneObject> a(new SceneObject);
  a->name = "first";
  body->AddChild(a);
  root->Apply(body.Get(), 0.01f);
  EXPECT_EQ(body->transform.position, Vec3F(1, 0, 0));
  // One child against two in the sequence stops the descent altogether, so even a, which matches
  // by place and name, keeps its transform.
  EXPECT_EQ(a->transform.position, Vec3F(0, 0, 0));
  // A plain object under a sequence with children takes its own key only.
  SceneObject plain;
  plain.name = "body";
  root->Apply(&plain, 0.02f);
  EXPECT_EQ(plain.transform.position, Vec3F(2, 0, 0));
}

TEST(TopAnimSequenceNode, PlayWrapsOrHoldsPastTheDuration) {
  TopAnimSequenceNode sequence;
  sequence.name = "walk";
  sequence.duration = 2.0f;
  // The keys run on to time 2.99, past the duration of 2.0, so a time that was not wrapped or held
  // would land beyond key 200.
  for (int i = 0; i < 300; ++i) sequence.keys.push_back(Key(float(i)));
  struct Case {
    float t;
    bool loop;
    float key;
    bool finished;
  };
  // With looping, 5.0 wraps to 5 - 2 x 2 = 1.0, key 100. Without it the time holds at 2.0, key
  // 200, and the end is reported. Exactly 2.0 is not past the duration, so it neither wraps nor
  // finishes.
  const Case cases[] = {
      {5.0f, true, 100, false}, {5.0f, false, 200, true}, {2.0f, false, 200, false},
      {2.0f, true, 200, false}, {0.5f, false, 50, false},
  };
  for (const Case& c : cases) {
    SceneObject walker;
    walker.name = "walk";
    bool finished = false;
    sequence.Play(&walker, c.t, c.loop, finished);
    // One key of tolerance absorbs rounding where a time falls on the border between two keys.
    EXPECT_NEAR(walker.transform.position.x, c.key, 1.0f) << c.t << " " << c.loop;
    EXPECT_EQ(finished, c.finished) << c.t << " " << c.loop;
  }
  // The flag is only ever set.
  SceneObject walker;
  walker.name = "walk";
  bool finished = true;
  // 0.1 is within the duration, yet the flag stays true: a caller has to clear it before relying
  // on it.
  sequence.Play(&walker, 0.1f, false, finished);
  EXPECT_TRUE(finished);
  // Nothing to wrap around: the first key.
  sequence.duration = 0.0f;
  sequence.Play(&walker, 1.0f, true, finished);
  EXPECT_EQ(walker.transform.position, Vec3F(0, 0, 0));
}

TEST(AnimManager, RecordsRoundTripAndSequencesAreFoundByName) {
  Bytes in;
  in.U32(2);
  // "walk": two keys, one child "leg" with one key and no children; duration 1.5.
  in.Str("walk").U32(2);
  AddKey(in, Key(0));
  AddKey(in, Key(1));
  in.U32(1);
  in.Str("leg").U32(1);
  AddKey(in, Key(4));
  in.U32(0);
  // Only a top sequence ends with a duration, placed after its whole child tree; the "leg" record
  // stops at its child count.
  in.F32(1.5f);
  // "idle": no keys, no children, duration 0.
  in.Str("idle").U32(0).U32(0).F32(0);

  ByteStream stream(in.out, 34);
  AnimManager manager;
  ASSERT_TRUE(manager.Load(stream));
  EXPECT_EQ(stream.Left(), 0u);
  ASSERT_EQ(manager.sequences.size(), 2u);
  TopAnimSequenceNode* walk = manager.FindSequence("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk, manager.sequences[0].get());
  EXPECT_EQ(walk->duration, 1.5f);
  ASSERT_EQ(walk->keys.size(), 2u);
  EXPECT_EQ(walk->keys[1].position, Vec3F(1, 0, 0));
  EXPECT_EQ(walk->keys[1].local.m[3][0], 1001.0f);
  ASSERT_EQ(walk->children.size(), 1u);
  EXPECT_EQ(walk->children[0]->name, "leg");
  EXPECT_EQ(walk->children[0]->keys[0].scale, Vec3F(1, 1, 5));
  EXPECT_EQ(manager.FindSequence("idle"), manager.sequences[1].get());
  EXPECT_EQ(manager.FindSequence("Walk"), nullptr);

  ByteStream out;
  ASSERT_TRUE(manager.Save(out));
  EXPECT_EQ(out.data, in.out);
}

TEST(AnimManager, CutOrLyingRecordsFail) {
  Bytes good;
  good.U32(1).Str("walk").U32(1);
  AddKey(good, Key(0));
  good.U32(0).F32(1);
  // The cuts go from an empty stream to one byte short, where only the duration is incomplete.
  // Even then no partly read sequence may stay in the manager.
  for (size_t cut : {size_t(0), size_t(5), size_t(12), size_t(100), good.out.size() - 1}) {
    ByteStream stream(std::vector<uint8_t>(good.out.begin(), good.out.begin() + cut));
    AnimManager manager;
    EXPECT_FALSE(manager.Load(stream)) << cut;
    EXPECT_TRUE(manager.sequences.empty());
  }
  struct Lie {
    const char* name;
    Bytes bytes;
  };
  Bytes manySequences, manyKeys, manyChildren;
  manySequences.U32(0xFFFFFFFF).Str("a").U32(0).U32(0).F32(0);
  // 0x40000000 keys of 124 bytes come to 31 x 2^32, which is 0 in 32 bits, so a size check done in
  // 32 bits would let this count pass.
  manyKeys.U32(1).Str("a").U32(0x40000000).Fill(124, 0);
  manyChildren.U32(1).Str("a").U32(0).U32(0xFFFFFFFF).Str("b").U32(0).U32(0);
  for (Bytes* b : {&manySequences, &manyKeys, &manyChildren}) {
    ByteStream stream(b->out);
    AnimManager manager;
    EXPECT_FALSE(manager.Load(stream));
  }
}

TEST(AnimManager, SequenceNodesNestedBeyondTheLimitFail) {
  auto record = [](int depth) {
    Bytes b;
    b.U32(1);
    // Each level has no keys and announces one child, which is the next level; the leaf ends the
    // chain, and the single duration belongs to the top.
    for (int i = 0; i < depth; ++i) b.Str("n").U32(0).U32(1);
    b.Str("leaf").U32(0).U32(0).F32(1);
    return b;
  };
  {
    // With the leaf this makes kMaxRecordNesting nodes in a chain, which must still load.
    Bytes b = record(kMaxRecordNesting - 1);
    ByteStream stream(b.out);
    AnimManager manager;
    EXPECT_TRUE(manager.Load(stream));
  }
  // Deep enough that a loader recursing without a limit could exhaust the stack instead of
  // returning false.
  Bytes deep = record(200000);
  ByteStream stream(deep.out);
  AnimManager manager;
  EXPECT_FALSE(manager.Load(stream));
  EXPECT_TRUE(manager.sequences.empty());
}
