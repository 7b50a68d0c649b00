/*
 * Checks the FBX reader against files generated on the spot, plus the matrix arithmetic it relies
 * on. Most importer and scene tests adjust a CubeFile, call Load to write and import it, find the
 * cube with Child and compare what the scene reports with the settings. Loaded owns manager, scene
 * and importer, so nodes and meshes taken from a scene are used only while their Loaded is alive.
 * The files go to the working directory and are overwritten by later tests.
 */
#include "platform/fbx/Fbx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/platform/fbx/FbxTestFiles.h"

namespace {

using namespace fbx;

// Members are initialised in declaration order, so manager has to stay first: the other two are
// created from it. The destructor runs the other way and destroys the manager last.
struct Loaded {
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "SceneRoot");
  FbxImporter* importer = FbxImporter::Create(manager, "");
  ~Loaded() {
    importer->Destroy();
    scene->Destroy();
    manager->Destroy();
  }
};

// Failures here are not fatal, so the caller still receives an object and goes on with its own
// checks.
std::unique_ptr<Loaded> Load(const fbxtest::CubeFile& file, const char* name = "cube.fbx") {
  fbxtest::Write(name, fbxtest::Text(file));
  auto loaded = std::make_unique<Loaded>();
  EXPECT_TRUE(loaded->importer->Initialize(name)) << loaded->importer->GetStatus().GetErrorString();
  EXPECT_TRUE(loaded->importer->Import(loaded->scene));
  return loaded;
}

// Looks at the root's direct children only and returns null when none has the name.
FbxNode* Child(FbxScene* scene, const std::string& name) {
  FbxNode* root = scene->GetRootNode();
  for (int i = 0; i < root->GetChildCount(); ++i)
    if (root->GetChild(i)->name == name) return root->GetChild(i);
  return nullptr;
}

TEST(FbxMatrix, ProductAppliesTheRightFactorFirst) {
  // The arguments are translation, rotation in degrees and scaling. Row 3 of the result holds the
  // translation.
  FbxAMatrix move(FbxVector4(1, 0, 0), FbxVector4(), FbxVector4(1, 1, 1));
  FbxAMatrix turn(FbxVector4(), FbxVector4(0, 0, 90), FbxVector4(1, 1, 1));
  // Move then turn: (1, 0, 0) turned 90 degrees about z is (0, 1, 0).
  FbxVector4 t = (turn * move).GetRow(3);
  EXPECT_NEAR(t[0], 0.0, 1e-12);
  EXPECT_NEAR(t[1], 1.0, 1e-12);
  // In the other order the turn acts on the origin and changes nothing, so the full move (1, 0, 0)
  // remains.
  FbxVector4 u = (move * turn).GetRow(3);
  EXPECT_NEAR(u[0], 1.0, 1e-12);
  EXPECT_NEAR(u[1], 0.0, 1e-12);
}

TEST(FbxMatrix, InverseUndoesTranslationRotationScaling) {
  // Three different scale factors and three angles make a wrong order of steps in the inverse show
  // up, which a uniform scale could hide.
  FbxAMatrix m(FbxVector4(3, -2, 5), FbxVector4(10, 20, 30), FbxVector4(2, 3, 4));
  FbxAMatrix p = m * m.Inverse();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(p.m[i][j], i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
}

TEST(FbxImporter, ReadsTheCubeAsCornersAndQuads) {
  auto l = Load(fbxtest::CubeFile());
  EXPECT_TRUE(l->importer->IsFBX());
  EXPECT_EQ(l->importer->GetAnimStackCount(), 0);
  FbxNode* node = Child(l->scene, "Cube");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->GetAttributeType(), FbxNodeAttribute::eMesh);
  FbxMesh* mesh = node->GetMesh();
  ASSERT_EQ(mesh->GetPolygonCount(), 6);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(mesh->GetPolygonSize(p), 4);
  // Past the end, both queries answer -1: polygon 6 of six, then corner 4 of a quad.
  EXPECT_EQ(mesh->GetPolygonSize(6), -1);
  EXPECT_EQ(mesh->GetPolygonVertex(0, 4), -1);
  ASSERT_EQ(mesh->GetElementNormalCount(), 1);
  ASSERT_EQ(mesh->GetElementUVCount(), 1);
  const FbxGeometryElementNormal* normals = mesh->GetElementNormal(0);
  ASSERT_EQ(normals->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
  // Every corner's normal points out of its face: dot(position, normal) = 1.
  int k = 0;
  // k counts corners across the whole mesh, 0 to 23, because normals are mapped by polygon corner
  // and not by control point.
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 4; ++c, ++k) {
      int cp = mesh->GetPolygonVertex(p, c);
      ASSERT_GE(cp, 0);
      ASSERT_LT(cp, mesh->GetControlPointsCount());
      const FbxVector4& pos = mesh->GetControlPoints()[cp];
      // The normal is found in two steps: corner k to an index, then the index to a vector.
      const FbxVector4& n = normals->GetDirectArray()[size_t(normals->GetIndexArray()[size_t(k)])];
      EXPECT_NEAR(pos[0] * n[0] + pos[1] * n[1] + pos[2] * n[2], 1.0, 1e-6) << p << "," << c;
    }
  // The first quad's UVs come back in corner order.
  const FbxGeometryElementUV* uv = mesh->GetElementUV(0);
  // Corner 2 of the first quad uses UV entry 2 in the file, which is (1, 1).
  int index = mesh->GetTextureUVIndex(0, 2);
  ASSERT_GE(index, 0);
  EXPECT_DOUBLE_EQ(uv->GetDirectArray()[size_t(index)][0], 1.0);
  EXPECT_DOUBLE_EQ(uv->GetDirectArray()[size_t(index)][1], 1.0);
  EXPECT_EQ(mesh->GetDeformerCount(FbxMesh::eSkin), 0);
}

TEST(FbxImporter, ReadsSkinClustersWithTheirBind) {
  fbxtest::CubeFile file;
  // BoneA takes the four points at z = -1 and BoneB the four at z = 1. The single weight of 0.5,
  // on point 7, makes that point traceable after import.
  file.clusters = {{"BoneA", {0, 1, 2, 3}, {1, 1, 1, 1}, 0.0}, {"BoneB", {4, 5, 6, 7}, {1, 1, 1, 0.5}, 2.5}};
  auto l = Load(file);
  FbxMesh* mesh = Child(l->scene, "Cube")->GetMesh();
  ASSERT_EQ(mesh->GetDeformerCount(FbxMesh::eSkin), 1);
  FbxSkin* skin = mesh->GetSkin(0);
  ASSERT_EQ(skin->GetClusterCount(), 2);
  FbxCluster* b = skin->GetCluster(1);
  ASSERT_NE(b->GetLink(), nullptr);
  EXPECT_STREQ(b->GetLink()->GetName(), "BoneB");
  FbxAMatrix link;
  b->GetTransformLinkMatrix(link);
  // The bind matrix has to carry the bone's x of 2.5 from the file.
  EXPECT_NEAR(link.GetRow(3)[0], 2.5, 1e-5);
  // Every weighted corner lies on the cube's z = 1 face, weights as written.
  ASSERT_GT(b->GetControlPointIndicesCount(), 0);
  // Counts the copies of point 7. It belongs to quads 1, 4 and 5, so three halves mean that its
  // weight reached the control point of each of those corners.
  int halves = 0;
  for (int i = 0; i < b->GetControlPointIndicesCount(); ++i) {
    int cp = b->GetControlPointIndices()[i];
    ASSERT_LT(cp, mesh->GetControlPointsCount());
    EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[cp][2], 1.0);
    if (b->GetControlPointWeights()[i] == 0.5) ++halves;
  }
  EXPECT_EQ(halves, 3);  // control point 7 is a corner of three quads
}

TEST(FbxImporter, ReportsTheStackAndEvaluatesItsKeys) {
  fbxtest::CubeFile file;
  file.animated = true;
  auto l = Load(file);
  ASSERT_EQ(l->importer->GetAnimStackCount(), 1);
  const FbxTakeInfo* take = l->importer->GetTakeInfo(0);
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(l->importer->GetTakeInfo(1), nullptr);
  EXPECT_NEAR(take->mLocalTimeSpan.GetStart().GetSecondDouble(), 0.0, 1e-6);
  EXPECT_NEAR(take->mLocalTimeSpan.GetStop().GetSecondDouble(), 0.05, 1e-6);
  FbxNode* node = Child(l->scene, "Cube");
  FbxTime half;
  // Halfway between the keys at 0 and 0.05 s, x should be halfway from 0 to 10, which is 5.
  half.SetSecondDouble(0.025);
  EXPECT_NEAR(node->EvaluateLocalTransform(half).GetRow(3)[0], 5.0, 1e-3);
  EXPECT_NEAR(node->EvaluateLocalTransform(take->mLocalTimeSpan.GetStop()).GetRow(3)[0], 10.0, 1e-3);
  // A default time is expected to mean the start, where the first key holds 0.
  EXPECT_NEAR(node->EvaluateLocalTransform(FbxTime()).GetRow(3)[0], 0.0, 1e-3);
}

TEST(FbxScene, ConvertsAxesAndUnitsFromTheFileSettings) {
  fbxtest::CubeFile file;
  file.upAxis = 1, file.upSign = 1, file.frontAxis = 2, file.frontSign = 1;  // Y up
  file.unitScaleFactor = 1.0;                                                // centimetres
  // 300 centimetres along the file's up axis Y should come out as 3 metres along Z once axes and
  // units are converted.
  file.translation[1] = 300.0;
  auto l = Load(file);
  l->scene->ConvertAxisSystem(FbxAxisSystem::eMax);
  l->scene->ConvertSystemUnit(FbxSystemUnit::m);
  FbxVector4 t = Child(l->scene, "Cube")->EvaluateLocalTransform().GetRow(3);
  EXPECT_NEAR(t[0], 0.0, 1e-9);
  EXPECT_NEAR(t[1], 0.0, 1e-9);
  EXPECT_NEAR(t[2], 3.0, 1e-9);
  // A second conversion to the same system changes nothing.
  l->scene->ConvertAxisSystem(FbxAxisSystem::eMax);
  // If the unit scale were applied again, the height would shrink from 3 to 0.03.
  l->scene->ConvertSystemUnit(FbxSystemUnit::m);
  EXPECT_NEAR(Child(l->scene, "Cube")->EvaluateLocalTransform().GetRow(3)[2], 3.0, 1e-9);
}

TEST(FbxImporter, ReadsTheShowSwitch) {
  fbxtest::CubeFile file;
  // The temporary Loaded lives until the whole expression is evaluated, so the node is still there
  // when GetShow runs. By default the file has no Show property, and the node must then count as
  // shown.
  EXPECT_TRUE(Child(Load(file)->scene, "Cube")->GetShow());
  file.show = false;
  EXPECT_FALSE(Child(Load(file, "hidden.fbx")->scene, "Cube")->GetShow());
}

TEST(FbxImporter, FailsOnAMissingOrBrokenFile) {
  FbxManager* manager = FbxManager::Create();
  FbxImporter* importer = FbxImporter::Create(manager, "");
  // Relies on no file of this name being in the working directory. The importer must also leave an
  // error text behind.
  EXPECT_FALSE(importer->Initialize("none.fbx"));
  EXPECT_STRNE(importer->GetStatus().GetErrorString(), "");
  // The Objects block is opened and never closed, so the parser meets the end of the file inside
  // it. The same importer is used again after its first failure.
  fbxtest::Write("broken.fbx", "; FBX 7.4.0 project file\nObjects: {\n");
  EXPECT_FALSE(importer->Initialize("broken.fbx"));
  importer->Destroy();
  manager->Destroy();
}

}  // namespace
