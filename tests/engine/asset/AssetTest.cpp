/*
 * Checks how single assets are created, loaded, saved and copied, without a package around them.
 * Most record tests build the expected bytes by hand, load them, save the asset again and compare
 * the output with the same bytes, so reader and writer are both held to one fixed layout and not
 * just to each other. The copy tests then look at which parts a clone shares with its source,
 * which it duplicates and which it drops.
 */
#include <exception>
#include <memory>

#include "engine/asset/Asset.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Animation.h"
#include "tests/engine/asset/AssetTestSupport.h"

using namespace AssetTest;

namespace {

// The tests that create assets by type number rely on the factory registered in the fixture's
// SetUp; the location and type-name tests do without it.
class AssetKindTest : public AssetFixture {};

// The result serves both as the input of Load and as the expected output of Save.
std::vector<uint8_t> TextureAssetImage(const std::string& name, const AssetLocation& l) {
  Bytes b;
  AddBase(b, name, l);
  AddSourceTexture(b, "img/a.png", {1, 2, 3, 4, 5});
  return b.out;
}

std::vector<uint8_t> SceneGraphAssetImage(const std::string& name, const AssetLocation& l) {
  Bytes b;
  AddBase(b, name, l);
  // Hidden makes the flags byte non-zero, so a lost flag would show in the comparison.
  AddEmptyNode(b, "root", SceneObject::Flag::Hidden);
  return b.out;
}

std::vector<uint8_t> MaterialAssetImage(const std::string& name, const AssetLocation& l) {
  Bytes b;
  AddBase(b, name, l);
  // The location goes in twice, once in the base record and once in the material, and both copies
  // agree.
  AddMaterial(b, l, 3);
  return b.out;
}

}  // namespace

TEST(AssetLocationTest, WrittenBytesMatchTheLayoutAndReadBackEqual) {
  // The image takes 4 bytes for the type, 16 for the guid and 4 each for index and package.
  // Package -100 checks that the sign survives.
  AssetLocation l = MakeLocation(4, 7, 3, -100);
  ByteStream out;
  ASSERT_TRUE(l.Write(out));
  Bytes want;
  AddLocation(want, l);
  EXPECT_EQ(out.data, want.out);
  ByteStream in(out.data);
  AssetLocation back;
  ASSERT_TRUE(back.Read(in));
  EXPECT_EQ(back, l);
}

TEST(AssetLocationTest, TextIsGuidTypeIndexAndPackage) {
  // Seed 0 leaves the guid at its base value. The text puts the guid before the type, though the
  // record stores the type first.
  EXPECT_EQ(AssetLocationToString(MakeLocation(1, 0, 0, 2)), "[11223344-5566-7788-a0a1-a2a3a4a5a6a7,1,0,2]");
  EXPECT_EQ(AssetLocationToString(MakeLocation(5, 0, -1, -100)),
            "[11223344-5566-7788-a0a1-a2a3a4a5a6a7,5,-1,-100]");
}

TEST(AssetTypeTest, NamesTheEditorLists) {
  EXPECT_STREQ(AssetType::GetName(0), "Unknown");
  EXPECT_STREQ(AssetType::GetName(1), "SceneGraph");
  EXPECT_STREQ(AssetType::GetName(3), "EntityModel");
  EXPECT_STREQ(AssetType::GetName(5), "Animation");
  EXPECT_STREQ(AssetType::GetName(6), "Unknown");
}

TEST_F(AssetKindTest, FactoryMakesEachKindAndThrowsForTypesWithoutCreator) {
  for (uint32_t type = 1; type <= 5; ++type) {
    std::unique_ptr<AssetBase> asset(CreateAssetOfKind(type));
    ASSERT_TRUE(asset) << type;
    EXPECT_EQ(uint32_t(asset->GetType()), type);
    // Index and package stay at -1 until the asset is given a place in a package.
    EXPECT_EQ(asset->GetLocation().index, -1);
    EXPECT_EQ(asset->GetLocation().package, -1);
    EXPECT_FALSE(asset->hidden);
  }
  // Type 0 has a group in a package but no class, and 6 is past the last type. The factory throws
  // for both instead of returning null.
  EXPECT_THROW(CreateAssetOfKind(0), std::exception);
  EXPECT_THROW(CreateAssetOfKind(6), std::exception);
}

TEST_F(AssetKindTest, TextureRecordLoadsAndSavesByteForByte) {
  AssetLocation l = MakeLocation(4, 1, 2, 0);
  std::vector<uint8_t> image = TextureAssetImage("tex", l);
  // The version is not part of the record, so the stream has to be told. The texture layout
  // depends on it, and the save below sets the same 34.
  ByteStream in(image, 34);
  AssetTexture asset;
  ASSERT_TRUE(asset.Load(in));
  // Records in a package follow each other without a gap, so a byte left unread here would shift
  // the next one.
  EXPECT_EQ(in.Left(), 0u);
  EXPECT_EQ(asset.name, "tex");
  EXPECT_EQ(asset.GetLocation(), l);
  ASSERT_TRUE(asset.GetSourceTexture());
  EXPECT_EQ(asset.GetSourceTexture()->path, "img/a.png");
  EXPECT_EQ(asset.GetSourceTexture()->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  ByteStream out;
  out.SetVersion(34);
  ASSERT_TRUE(asset.Save(out));
  EXPECT_EQ(out.data, image);
}

TEST_F(AssetKindTest, SceneGraphRecordLoadsItsRootAndSavesItBack) {
  AssetLocation l = MakeLocation(1, 2, 0, 1);
  std::vector<uint8_t> image = SceneGraphAssetImage("level/tree.fbx", l);
  ByteStream in(image, 34);
  AssetSceneGraph asset;
  ASSERT_TRUE(asset.Load(in));
  ASSERT_TRUE(asset.GetSceneGraph());
  EXPECT_EQ(asset.GetSceneGraph()->name, "root");
  EXPECT_TRUE(asset.GetSceneGraph()->HasFlag(SceneObject::Flag::Hidden));
  EXPECT_EQ(asset.GetLocation(), l);
  ByteStream out;
  ASSERT_TRUE(asset.Save(out));
  EXPECT_EQ(out.data, image);
}

TEST_F(AssetKindTest, MaterialRecordLoadsAndSavesByteForByte) {
  AssetLocation l = MakeLocation(2, 3, 1, 0);
  std::vector<uint8_t> image = MaterialAssetImage("stone", l);
  ByteStream in(image, 34);
  AssetMaterial asset;
  ASSERT_TRUE(asset.Load(in));
  ASSERT_TRUE(asset.GetMaterial());
  EXPECT_EQ(asset.GetMaterial()->flags, 3u);
  EXPECT_EQ(asset.GetMaterial()->location, l);
  ByteStream out;
  out.SetVersion(34);
  ASSERT_TRUE(asset.Save(out));
  EXPECT_EQ(out.data, image);
}

TEST_F(AssetKindTest, AnimationWithoutContentIsTheBaseRecordAndAZeroByte) {
  AssetLocation l = MakeLocation(5, 4, 0, 0);
  Bytes b;
  AddBase(b, "walk", l).U8(0);
  ByteStream in(b.out, 34);
  AssetAnimation asset;
  ASSERT_TRUE(asset.Load(in));
  EXPECT_EQ(asset.GetAnimManager(), nullptr);
  ByteStream out;
  ASSERT_TRUE(asset.Save(out));
  EXPECT_EQ(out.data, b.out);
}

TEST_F(AssetKindTest, AnimationWithContentReadsItsSequences) {
  AssetLocation l = MakeLocation(5, 5, 0, 0);
  Bytes b;
  // An empty manager is not the same as no manager: the byte 1 and the count 0 both come back on
  // save and do not shrink to a single zero byte.
  AddBase(b, "anims", l).U8(1).U32(0);  // a manager with no sequences
  ByteStream in(b.out, 34);
  AssetAnimation asset;
  ASSERT_TRUE(asset.Load(in));
  ASSERT_NE(asset.GetAnimManager(), nullptr);
  EXPECT_TRUE(asset.GetAnimManager()->sequences.empty());
  ByteStream out;
  ASSERT_TRUE(asset.Save(out));
  EXPECT_EQ(out.data, b.out);
}

TEST_F(AssetKindTest, AnimationWhoseSequencesAreCutShortFails) {
  Bytes b;
  AddBase(b, "anims", MakeLocation(5, 6, 0, 0)).U8(1).U32(2);  // two sequences promised, none there
  ByteStream in(b.out, 34);
  AssetAnimation asset;
  StartLog();
  EXPECT_FALSE(asset.Load(in));
  EXPECT_NE(LogText().find("[AssetAnimation::Load] AnimManager Load Failed[anims]"), std::string::npos);
}

TEST_F(AssetKindTest, EveryCutOfARecordFailsAndTheWholeRecordLoads) {
  struct Case {
    const char* kind;
    uint32_t type;
    std::vector<uint8_t> image;
  };
  Bytes animation;
  AddBase(animation, "a", MakeLocation(5, 9, 0, 0)).U8(1).U32(0);
  std::vector<Case> cases = {
      {"texture", 4, TextureAssetImage("t", MakeLocation(4, 7, 0, 0))},
      {"scene graph", 1, SceneGraphAssetImage("s", MakeLocation(1, 8, 0, 0))},
      {"material", 2, MaterialAssetImage("m", MakeLocation(2, 9, 0, 0))},
      {"animation", 5, animation.out},
  };
  for (const Case& c : cases) {
    // Prefixes run from no bytes to all but one. Each gets a new asset, so nothing from an earlier
    // partial load can make up for the cut.
    for (size_t cut = 0; cut < c.image.size(); ++cut) {
      std::unique_ptr<AssetBase> asset(CreateAssetOfKind(c.type));
      ByteStream in(std::vector<uint8_t>(c.image.begin(), c.image.begin() + long(cut)), 34);
      EXPECT_FALSE(asset->Load(in)) << c.kind << " cut at " << cut;
    }
    std::unique_ptr<AssetBase> asset(CreateAssetOfKind(c.type));
    ByteStream in(c.image, 34);
    EXPECT_TRUE(asset->Load(in)) << c.kind;
  }
}

TEST_F(AssetKindTest, CloneKeepsNameAndGuidButNotTheHiddenFlag) {
  AssetMaterial* made = AssetMaterial::CreateNew("stone");
  std::unique_ptr<AssetBase> source(made);
  source->hidden = true;
  std::unique_ptr<AssetBase> clone(source->Clone());
  EXPECT_EQ(clone->GetType(), AssetType::Material);
  EXPECT_EQ(clone->name, "stone");
  // Clone and source share guid, slot and package number until one of them is given another
  // location, for instance by AddAsset.
  EXPECT_EQ(clone->GetLocation(), source->GetLocation());
  EXPECT_FALSE(clone->hidden);
  auto* material = static_cast<AssetMaterial*>(clone.get());
  ASSERT_TRUE(material->GetMaterial());
  EXPECT_NE(material->GetMaterial(), made->GetMaterial());
}

TEST_F(AssetKindTest, NewMaterialAndItsContentShareTheLocationAndSetLocationMovesBoth) {
  std::unique_ptr<AssetMaterial> asset(AssetMaterial::CreateNew("m"));
  EXPECT_EQ(asset->name, "m");
  EXPECT_EQ(asset->GetLocation().type, 2u);
  EXPECT_EQ(asset->GetLocation().index, -1);
  EXPECT_EQ(asset->GetLocation().package, -1);
  ASSERT_TRUE(asset->GetMaterial());
  EXPECT_EQ(asset->GetMaterial()->location, asset->GetLocation());
  AssetLocation l = MakeLocation(2, 11, 4, 1);
  // The location lives in two places. Changing only the asset's copy would leave the material
  // under its old identity.
  asset->SetLocation(l);
  EXPECT_EQ(asset->GetMaterial()->location, l);
}

TEST_F(AssetKindTest, CopyingAnAnimationLeavesTheTargetWithoutSequences) {
  AssetAnimation source, target;
  source.name = "src";
  auto* manager = new AnimManager;
  manager->sequences.push_back(std::make_unique<TopAnimSequenceNode>());
  source.SetAnimManager(manager);
  auto* old = new AnimManager;
  old->sequences.push_back(std::make_unique<TopAnimSequenceNode>());
  target.SetAnimManager(old);
  source.CopyTo(&target);
  EXPECT_EQ(target.name, "src");
  EXPECT_EQ(target.GetLocation(), source.GetLocation());
  ASSERT_NE(target.GetAnimManager(), nullptr);
  // The target's old sequence is gone and the source's is not brought over, so one on each side
  // gives zero. The manager itself remains, so callers get an empty list and not null.
  EXPECT_TRUE(target.GetAnimManager()->sequences.empty());
  EXPECT_EQ(source.GetAnimManager()->sequences.size(), 1u);
}

TEST_F(AssetKindTest, CopyingASceneGraphClonesTheRootAndAnEmptySourceKeepsTheTargets) {
  AssetSceneGraph source, target, empty;
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = "r";
  root->AddChild(RefPtr<SceneObject>(new SceneNode));
  source.SetSceneGraph(root);
  source.CopyTo(&target);
  ASSERT_TRUE(target.GetSceneGraph());
  EXPECT_NE(target.GetSceneGraph().Get(), root.Get());
  EXPECT_EQ(target.GetSceneGraph()->name, "r");
  EXPECT_EQ(target.GetSceneGraph()->GetChildCount(), 1u);
  // Holding a reference keeps this root alive, so the address compared below cannot have been
  // freed and reused for another node.
  RefPtr<TopSceneNode> kept = target.GetSceneGraph();
  empty.CopyTo(&target);
  EXPECT_EQ(target.GetSceneGraph().Get(), kept.Get());
}

TEST_F(AssetKindTest, CopyingATextureGivesTheTargetItsOwnCopy) {
  AssetTexture source, target;
  RefPtr<SourceTexture> texture(new SourceTexture);
  texture->path = "a.png";
  texture->bytes = {9, 8, 7};
  source.SetSourceTexture(texture);
  source.CopyTo(&target);
  ASSERT_TRUE(target.GetSourceTexture());
  // A separate object with equal bytes: changing one texture's data later leaves the other alone.
  EXPECT_NE(target.GetSourceTexture().Get(), texture.Get());
  EXPECT_EQ(target.GetSourceTexture()->path, "a.png");
  EXPECT_EQ(target.GetSourceTexture()->bytes, texture->bytes);
}

TEST_F(AssetKindTest, ASceneGraphWithoutRootFailsToSaveWithItsName) {
  AssetSceneGraph asset;
  asset.name = "lost";
  ByteStream out;
  StartLog();
  EXPECT_FALSE(asset.Save(out));
  EXPECT_NE(LogText().find("[AssetSceneGraph::Save] Save SceneGraph Asset Failed. Name:lost"), std::string::npos);
}

TEST_F(AssetKindTest, ALoadedSceneGraphIsUpdatedOnce) {
  Bytes b;
  AddBase(b, "moved", MakeLocation(1, 12, 0, 0)).Str("root");
  // Written out by hand because AddEmptyNode only writes an identity transform. The ones fall at
  // 0, 5, 10 and 15, and entry 12 is row 3, column 0 of the 4x4 matrix, since 12 = 3 * 4 + 0. The
  // offset 5 appears again among the six floats after the 3x3 block.
  for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : (i == 12 ? 5.0f : 0.0f));  // x moved by 5
  for (int i = 0; i < 9; ++i) b.F32(i % 4 == 0 ? 1.0f : 0.0f);
  b.F32(1).F32(1).F32(1).F32(5).F32(0).F32(0).U8(0).U32(0);
  ByteStream in(b.out, 34);
  AssetSceneGraph asset;
  ASSERT_TRUE(asset.Load(in));
  ASSERT_TRUE(asset.GetSceneGraph());
  // The test makes no update call of its own, so Load must already have carried the offset into
  // the world matrix.
  EXPECT_FLOAT_EQ(asset.GetSceneGraph()->worldMatrix.m[3][0], 5.0f);
}
