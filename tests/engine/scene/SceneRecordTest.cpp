/*
 * Checks the binary records of scene objects, both byte by byte when saving and by loading records
 * built by hand. A Bytes buffer assembles the expected or input data, ByteStream carries it
 * together with a version number, and Load or Save walks the tree recursively, making children by
 * kind through the registered factory. Several tests feed short, unknown or too deeply nested
 * records and look at the return value, at what the object holds afterwards and at the log text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/RecordNesting.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Skinning.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

// SetUp runs before every test, so registering the factory has to tolerate being repeated within
// one process. Each test also opens and closes its own log.
class SceneRecord : public testing::Test {
 protected:
  void SetUp() override {
    RegisterSceneObjectFactory();
    StartLog();
  }
  void TearDown() override { Log::Close(); }
};

// A mesh-object record without a mesh: object part, has mesh 0, empty table,
// location, shape kind and trigger type, then the has-skinning byte when given.
void AddBareMeshObject(Bytes& b, const std::string& name, uint32_t shapeKind, uint32_t trigger,
                       int hasSkinning) {
  AddObjectPart(b, name);
  b.U8(0);
  AddEmptyParamTable(b);
  AddLocation(b, 2, 0x40, 3, 1);
  b.U32(shapeKind).U32(trigger);
  // A negative value leaves the byte out altogether, as in records older than version 16. Zero
  // writes it and says there is no skinning.
  if (hasSkinning >= 0) b.U8(uint8_t(hasSkinning));
}

}  // namespace

TEST_F(SceneRecord, ObjectRecordIsWrittenFieldByField) {
  SceneObject o;
  o.name = "Lamp";
  o.transform.position = Vec3F(1, 2, 3);
  o.transform.scale = Vec3F(4, 5, 6);
  o.flags = SceneObject::Flag::Helper | SceneObject::Flag::Hidden;
  // Save writes the stored world matrix and does not work it out from the transform, so it has to
  // be brought up to date first.
  o.UpdateWorldTransform();
  ByteStream out;
  ASSERT_TRUE(o.Save(out));
  Bytes want;
  want.Str("Lamp");
  AddMatrix(want, Mul(Scaling(4, 5, 6), Translation(1, 2, 3)));
  for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) want.F32(f);
  want.F32(4).F32(5).F32(6).F32(1).F32(2).F32(3).U8(5);
  EXPECT_EQ(out.data, want.out);
  // The name takes 4 length bytes and 4 characters. The 31 floats, 16 for the world matrix, 9 for
  // rotation, 3 for scale and 3 for position, take 124, and the flags take 1.
  EXPECT_EQ(out.data.size(), 4u + 4 + 124 + 1);
}

TEST_F(SceneRecord, ObjectRecordLoadsAndACutOneFails) {
  Bytes in;
  AddObjectPart(in, "Rock", Vec3F(7, 8, 9), 2, Vec3F(1, 2, 1));
  {
    ByteStream stream(in.out);
    SceneObject o;
    ASSERT_TRUE(o.Load(stream));
    EXPECT_EQ(stream.Left(), 0u);
    EXPECT_EQ(o.name, "Rock");
    EXPECT_EQ(o.transform.position, Vec3F(7, 8, 9));
    EXPECT_EQ(o.transform.scale, Vec3F(1, 2, 1));
    EXPECT_EQ(o.flags, 2);
  }
  // The cuts fall before the name's length, inside it, right after the name, among the rotation
  // floats and just before the flags byte. The name stays empty in all of them, so Load must not
  // store it until the whole record has been read.
  for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(100), in.out.size() - 1}) {
    ByteStream stream(std::vector<uint8_t>(in.out.begin(), in.out.begin() + cut));
    SceneObject o;
    EXPECT_FALSE(o.Load(stream)) << cut;
    EXPECT_TRUE(o.name.empty()) << cut;
  }
}

TEST_F(SceneRecord, NodeRecordMakesChildrenThroughTheFactory) {
  Bytes in;
  AddObjectPart(in, "root");
  // A node's record is its object part, a child count and then, for each child, its kind followed
  // by its own record. Nested nodes repeat the same layout.
  in.U32(3);
  in.U32(0);
  AddObjectPart(in, "plain");
  in.U32(1);
  AddObjectPart(in, "inner");
  in.U32(1);
  in.U32(3);
  AddBareMeshObject(in, "mesh", 5, 1, 0);
  in.U32(3);
  AddBareMeshObject(in, "last", 0, 0, 0);
  ByteStream stream(in.out, 34);
  RefPtr<SceneNode> root(new SceneNode);
  ASSERT_TRUE(root->Load(stream));
  EXPECT_EQ(stream.Left(), 0u);
  ASSERT_EQ(root->GetChildCount(), 3u);
  EXPECT_EQ(root->GetChild(0)->GetType(), 0u);
  EXPECT_EQ(root->GetChild(1)->GetType(), 1u);
  EXPECT_EQ(root->GetChild(1)->parent, root.Get());
  auto* inner = static_cast<SceneNode*>(root->GetChild(1).Get());
  ASSERT_EQ(inner->GetChildCount(), 1u);
  auto* mesh = dynamic_cast<MeshObject*>(inner->GetChild(0).Get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->name, "mesh");
  ASSERT_NE(mesh->GetCollisionShape(), nullptr);
  EXPECT_EQ(mesh->GetCollisionShape()->m_Type, 5);
  EXPECT_EQ(mesh->GetCollisionShape()->m_TriggerType, 1);
  EXPECT_EQ(mesh->materialInstance.materialLocation.index, 3);
  EXPECT_EQ(mesh->materialInstance.materialLocation.package, 1);

  // Saved again, the same bytes.
  ByteStream out;
  // The version must match the input's, because it decides whether parts such as the has-skinning
  // byte belong in the record.
  out.SetVersion(34);
  ASSERT_TRUE(root->Save(out));
  EXPECT_EQ(out.data, in.out);
}

TEST_F(SceneRecord, AFailingThirdChildLeavesTheFirstTwo) {
  struct Case {
    const char* name;
    uint32_t kind;
    bool cut;
  };
  // Kinds without a creator (4, 9, 10 and strangers) and a record cut short.
  const Case cases[] = {{"light base", 4, false}, {"camera", 9, false}, {"particles", 10, false},
                        {"stranger", 77, false}, {"huge", 0xFFFFFFFF, false}, {"cut", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes in;
    AddObjectPart(in, "root");
    in.U32(3);
    in.U32(0);
    AddObjectPart(in, "a");
    in.U32(0);
    AddObjectPart(in, "b");
    in.U32(c.kind);
    // The cut record has a name and four more bytes, so it fails inside the world matrix, after
    // the child's kind was accepted.
    if (c.cut) in.Str("c").U32(0);
    else AddObjectPart(in, "c");
    ByteStream stream(in.out);
    RefPtr<SceneNode> root(new SceneNode);
    EXPECT_FALSE(root->Load(stream));
    // A failed Load does not roll back: children that were read completely stay attached and only
    // the failing one is left out. Callers must go by the return value, not by the presence of
    // children.
    ASSERT_EQ(root->GetChildCount(), 2u);
    EXPECT_EQ(root->GetChild(0)->name, "a");
    EXPECT_EQ(root->GetChild(1)->name, "b");
  }
  EXPECT_NE(LogText().find("[SceneNode::Load] Child[2] Unknown Kind 9"), std::string::npos);
}

TEST_F(SceneRecord, ACountBeyondTheDataFailsAtTheEnd) {
  Bytes in;
  AddObjectPart(in, "root");
  // The count cannot be trusted for reserving memory, as it asks for over four billion children.
  // Loading goes child by child and fails when the second child's kind cannot be read.
  in.U32(0xFFFFFFFF);
  in.U32(0);
  AddObjectPart(in, "only");
  ByteStream stream(in.out);
  RefPtr<SceneNode> root(new SceneNode);
  EXPECT_FALSE(root->Load(stream));
  EXPECT_EQ(root->GetChildCount(), 1u);
}

TEST_F(SceneRecord, MeshObjectRecordVersionGatesTheSkinningByte) {
  struct Case {
    uint32_t version;
    int hasSkinning;  // -1: no byte in the record
    bool skinned;
  };
  const Case cases[] = {{15, -1, false}, {16, 0, false}, {34, 0, false}, {16, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes in;
    AddBareMeshObject(in, "m", 0, 0, c.hasSkinning);
    if (c.skinned) in.U32(1).Str("bone");  // version 16: no offset matrix
    // These four bytes catch a misread gate: taking a skinning byte from a version 15 record would
    // leave three, and skipping it in version 16 would leave five.
    in.U32(0xABCDABCD);                    // whatever follows stays unread
    ByteStream stream(in.out, c.version);
    MeshObject m;
    ASSERT_TRUE(m.Load(stream));
    EXPECT_EQ(stream.Left(), 4u);
    EXPECT_EQ(m.GetSkinningData() != nullptr, c.skinned);
    if (c.skinned) {
      ASSERT_EQ(m.GetSkinningData()->bones.size(), 1u);
      EXPECT_EQ(m.GetSkinningData()->bones[0].name, "bone");
      // With no matrix in the record, the bone falls back to the identity.
      EXPECT_EQ(m.GetSkinningData()->bones[0].offsetMatrix, Mat4F::Identity());
    }
  }
}

TEST_F(SceneRecord, MeshObjectRecordCarriesItsMesh) {
  RefPtr<Mesh> mesh = MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}});
  MeshObject source(mesh);
  source.name = "tri";
  source.SetCollisionShape(PhysicsShape::Type::OBB, 2);
  ByteStream out;
  out.SetVersion(34);
  ASSERT_TRUE(source.Save(out));

  Bytes want;
  AddObjectPart(want, "tri");
  want.U8(1);
  // The mesh and location bytes come from their own writers, so this test fixes their place in the
  // record and not their inner layout.
  ByteStream meshRecord;
  ASSERT_TRUE(mesh->Save(meshRecord));
  want.Raw(meshRecord.data);
  AddEmptyParamTable(want);
  ByteStream location;
  source.materialInstance.materialLocation.Write(location);
  want.Raw(location.data);
  want.U32(4).U32(2).U8(0);
  EXPECT_EQ(out.data, want.out);

  ByteStream in(out.data, 34);
  MeshObject loaded;
  ASSERT_TRUE(loaded.Load(in));
  ASSERT_NE(loaded.GetMesh(), nullptr);
  EXPECT_EQ(loaded.GetMesh()->vertexData.bytes, mesh->vertexData.bytes);
  // The vertices span 0 to 1 on x, 0 to 2 on y and nothing on z, hence the half extents 0.5, 1 and
  // 0. The record stores only the shape's kind and trigger type, so its mesh pointer and bound
  // come from the loaded mesh.
  ExpectVecNear(loaded.localBound.halfExtents, Vec3F(0.5f, 1, 0));
  ASSERT_NE(loaded.GetCollisionShape(), nullptr);
  EXPECT_EQ(loaded.GetCollisionShape()->m_pMesh, loaded.GetMesh());
  ExpectVecNear(loaded.GetCollisionShape()->m_LocalBound.halfExtents, Vec3F(0.5f, 1, 0));
}

TEST_F(SceneRecord, MeshObjectWithABadMeshFailsAndLogs) {
  Bytes in;
  AddObjectPart(in, "m");
  in.U8(1).U32(4).U32(0);  // a mesh record that stops after its first words
  ByteStream stream(in.out, 34);
  MeshObject m;
  EXPECT_FALSE(m.Load(stream));
  EXPECT_NE(LogText().find("[MeshObject::Load] Load Mesh Failed."), std::string::npos);
}

TEST_F(SceneRecord, FactoryMakesTheRegisteredKinds) {
  for (uint32_t kind : {0u, 1u, 2u, 3u}) {
    RefPtr<SceneObject> o = CreateSceneObject(kind);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->GetType(), kind);
  }
  // The factory throws for a kind without a creator, while SceneNode::Load reports the same case
  // as a plain failure. Kind 10 is a real type, but it cannot be made from a record.
  for (uint32_t kind : {4u, 9u, 10u, 11u}) EXPECT_ANY_THROW(CreateSceneObject(kind)) << kind;
}

TEST_F(SceneRecord, AFailedWriteAnywhereInTheTreeFailsTheSave) {
  RefPtr<SceneNode> root(new SceneNode);
  RefPtr<SceneNode> inner(new SceneNode);
  RefPtr<MeshObject> mesh(new MeshObject(MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
  inner->AddChild(mesh);
  root->AddChild(RefPtr<SceneObject>(new SceneObject));
  root->AddChild(inner);
  ByteStream whole;
  ASSERT_TRUE(root->Save(whole));
  // Every cut of the output, including inside the mesh's own record, is reported.
  for (size_t limit = 0; limit < whole.data.size(); limit += 7) {
    // A step of 7 is not a multiple of the four-byte fields, so the limits drift through them and
    // stop at different offsets. Each level has to pass a child's failed write up to the root.
    LimitedStream out(limit);
    EXPECT_FALSE(root->Save(out)) << limit;
  }
  // A limit of exactly the full size must succeed, which also shows that saving the unchanged tree
  // again needs no extra bytes.
  LimitedStream enough(whole.data.size());
  EXPECT_TRUE(root->Save(enough));
}

TEST_F(SceneRecord, NodesNestedBeyondTheLimitFailWithoutExhaustingTheStack) {
  // Each node holds one child node: depth levels of nesting in a few bytes each.
  auto chain = [](int depth) {
    Bytes in;
    for (int i = 0; i < depth; ++i) {
      AddObjectPart(in, "n");
      // The first word is the child count, the second the kind of that child, whose own record
      // follows at once.
      in.U32(1).U32(1);
    }
    AddObjectPart(in, "leaf");
    in.U32(0);
    return in;
  };
  {
    // A chain of depth n holds n + 1 nodes, with the root and the leaf included. This one is
    // therefore exactly kMaxRecordNesting nodes deep, and the first depth in the loop below is one
    // node too many.
    Bytes in = chain(kMaxRecordNesting - 1);
    ByteStream stream(in.out);
    RefPtr<SceneNode> root(new SceneNode);
    EXPECT_TRUE(root->Load(stream)) << "the deepest tree allowed loads";
  }
  // The second depth would need 100000 nested Load calls without the limit, while the first pins
  // the exact boundary.
  for (int depth : {kMaxRecordNesting, 100000}) {
    SCOPED_TRACE(depth);
    Bytes in = chain(depth);
    ByteStream stream(in.out);
    RefPtr<SceneNode> root(new SceneNode);
    EXPECT_FALSE(root->Load(stream));
  }
  EXPECT_NE(LogText().find("[SceneNode::Load] Nodes Nested Deeper Than 256"), std::string::npos);
}
