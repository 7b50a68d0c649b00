/*
 * Covers skinning data from binding to saving. Bones are matched by name to nodes in the mesh's
 * tree, the palette combines each bone's offset matrix with its node's world matrix, and the
 * skinned bound is computed from the mesh's vertices. World matrices come from an Update of the
 * root, so the tests that check positions run it first. The last tests cover copying and the two
 * record versions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/scene/MeshObject.h"
#include "engine/scene/Skinning.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

struct SkinnedVertex {
  Vec3F position;
  uint8_t bones[4];
  float weights[4];
};

// Position, four bone indices, four weights: the layout the bound walk reads.
RefPtr<Mesh> MakeSkinnedMesh(const std::vector<SkinnedVertex>& vertices) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::BONE_INDEX, VertexFormat::UByte4);
  mesh->vertexData.AddElement(VertexUsage::BONE_WEIGHT, VertexFormat::Float4);
  std::vector<uint8_t> bytes;
  for (const SkinnedVertex& v : vertices) {
    // One vertex is 12 + 4 + 16 = 32 bytes. The fields are copied one by one to the offsets that
    // follow from the element order above: 0, 12 and 16.
    uint8_t raw[32];
    std::memcpy(raw, &v.position, 12);
    std::memcpy(raw + 12, v.bones, 4);
    std::memcpy(raw + 16, v.weights, 16);
    bytes.insert(bytes.end(), raw, raw + 32);
  }
  mesh->vertexData.SetData(std::move(bytes));
  return mesh;
}

// Returns a raw pointer that the tests hand to SetSkinningData, after which the mesh object owns
// it. The offset of (0, 0, 1) differs from the identity, so a test can tell a kept offset from a
// reset one.
SkinningData* MakeSkin(const std::vector<std::string>& names) {
  auto* skin = new SkinningData;
  for (const std::string& n : names) skin->bones.push_back(SkinningData::Bone{n, nullptr, Translation(0, 0, 1)});
  return skin;
}

// A small tree with the bones two levels below the root: a at (10, 0, 0) and b at (0, 20, 0).
// These positions reach the world matrices once the root has been updated.
struct Rig {
  RefPtr<SceneNode> root{new SceneNode};
  RefPtr<SceneNode> bones{new SceneNode};
  RefPtr<SceneObject> a{new SceneObject};
  RefPtr<SceneObject> b{new SceneObject};
  Rig() {
    a->name = "a";
    b->name = "b";
    a->transform.position = Vec3F(10, 0, 0);
    b->transform.position = Vec3F(0, 20, 0);
    bones->AddChild(a);
    bones->AddChild(b);
    root->AddChild(bones);
  }
};

}  // namespace

TEST(SkinningData, WithoutAParentNothingIsBound) {
  MeshObject lone;
  SkinningData* skin = MakeSkin({"a"});
  lone.SetSkinningData(skin);
  EXPECT_FALSE(skin->BindBones(&lone));
  EXPECT_FALSE(skin->BindBones(nullptr));
  // A failed bind leaves the bones as they were, offsets included. This differs from a bone whose
  // name is not found during a bind that does run, as the next test shows.
  EXPECT_EQ(skin->bones[0].node, nullptr);
  EXPECT_EQ(skin->bones[0].offsetMatrix, Translation(0, 0, 1));
}

TEST(SkinningData, BonesBindByNameUnderTheTopmostAncestor) {
  Rig rig;
  RefPtr<SceneNode> holder(new SceneNode);
  RefPtr<MeshObject> mesh(new MeshObject);
  holder->AddChild(mesh);
  rig.root->AddChild(holder);  // the bones are not below the mesh's own parent
  SkinningData* skin = MakeSkin({"b", "missing", "a"});
  mesh->SetSkinningData(skin);
  // The search climbs from the mesh through its holder to the root and then looks down, so it
  // finds bones in a sibling branch. One missing name does not make the bind fail: that bone keeps
  // a null node and has its offset reset to the identity.
  EXPECT_TRUE(skin->BindBones(mesh.Get()));
  EXPECT_EQ(skin->bones[0].node, rig.b.Get());
  EXPECT_EQ(skin->bones[1].node, nullptr);
  EXPECT_EQ(skin->bones[1].offsetMatrix, Mat4F::Identity());
  EXPECT_EQ(skin->bones[2].node, rig.a.Get());
  EXPECT_EQ(skin->bones[2].offsetMatrix, Translation(0, 0, 1));
}

TEST(SkinningData, PaletteIsOffsetThenNodeWorld) {
  Rig rig;
  RefPtr<MeshObject> mesh(new MeshObject);
  rig.root->AddChild(mesh);
  SkinningData* skin = MakeSkin({"a", "nobody"});
  skin->bones[0].offsetMatrix = Scaling(2, 2, 2);
  mesh->SetSkinningData(skin);
  rig.root->Update();
  const std::vector<Mat4F>& palette = skin->UpdateMatrixPalette(mesh.Get());
  ASSERT_EQ(palette.size(), 2u);
  Vec3F p;
  // The offset turns (1, 0, 0) into (2, 0, 0), and the node adds 10 to give 12. The opposite order
  // would give (1 + 10) * 2 = 22.
  Vec3TransformCoord(p, Vec3F(1, 0, 0), palette[0]);
  ExpectVecNear(p, Vec3F(12, 0, 0));  // scaled first, then moved by the node
  Mat4F marker = Translation(5, 5, 5);
  // Written after the first update, because that update gives the palette its two entries.
  skin->matrixPalette[1] = marker;
  skin->UpdateMatrixPalette(mesh.Get());
  EXPECT_EQ(skin->matrixPalette[1], marker);  // an unbound bone's entry is left alone

  // The first bone is bound, so a late node for the second is not looked for.
  RefPtr<SceneObject> late(new SceneObject);
  late->name = "nobody";
  rig.root->AddChild(late);
  skin->UpdateMatrixPalette(mesh.Get());
  EXPECT_EQ(skin->bones[1].node, nullptr);
}

// The first bone alone decides whether a bind is attempted again. While its node is null, each
// palette update searches the tree anew, so a node added later is picked up.
TEST(SkinningData, AnUnboundFirstBoneRetriesAtEveryUpdate) {
  Rig rig;
  RefPtr<MeshObject> mesh(new MeshObject);
  rig.root->AddChild(mesh);
  SkinningData* skin = MakeSkin({"later", "a"});
  mesh->SetSkinningData(skin);
  rig.root->Update();
  skin->UpdateMatrixPalette(mesh.Get());
  EXPECT_EQ(skin->bones[0].node, nullptr);
  RefPtr<SceneObject> later(new SceneObject);
  later->name = "later";
  rig.root->AddChild(later);
  skin->UpdateMatrixPalette(mesh.Get());
  EXPECT_EQ(skin->bones[0].node, later.Get());
  SkinningData empty;
  // Three leftover entries must go when there are no bones: the palette is sized to the bone
  // count.
  empty.matrixPalette.resize(3);
  EXPECT_TRUE(empty.UpdateMatrixPalette(mesh.Get()).empty());
}

TEST(SkinningData, SkinnedBoundIsInWorldSpaceAndSharedThroughTheMesh) {
  Rig rig;
  rig.root->transform.position = Vec3F(0, 0, 100);  // moves the bones, so the skin
  RefPtr<Mesh> shared = MakeSkinnedMesh({
      {{1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},           // all on bone 0 (a)
      {{0, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},           // all on bone 1 (b)
      {{0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},     // halfway
      {{0, 0, 2}, {7, 9, 0, 0}, {1, 1, 0, 0}},           // no such bones: the origin
  });
  RefPtr<MeshObject> first(new MeshObject(shared)), second(new MeshObject(shared));
  first->transform.position = Vec3F(500, 0, 0);  // a skinned object's own matrix is not applied
  rig.root->AddChild(first);
  rig.root->AddChild(second);
  auto* skin = new SkinningData;
  skin->bones = {SkinningData::Bone{"a", nullptr, Mat4F::Identity()},
                 SkinningData::Bone{"b", nullptr, Mat4F::Identity()}};
  first->SetSkinningData(skin);
  rig.root->Update();
  // Skinned: (11,0,100), (0,21,100), (5,10,100), (0,0,0).
  ExpectVecNear(first->worldBound.GetMin(), Vec3F(0, 0, 0));
  ExpectVecNear(first->worldBound.GetMax(), Vec3F(11, 21, 100));
  ExpectVecNear(first->localBound.GetMax(), Vec3F(11, 21, 100));
  ExpectVecNear(shared->bound.GetMax(), Vec3F(11, 21, 100));

  // The other object skins the same mesh to a different pose: the mesh keeps the last.
  auto* other = new SkinningData;
  // This skin has a single bone, so influences of bone 1 drop out. The first vertex goes to (11,
  // -1, 100), the second to the origin, the third to half of (10, -1, 100), which is (5, -0.5,
  // 50), and the fourth to the origin. The second object is updated after the first, so its result
  // is the one left in the shared mesh.
  other->bones = {SkinningData::Bone{"a", nullptr, Translation(0, -1, 0)}};
  second->SetSkinningData(other);
  rig.root->Update();
  ExpectVecNear(shared->bound.GetMin(), Vec3F(0, -1, 0));
  ExpectVecNear(shared->bound.GetMax(), Vec3F(11, 0, 100));
}

// The mesh has positions but no bone indices or weights, so the bound walk has nothing to skin
// with. The bound made from the points stays and is carried to world space as for an unskinned
// mesh.
TEST(SkinningData, BoundStaysWithoutTheSkinningElements) {
  Rig rig;
  RefPtr<Mesh> plain = MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  RefPtr<MeshObject> mesh(new MeshObject(plain));
  rig.root->AddChild(mesh);
  mesh->SetSkinningData(MakeSkin({"a"}));
  rig.root->Update();
  ExpectVecNear(plain->bound.GetMax(), Vec3F(1, 1, 0));
  ExpectVecNear(mesh->worldBound.GetMax(), Vec3F(1, 1, 0));
}

TEST(SkinningData, CopyKeepsNamesAndOffsetsOnly) {
  Rig rig;
  RefPtr<MeshObject> mesh(new MeshObject);
  rig.root->AddChild(mesh);
  SkinningData* skin = MakeSkin({"a", "b"});
  mesh->SetSkinningData(skin);
  rig.root->Update();
  skin->UpdateMatrixPalette(mesh.Get());
  // Node pointers belong to the tree the original was bound in, so a copy starts unbound with an
  // empty palette and has to bind in its own tree.
  SkinningData copy(*skin);
  ASSERT_EQ(copy.bones.size(), 2u);
  EXPECT_EQ(copy.bones[1].name, "b");
  EXPECT_EQ(copy.bones[1].offsetMatrix, Translation(0, 0, 1));
  EXPECT_EQ(copy.bones[0].node, nullptr);
  EXPECT_TRUE(copy.matrixPalette.empty());
  RefPtr<SceneObject> clone = mesh->Clone();
  auto* cloned = static_cast<MeshObject*>(clone.Get())->GetSkinningData();
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, skin);
  EXPECT_EQ(cloned->bones[0].node, nullptr);
  mesh->SetSkinningData(skin);  // the same object: kept, not deleted
  EXPECT_EQ(mesh->GetSkinningData()->bones.size(), 2u);
}

TEST(SkinningData, RecordWithAndWithoutOffsets) {
  SkinningData skin;
  skin.bones = {SkinningData::Bone{"hip", nullptr, Translation(1, 2, 3)},
                SkinningData::Bone{"", nullptr, Mat4F::Identity()}};
  ByteStream out;
  ASSERT_TRUE(skin.Save(out));
  Bytes want;
  want.U32(2).Str("hip");
  // From version 17 on, each bone is a name followed by its offset matrix. A version 16 record
  // holds names alone, and its offsets load as the identity.
  AddMatrix(want, Translation(1, 2, 3));
  want.U32(0);
  AddMatrix(want, Mat4F::Identity());
  EXPECT_EQ(out.data, want.out);

  ByteStream v17(want.out, 17);
  SkinningData read;
  ASSERT_TRUE(read.Load(v17));
  EXPECT_EQ(v17.Left(), 0u);
  ASSERT_EQ(read.bones.size(), 2u);
  EXPECT_EQ(read.bones[0].offsetMatrix, Translation(1, 2, 3));
  EXPECT_EQ(read.bones[0].node, nullptr);

  Bytes old;
  old.U32(2).Str("hip").Str("knee");
  ByteStream v16(old.out, 16);
  SkinningData readOld;
  ASSERT_TRUE(readOld.Load(v16));
  ASSERT_EQ(readOld.bones.size(), 2u);
  EXPECT_EQ(readOld.bones[1].name, "knee");
  EXPECT_EQ(readOld.bones[1].offsetMatrix, Mat4F::Identity());

  // The cuts fall inside the bone count, the first name's length, the first matrix (which begins
  // after 4 + 4 + 3 bytes) and the last matrix, one byte short of the end.
  for (size_t cut : {size_t(2), size_t(6), size_t(20), want.out.size() - 1}) {
    ByteStream stream(std::vector<uint8_t>(want.out.begin(), want.out.begin() + cut), 17);
    SkinningData s;
    EXPECT_FALSE(s.Load(stream)) << cut;
  }
  Bytes lying;
  // The record claims 2147483647 bones but carries a single name, so Load has to report failure.
  lying.U32(0x7FFFFFFF).Str("one");
  ByteStream stream(lying.out, 16);
  SkinningData s;
  EXPECT_FALSE(s.Load(stream));
}
