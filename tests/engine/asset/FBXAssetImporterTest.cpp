/*
 * Runs the FBX importer inside the test process on small scenes built from an fbxtest::CubeFile
 * and written to disk, then checks the assets it makes and the lines it logs. A test changes a few
 * CubeFile fields, imports, and walks from the first asset through a top node that swaps y and z
 * down to the imported object. Vertices are read back as raw bytes at the offsets the declaration
 * gives. A test that checks messages has to call StartLog before the import; the fixture closes
 * the log afterwards.
 */
#include "engine/asset/FBXAssetImporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/asset/Asset.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Animation.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Skinning.h"
#include "tests/engine/asset/AssetTestSupport.h"
#include "tests/platform/fbx/FbxTestFiles.h"

namespace {

using namespace Tamrin;
using AssetTest::LogText;
using AssetTest::StartLog;

class FbxImportTest : public testing::Test {
 protected:
  // Runs even when a failed ASSERT ends a test early, so a log it started is not left open for the
  // next one.
  void TearDown() override { Log::Close(); }
  // The node under the axis swap.
  SceneObject* Imported(size_t child = 0) {
    // The scene graph is expected as the first asset; an animation asset, when there is one, comes
    // after it.
    auto* graph = dynamic_cast<AssetSceneGraph*>(importer.assets.at(0));
    EXPECT_NE(graph, nullptr);
    if (!graph) return nullptr;
    auto axes = graph->GetSceneGraph()->GetChild(0);
    auto* node = dynamic_cast<SceneNode*>(axes.Get());
    // Null for a child number past the end, so a caller can check for a missing object instead of
    // reading out of range.
    return node && child < node->GetChildCount() ? node->GetChild(uint32_t(child)).Get() : nullptr;
  }
  // Gives null when the object under the axis swap is not itself a MeshObject, as for a node with
  // children, whose mesh sits one level lower.
  Mesh* ImportedMesh(const fbxtest::CubeFile& file) {
    fbxtest::Write("m.fbx", fbxtest::Text(file));
    EXPECT_TRUE(importer.Import("m.fbx"));
    auto* object = dynamic_cast<MeshObject*>(Imported());
    return object ? object->GetMesh() : nullptr;
  }
  FBXAssetImporter importer;
};

// Reads a T that lies offset bytes into the given vertex. The copy through memcpy is needed
// because the byte buffer promises no alignment for T, and reading through a cast pointer would
// break the aliasing rules.
template <typename T>
T At(const Mesh* mesh, uint32_t vertex, uint32_t offset) {
  T value;
  std::memcpy(&value, mesh->vertexData.bytes.data() + vertex * mesh->vertexData.decl.stride + offset, sizeof(T));
  return value;
}

// Six faces of four corners give 24 vertices, because faces do not share corners, and six faces of
// two triangles give 36 indices.
TEST_F(FbxImportTest, ACubeOfQuadsBecomesTwelveFanTrianglesOfUnsharedCorners) {
  fbxtest::CubeFile file;
  // Three different values, so that a swapped or lost axis shows in the position checks below.
  file.translation[0] = 1, file.translation[1] = 2, file.translation[2] = 3;
  StartLog();
  Mesh* mesh = ImportedMesh(file);
  ASSERT_NE(mesh, nullptr);
  // A mesh without clusters still imports; the skinning step logs that it found none.
  EXPECT_NE(LogText().find("[FBXAssetImporter::CreateSkinningData] NumSkinDeformers:0 (must be 1)"),
            std::string::npos);
  ASSERT_EQ(importer.assets.size(), 1u);
  EXPECT_EQ(importer.assets[0]->name, "m.fbx");
  EXPECT_EQ(mesh->primitiveType, uint32_t(PrimitiveType::TriangleList));
  EXPECT_EQ(mesh->vertexData.GetVertexCount(), 24u);
  ASSERT_EQ(mesh->indices16.size(), 36u);
  EXPECT_TRUE(mesh->indices32.empty());
  // Each quad is fanned from its first corner: for q = 1 the base is 4 and the indices are 4, 5,
  // 6, 4, 6, 7.
  for (uint16_t q = 0; q < 6; ++q) {
    uint16_t b = uint16_t(q * 4);
    std::vector<uint16_t> tri(mesh->indices16.begin() + q * 6, mesh->indices16.begin() + q * 6 + 6);
    EXPECT_EQ(tri, (std::vector<uint16_t>{b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)}));
  }
  const VertexData& data = mesh->vertexData;
  ASSERT_EQ(data.elements.size(), 3u);
  // Each offset is the size of what comes before: three floats of position end at 12, three of
  // normal at 24.
  EXPECT_EQ(data.elements[0], VertexDataElement(VertexUsage::POSITION, VertexFormat::Float3, 0, 0));
  EXPECT_EQ(data.elements[1], VertexDataElement(VertexUsage::NORMAL, VertexFormat::Float3, 0, 12));
  EXPECT_EQ(data.elements[2], VertexDataElement(VertexUsage::TEXCOORD, VertexFormat::Float2, 0, 24));
  EXPECT_EQ(data.decl.flags, uint32_t(MeshVertexDecl::kNormal) | (1u << MeshVertexDecl::kTexCoordShift));
  EXPECT_EQ(data.decl.cullMode, 0u);
  // Each corner's normal points out of its face; the third corner's UV (1, 1) is stored as (1, -1).
  for (uint32_t v = 0; v < 24; ++v) {
    float dot = 0;
    // The cube reaches from -1 to 1, so a corner dotted with its face's unit normal gives 1; a
    // normal turned inwards would give -1.
    for (uint32_t i = 0; i < 3; ++i) dot += At<float>(mesh, v, 4 * i) * At<float>(mesh, v, 12 + 4 * i);
    EXPECT_NEAR(dot, 1.0f, 1e-5f) << v;
  }
  EXPECT_FLOAT_EQ(At<float>(mesh, 2, 24), 1.0f);
  EXPECT_FLOAT_EQ(At<float>(mesh, 2, 28), -1.0f);
  EXPECT_NEAR(mesh->bound.GetMin().x, -1.0f, 1e-6f);
  EXPECT_NEAR(mesh->bound.GetMax().z, 1.0f, 1e-6f);
  // A leaf node is one named object carrying the transform.
  SceneObject* object = Imported();
  EXPECT_EQ(object->name, "Cube");
  EXPECT_EQ(object->transform.position, Vec3F(1, 2, 3));
  EXPECT_FALSE(object->HasFlag(SceneObject::Flag::Hidden));
  // The swap of y and z above it, and world matrices made.
  auto* graph = dynamic_cast<AssetSceneGraph*>(importer.assets[0]);
  SceneObject* axes = graph->GetSceneGraph()->GetChild(0).Get();
  EXPECT_EQ(axes->transform.rotation.m[1][2], 1.0f);
  EXPECT_EQ(axes->transform.rotation.m[2][1], 1.0f);
  EXPECT_EQ(axes->transform.rotation.m[1][1], 0.0f);
  // Row 3 holds the translation. The file's (1, 2, 3) passes through the swap and becomes (1, 3,
  // 2) in the world, while the object's own transform keeps the file's order.
  EXPECT_NEAR(object->worldMatrix.m[3][1], 3.0f, 1e-6f);
  EXPECT_NEAR(object->worldMatrix.m[3][2], 2.0f, 1e-6f);
}

// The turn to z up and the change to metres land in the node's own transform: 200 cm along the
// file's y becomes a local z of 2, with a scale of 0.01. The swap node above then brings that z to
// the world's y.
TEST_F(FbxImportTest, AYUpFileInCentimetresIsTurnedAndScaledFirst) {
  fbxtest::CubeFile file;
  file.upAxis = 1, file.upSign = 1, file.frontAxis = 2, file.frontSign = 1;
  // FBX gives the unit in centimetres, so 1.0 means one file unit is one centimetre.
  file.unitScaleFactor = 1.0;
  file.translation[1] = 200.0;  // 2 m up
  ASSERT_NE(ImportedMesh(file), nullptr);
  SceneObject* object = Imported();
  EXPECT_NEAR(object->transform.position.x, 0.0f, 1e-5f);
  EXPECT_NEAR(object->transform.position.z, 2.0f, 1e-5f);
  EXPECT_NEAR(object->transform.scale.x, 0.01f, 1e-7f);
  EXPECT_NEAR(object->worldMatrix.m[3][1], 2.0f, 1e-5f);  // engine y is up
}

// One row of the influence test. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct InfluenceCase {
  const char* name;
  std::vector<double> weights;  // one cluster each, all on control point 0
  std::vector<float> expected;  // the four stored weights
};

class FbxInfluenceTest : public FbxImportTest, public testing::WithParamInterface<InfluenceCase> {};

TEST_P(FbxInfluenceTest, InfluencesKeepTheFirstFourAndAreNormalised) {
  fbxtest::CubeFile file;
  // Each cluster also holds control point 6 at full weight, and its bone is bound at x = c, which
  // the offset matrix check below relies on.
  for (size_t c = 0; c < GetParam().weights.size(); ++c)
    file.clusters.push_back({"Bone" + std::to_string(c), {0, 6}, {GetParam().weights[c], 1.0}, double(c)});
  Mesh* mesh = ImportedMesh(file);
  ASSERT_NE(mesh, nullptr);
  const VertexData& data = mesh->vertexData;
  ASSERT_EQ(data.elements.size(), 5u);
  // The skinning elements follow the normal: four index bytes at 24, so the weights start at 28.
  EXPECT_EQ(data.elements[2], VertexDataElement(VertexUsage::BONE_INDEX, VertexFormat::UByte4, 0, 24));
  EXPECT_EQ(data.elements[3], VertexDataElement(VertexUsage::BONE_WEIGHT, VertexFormat::Float4, 0, 28));
  EXPECT_TRUE(data.decl.flags & MeshVertexDecl::kBoneIndex);
  // Corner 0 of the first quad is control point 0.
  for (uint32_t s = 0; s < 4; ++s) {
    EXPECT_NEAR(At<float>(mesh, 0, 28 + 4 * s), GetParam().expected[s], 1e-4f) << s;
    uint8_t bone = At<uint8_t>(mesh, 0, 24 + s);
    // An unused slot holds bone 255 and not 0, since 0 would name a real bone.
    EXPECT_EQ(bone, GetParam().expected[s] != 0.0f ? uint8_t(s) : uint8_t(255)) << s;
  }
  auto* object = dynamic_cast<MeshObject*>(Imported());
  ASSERT_NE(object->GetSkinningData(), nullptr);
  const auto& bones = object->GetSkinningData()->bones;
  // Every cluster keeps its bone, so the second case has five bones although a vertex stores four
  // influences.
  ASSERT_EQ(bones.size(), GetParam().weights.size());
  for (size_t c = 0; c < bones.size(); ++c) {
    EXPECT_EQ(bones[c].name, "Bone" + std::to_string(c));
    // The offset undoes the bone's bind at x = c.
    EXPECT_NEAR(bones[c].offsetMatrix.m[3][0], -float(c), 1e-5f);
  }
}

// Weights are divided by the length of the four-part vector, not by their sum: 0.5 and 0.5 have
// length 0.7071 and become 0.7071 each. In the second case the first four have length 1 and stay
// 0.5; had the fifth counted, they would be about 0.447.
INSTANTIATE_TEST_SUITE_P(Cases, FbxInfluenceTest,
                         testing::Values(InfluenceCase{"two_halves", {0.5, 0.5}, {0.70710678f, 0.70710678f, 0, 0}},
                                         InfluenceCase{"five", {0.5, 0.5, 0.5, 0.5, 0.5}, {0.5f, 0.5f, 0.5f, 0.5f}}),
                         [](const testing::TestParamInfo<InfluenceCase>& info) { return info.param.name; });

// The vertex numbers of this single polygon would still fit in 16 bits; it is the number of
// indices, past 65535, that calls for the wide list.
TEST_F(FbxImportTest, SeventyThousandIndicesGoIntoTheWideList) {
  fbxtest::CubeFile file;
  file.polygonCorners = 23336;  // 3 x 23334 = 70002 fan indices
  Mesh* mesh = ImportedMesh(file);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->indices16.empty());
  ASSERT_EQ(mesh->indices32.size(), 70002u);
  // The last fan triangle joins corners 0, 23334 and 23335 and fills indices 69999 to 70001.
  EXPECT_EQ(mesh->indices32[70001], 23335u);
  EXPECT_EQ(mesh->indices32[69999], 0u);
}

// Sequences come from files named after the model, then an @ and the sequence name. Run and walk
// match, walk with its extension in capitals. The file with nothing after the @ is logged and
// skipped, and the one that belongs to another model is ignored.
TEST_F(FbxImportTest, SiblingFilesBecomeOneAnimationAssetWithASequenceEach) {
  fbxtest::CubeFile model;
  fbxtest::Write("hero.fbx", fbxtest::Text(model));
  fbxtest::CubeFile run;
  run.animated = true;
  fbxtest::Write("hero@run.fbx", fbxtest::Text(run));
  // Copied from run, so it is animated too; its own length and end position tell the two sequences
  // apart.
  fbxtest::CubeFile walk = run;
  walk.animStopSeconds = 0.1;
  walk.animEndX = 2.0;
  fbxtest::Write("hero@walk.FBX", fbxtest::Text(walk));
  fbxtest::Write("hero@.fbx", fbxtest::Text(run));
  fbxtest::Write("other@jump.fbx", fbxtest::Text(run));
  StartLog();
  ASSERT_TRUE(importer.Import("hero.fbx"));
  EXPECT_NE(LogText().find("[FBXAssetImporter::ImportSceneGraph] Sequence name is incorrect [hero@.fbx]"),
            std::string::npos);
  ASSERT_EQ(importer.assets.size(), 2u);
  EXPECT_EQ(importer.assets[0]->GetType(), AssetType::SceneGraph);
  auto* animation = dynamic_cast<AssetAnimation*>(importer.assets[1]);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->name, "hero.fbx");
  const auto& sequences = animation->GetAnimManager()->sequences;
  ASSERT_EQ(sequences.size(), 2u);
  EXPECT_EQ(sequences[0]->name, "run");
  EXPECT_EQ(sequences[1]->name, "walk");
  EXPECT_NEAR(sequences[0]->duration, 0.05f, 1e-6f);
  EXPECT_NEAR(sequences[1]->duration, 0.1f, 1e-6f);
  // Top, then the unnamed root, then the cube with a key every 0.01 s, both ends included.
  ASSERT_EQ(sequences[1]->children.size(), 1u);
  const AnimSequenceNode& root = *sequences[1]->children[0];
  EXPECT_TRUE(root.name.empty());
  ASSERT_EQ(root.children.size(), 1u);
  const AnimSequenceNode& cube = *root.children[0];
  EXPECT_EQ(cube.name, "Cube");
  // Ten steps of 0.01 s make eleven keys. Key 5 lies halfway, so x is 1 on its way to 2.
  ASSERT_EQ(cube.keys.size(), 11u);
  EXPECT_NEAR(cube.keys[5].position.x, 1.0f, 1e-4f);
  EXPECT_NEAR(cube.keys[10].position.x, 2.0f, 1e-4f);
  EXPECT_NEAR(cube.keys[10].local.m[3][0], 2.0f, 1e-4f);
  // This file keeps the default length of 0.05 s: five steps, so six keys.
  EXPECT_EQ(sequences[0]->children[0]->children[0]->keys.size(), 6u);
}

// The search for siblings has to use the model's own folder, not the working directory, and the
// folder must not end up in the sequence name.
TEST_F(FbxImportTest, AModelInAFolderFindsItsSiblingsThere) {
  std::filesystem::create_directory("models");
  fbxtest::CubeFile run;
  run.animated = true;
  fbxtest::Write("models/hero.fbx", fbxtest::Text(fbxtest::CubeFile()));
  fbxtest::Write("models/hero@run.fbx", fbxtest::Text(run));
  ASSERT_TRUE(importer.Import("models/hero.fbx"));
  ASSERT_EQ(importer.assets.size(), 2u);
  auto* animation = dynamic_cast<AssetAnimation*>(importer.assets[1]);
  ASSERT_NE(animation, nullptr);
  ASSERT_EQ(animation->GetAnimManager()->sequences.size(), 1u);
  EXPECT_EQ(animation->GetAnimManager()->sequences[0]->name, "run");
}

// Each layer adds its own line as the failure passes outwards, from LoadScene through
// ImportSceneGraph to Import, so the log holds both the cause and the file.
TEST_F(FbxImportTest, AnUnreadableFileFailsWithItsReasonsAndNoAsset) {
  fbxtest::Write("bad.fbx", "Kaydara");
  StartLog();
  EXPECT_FALSE(importer.Import("bad.fbx"));
  std::string log = LogText();
  EXPECT_NE(log.find("[FBXAssetImporter::LoadScene,bad.fbx] lImporter->Initialize failed. err:"), std::string::npos);
  EXPECT_NE(log.find("[FBXAssetImporter::ImportSceneGraph] LoadScene Failed while import [bad.fbx]"),
            std::string::npos);
  EXPECT_NE(log.find("[FBXAssetImporter::Import] Import Scene Graph Failed [bad.fbx]"), std::string::npos);
  EXPECT_TRUE(importer.assets.empty());
}

}  // namespace

namespace {

TEST_F(FbxImportTest, ANodeWithChildrenHoldsTheTransformAndItsMeshComesLast) {
  fbxtest::CubeFile file;
  file.translation[0] = 4;
  file.bonesUnderMesh = true;
  file.show = false;
  file.clusters = {{"BoneA", {0}, {1.0}, 1.0}, {"BoneB", {1}, {1.0}, 2.0}};
  fbxtest::Write("m.fbx", fbxtest::Text(file));
  // Imported directly and not through ImportedMesh, which expects a MeshObject right under the
  // axis swap, where this file has a SceneNode.
  ASSERT_TRUE(importer.Import("m.fbx"));
  auto* holder = dynamic_cast<SceneNode*>(Imported());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetType(), SceneObject::Type::SceneNode);
  EXPECT_EQ(holder->name, "Cube");
  EXPECT_EQ(holder->transform.position, Vec3F(4, 0, 0));
  ASSERT_EQ(holder->GetChildCount(), 3u);
  EXPECT_EQ(holder->GetChild(0)->name, "BoneA");
  EXPECT_EQ(holder->GetChild(1)->name, "BoneB");
  auto* mesh = dynamic_cast<MeshObject*>(holder->GetChild(2).Get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->name, "Cube");
  // The holder already carries the move to x = 4; a mesh that repeated it would end up at 8.
  EXPECT_EQ(mesh->transform.position, Vec3F(0, 0, 0));
  EXPECT_EQ(mesh->parent, holder);
  // The file's show flag lands on the holder alone, and the mesh below keeps its own flag clear.
  EXPECT_TRUE(holder->HasFlag(SceneObject::Flag::Hidden));
  EXPECT_FALSE(mesh->HasFlag(SceneObject::Flag::Hidden));
  // The bones bind by name to the nodes beside the mesh.
  ASSERT_NE(mesh->GetSkinningData(), nullptr);
  EXPECT_EQ(mesh->GetSkinningData()->bones.size(), 2u);
  // Binding has to come before the node check below, since it is what looks up the bones' nodes.
  EXPECT_TRUE(mesh->GetSkinningData()->BindBones(mesh));
  EXPECT_EQ(mesh->GetSkinningData()->bones[1].node, holder->GetChild(1).Get());
}

}  // namespace
