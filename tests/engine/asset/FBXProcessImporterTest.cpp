/*
 * Imports FBX files through an AssetPackage whose FBX importer runs a separate program, so that a
 * parser that crashes or hangs costs one import and not the calling process. The fixture points
 * the importer at the program, and tests steer it through a time limit and an environment variable
 * that makes the child fail on purpose. Each failing case checks the logged reason, and the crash,
 * hang and bad-file cases also check that no asset group gained an entry. The program path, the
 * time limit and the variable are process-wide, so TearDown puts them back.
 */
#include "engine/asset/FBXProcessImporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "engine/render/Mesh.h"
#include "engine/scene/Animation.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/asset/AssetTestSupport.h"
#include "tests/platform/fbx/FbxTestFiles.h"

namespace AssetTest {
namespace {

class FbxProcessTest : public AssetFixture {
 protected:
  void SetUp() override {
    AssetFixture::SetUp();
    // Set after the base fixture is ready and before the first import, which needs the path to
    // start the child.
    FBXProcessImporter::SetProgram(TAMRIN_FBXIMPORT);
    package = std::make_unique<AssetPackage>(2);
    package->Init();
  }
  void TearDown() override {
    // Cleared here as well as in the fault test's body, because a failed ASSERT could leave that
    // body before its own clean-up.
    unsetenv("TAMRIN_FBXIMPORT_FAULT");
    FBXProcessImporter::SetTimeoutMs(FBXProcessImporter::kDefaultTimeoutMs);
    FBXProcessImporter::SetProgram("");
    package.reset();
    // The base fixture goes last, after the package is released, in the reverse order of SetUp.
    AssetFixture::TearDown();
  }
  std::unique_ptr<AssetPackage> package;
};

TEST_F(FbxProcessTest, AnFbxFileImportsThroughTheChildWithItsMeshAndAnimation) {
  fbxtest::CubeFile run;
  run.animated = true;
  fbxtest::Write("hero.fbx", fbxtest::Text(fbxtest::CubeFile()));
  fbxtest::Write("hero@run.fbx", fbxtest::Text(run));
  ASSERT_TRUE(package->ImportAsset("hero.fbx"));
  ASSERT_EQ(package->groups[AssetType::SceneGraph].size(), 1u);
  ASSERT_EQ(package->groups[AssetType::Animation].size(), 1u);
  // The groups are indexed by asset type, so an entry of the SceneGraph group can be cast without
  // a check.
  auto* graph = static_cast<AssetSceneGraph*>(package->groups[AssetType::SceneGraph][0]);
  EXPECT_EQ(graph->name, "hero.fbx");
  // The location carries the number the package was made with in SetUp.
  EXPECT_EQ(graph->GetLocation().package, 2);
  auto* axes = dynamic_cast<SceneNode*>(graph->GetSceneGraph()->GetChild(0).Get());
  ASSERT_NE(axes, nullptr);
  auto* mesh = dynamic_cast<MeshObject*>(axes->GetChild(0).Get());
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(mesh->GetMesh(), nullptr);
  EXPECT_EQ(mesh->GetMesh()->vertexData.GetVertexCount(), 24u);
  auto* animation = static_cast<AssetAnimation*>(package->groups[AssetType::Animation][0]);
  ASSERT_EQ(animation->GetAnimManager()->sequences.size(), 1u);
  EXPECT_EQ(animation->GetAnimManager()->sequences[0]->name, "run");
}

// The LoadScene line is the child's reason and has to appear in the parent's log. The line with
// the exit code tells a child that ended by itself from one that crashed or was stopped.
TEST_F(FbxProcessTest, TheChildsReasonsReachThisLog) {
  fbxtest::Write("bad.fbx", "Kaydara");
  StartLog();
  EXPECT_FALSE(package->ImportAsset("bad.fbx"));
  std::string log = LogText();
  EXPECT_NE(log.find("[FBXAssetImporter::LoadScene,bad.fbx] lImporter->Initialize failed. err:"), std::string::npos);
  EXPECT_NE(log.find("[FBXAssetImporter::Import] Import of [bad.fbx] Failed (exit code 1)"), std::string::npos);
  for (const auto& group : package->groups) EXPECT_TRUE(group.empty());
}

// One way for the child to fail: mode is the value of the environment variable and also the test's
// name, logged is the text the parent must write.
struct Fault {
  const char* mode;
  const char* logged;
};

class FbxChildFaultTest : public FbxProcessTest, public testing::WithParamInterface<Fault> {};

TEST_P(FbxChildFaultTest, ACrashedOrHungChildIsAnImportErrorAndTheNextImportWorks) {
  fbxtest::Write("m.fbx", fbxtest::Text(fbxtest::CubeFile()));
  // The child inherits the environment, so this has to be set before the import starts it. The
  // last argument replaces a value that is already there.
  setenv("TAMRIN_FBXIMPORT_FAULT", GetParam().mode, 1);
  // Short, so the hang case ends quickly. The expected text of that case names 500 ms and must
  // change along with it.
  FBXProcessImporter::SetTimeoutMs(500);
  StartLog();
  EXPECT_FALSE(package->ImportAsset("m.fbx"));
  std::string log = LogText();
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
  EXPECT_NE(log.find("[AssetPackage::ImportAsset] Asset[m.fbx] Import Failed."), std::string::npos);
  for (const auto& group : package->groups) EXPECT_TRUE(group.empty());

  // The fault and the short limit are lifted so that the same package can try again, which shows
  // that the failed import left nothing behind that blocks the next.
  unsetenv("TAMRIN_FBXIMPORT_FAULT");
  FBXProcessImporter::SetTimeoutMs(FBXProcessImporter::kDefaultTimeoutMs);
  EXPECT_TRUE(package->ImportAsset("m.fbx"));
  EXPECT_EQ(package->groups[AssetType::SceneGraph].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FbxChildFaultTest,
    testing::Values(Fault{"crash", "[FBXAssetImporter::Import] Import of [m.fbx] Crashed (signal 6)"},
                    Fault{"hang", "[FBXAssetImporter::Import] Import of [m.fbx] Took Longer than 500 ms, Stopped"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.mode); });

// Null models, each the child of the one before: deep enough that the FBX
// parser's recursion overflows its stack.
std::string NodeChain(int depth) {
  // Model i has id 1000 + i and is connected to 999 + i, the one before it; the first is connected
  // to 0, the scene's root. For depth 3 the links are 1000 to 0, 1001 to 1000 and 1002 to 1001.
  // The first link is written outside the loop, so depth must be at least 1.
  std::ostringstream o;
  o << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
    << "Objects:  {\n";
  for (int i = 0; i < depth; ++i) o << "\tModel: " << 1000 + i << ", \"Model::N" << i << "\", \"Null\" {\n\t}\n";
  o << "}\nConnections:  {\n\tC: \"OO\",1000,0\n";
  for (int i = 1; i < depth; ++i) o << "\tC: \"OO\"," << 1000 + i << "," << 999 + i << "\n";
  o << "}\n";
  return o.str();
}

TEST_F(FbxProcessTest, AFileThatCrashesTheParserIsAnImportErrorAndTheNextImportWorks) {
  fbxtest::Write("deep.fbx", NodeChain(50000));
  fbxtest::Write("m.fbx", fbxtest::Text(fbxtest::CubeFile()));
  StartLog();
  EXPECT_FALSE(package->ImportAsset("deep.fbx"));
  // Crashed by the signal, or, under the address sanitizer, failed after its report.
  EXPECT_NE(LogText().find("[FBXAssetImporter::Import] Import of [deep.fbx] "), std::string::npos);
  for (const auto& group : package->groups) EXPECT_TRUE(group.empty());
  // The overflow took place in the child, so this process and its package can go on to import a
  // good file.
  EXPECT_TRUE(package->ImportAsset("m.fbx"));
  EXPECT_EQ(package->groups[AssetType::SceneGraph].size(), 1u);
}

// Here no child ever runs, so the message is about starting the program and names its path instead
// of the asset.
TEST_F(FbxProcessTest, AMissingProgramIsAnImportError) {
  fbxtest::Write("m.fbx", fbxtest::Text(fbxtest::CubeFile()));
  FBXProcessImporter::SetProgram("no-such-folder/fbximport");
  StartLog();
  EXPECT_FALSE(package->ImportAsset("m.fbx"));
  EXPECT_NE(LogText().find("[FBXAssetImporter::Import] Cannot Start the Import Program [no-such-folder/fbximport]"),
            std::string::npos);
}

}  // namespace
}  // namespace AssetTest
