/*
 * Drives AssetPackage through saving, loading, importing, editing, lookup and destruction, and
 * checks the groups, the files and the posted messages. A package keeps its assets in six groups,
 * and an asset's location holds its type, guid, slot in the group and package index, so many tests
 * compare locations after a change. Files are either saved by one package and read by another, or
 * built by hand as bytes so that damaged records can be tried. Messages wait in the post office
 * until Deliver runs, so a test acts first, then delivers, then looks at what was recorded.
 */
#include <filesystem>
#include <memory>

#include "engine/asset/AssetPackage.h"
#include "engine/asset/FBXProcessImporter.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Animation.h"
#include "tests/engine/asset/AssetTestSupport.h"

using namespace AssetTest;

namespace {

// Counts the notices a package hands its assets.
class CountingAsset : public AssetBase {
 public:
  AssetType::Enum GetType() const override { return AssetType::Texture; }
  AssetBase* Clone() const override { return new CountingAsset; }
  void OnAssetModifyNotify(const AssetMsg&) override { ++modified; }
  void OnAssetRemoveNotify(const AssetMsg&) override { ++removed; }
  int modified = 0;
  int removed = 0;
};

// Hands over whatever list it was given.
class ListImporter : public AssetImporter {
 public:
  explicit ListImporter(std::vector<AssetBase*> list) : m_list(std::move(list)) {}
  bool Import(const std::string&) override {
    // The list is handed over once. A second Import would assign the emptied m_list and bring in
    // nothing, which keeps the same pointers from reaching the package twice.
    assets = m_list;
    m_list.clear();
    return true;
  }

 private:
  std::vector<AssetBase*> m_list;
};

class PackageTest : public AssetFixture {
 protected:
  std::unique_ptr<AssetPackage> NewPackage(int32_t index) {
    auto package = std::make_unique<AssetPackage>(index);
    package->Init();
    return package;
  }
  static AssetTexture* NewTexture(const std::string& name) {
    auto* asset = new AssetTexture;
    asset->name = name;
    RefPtr<SourceTexture> texture(new SourceTexture);
    texture->path = name + ".png";
    texture->sourceKind = SourceTexture::kImageFile;
    texture->bytes = {1, 2, 3};
    asset->SetSourceTexture(texture);
    return asset;
  }
};

// A package file: version, name, then six groups.
Bytes PackageHeader(const std::string& name) {
  Bytes b;
  b.U32(34).Str(name);
  return b;
}

}  // namespace

TEST_F(PackageTest, AnEmptyPackageSavesAsVersionNameAndSixZeroCounts) {
  auto package = NewPackage(0);
  package->name = "Props";
  ASSERT_TRUE(package->Save("props.apg"));
  Bytes want = PackageHeader("Props");
  for (int i = 0; i < 6; ++i) want.U32(0);
  EXPECT_EQ(ReadBytes("props.apg"), want.out);
  EXPECT_EQ(package->path, "props.apg");
  EXPECT_FALSE(std::filesystem::exists("props.apg.tmp"));
}

// Slots are counted per group: t1 shares a group with t0 and expects index 1, while m0, a0 and g0
// stand alone in theirs and expect 0.
TEST_F(PackageTest, SavingThenLoadingKeepsNamesTypesGuidsAndIndicesAndTakesTheNewPackageIndex) {
  auto package = NewPackage(0);
  package->name = "Level1";
  package->AddAsset(AssetMaterial::CreateNew("m0"));
  package->AddAsset(NewTexture("t0"));
  package->AddAsset(NewTexture("t1"));
  auto* animation = new AssetAnimation;
  animation->name = "a0";
  package->AddAsset(animation);
  auto* graph = new AssetSceneGraph;
  graph->name = "g0";
  graph->SetSceneGraph(RefPtr<TopSceneNode>(new TopSceneNode));
  package->AddAsset(graph);
  ASSERT_TRUE(package->Save("level1.apg"));

  // Index 3 differs from the 0 used when saving, so the check below shows that the package number
  // comes from the receiving package, not from the file.
  auto loaded = NewPackage(3);
  ASSERT_TRUE(loaded->Load("level1.apg"));
  EXPECT_EQ(loaded->name, "Level1");
  EXPECT_EQ(loaded->path, "level1.apg");
  for (uint32_t type = 0; type < AssetType::kCount; ++type) {
    ASSERT_EQ(loaded->groups[type].size(), package->groups[type].size()) << type;
    for (size_t i = 0; i < package->groups[type].size(); ++i) {
      const AssetBase* was = package->groups[type][i];
      const AssetBase* now = loaded->groups[type][i];
      EXPECT_EQ(now->name, was->name);
      EXPECT_EQ(now->GetType(), was->GetType());
      EXPECT_EQ(now->GetLocation().guid, was->GetLocation().guid);
      EXPECT_EQ(now->GetLocation().index, int32_t(i));
      EXPECT_EQ(now->GetLocation().package, 3);
    }
  }
  auto* material = static_cast<AssetMaterial*>(loaded->groups[AssetType::Material][0]);
  // A material carries a second copy of the location, which has to be renumbered together with the
  // one in the asset.
  EXPECT_EQ(material->GetMaterial()->location, material->GetLocation());
  EXPECT_TRUE(Deliver().empty());  // a load posts nothing
}

// The kind word picks the class to create, while the position in the file picks the group. Here
// kind 1 is read as part of group 2, so a scene graph lands in the material group, and its
// location still says type 1. Only the stored package number 7 gives way to the 2 of the loading
// package.
TEST_F(PackageTest, ARecordLandsInTheGroupBeingReadWhateverItsTypeWordSays) {
  Bytes b = PackageHeader("Mixed");
  b.U32(0).U32(0);  // groups 0 and 1
  b.U32(1).U32(1);  // group 2: one record whose type word says scene graph
  AddEmptyNode(AddBase(b, "graph", MakeLocation(1, 1, 0, 7)), "root");
  b.U32(0).U32(0).U32(0);
  WriteBytes("mixed.apg", b.out);
  auto package = NewPackage(2);
  ASSERT_TRUE(package->Load("mixed.apg"));
  ASSERT_EQ(package->groups[2].size(), 1u);
  EXPECT_TRUE(package->groups[1].empty());
  EXPECT_EQ(package->groups[2][0]->GetType(), AssetType::SceneGraph);
  EXPECT_EQ(package->groups[2][0]->GetLocation().guid, MakeGuid(1));
  EXPECT_EQ(package->groups[2][0]->GetLocation().package, 2);
  EXPECT_EQ(package->groups[2][0]->GetLocation().type, 1u);
}

// A failed load does not roll back: the texture read before kind 77 stays in group 4. The path is
// not taken over, unlike after a load that succeeds.
TEST_F(PackageTest, AnUnknownKindNumberFailsTheLoadAndKeepsWhatWasRead) {
  Bytes b = PackageHeader("Bad");
  b.U32(0).U32(0).U32(0).U32(0);  // groups 0 to 3
  b.U32(2);                       // group 4: a texture, then a kind nobody makes
  b.U32(4);
  AddSourceTexture(AddBase(b, "t", MakeLocation(4, 2, 0, 0)), "t.png", {5});
  b.U32(77);
  WriteBytes("bad.apg", b.out);
  auto package = NewPackage(0);
  StartLog();
  EXPECT_FALSE(package->Load("bad.apg"));
  EXPECT_NE(LogText().find("[AssetPackage::Load] Unknown Asset Type[77] in Pacakage[bad.apg]"), std::string::npos);
  EXPECT_EQ(package->groups[4].size(), 1u);
  EXPECT_EQ(package->path, "");
}

TEST_F(PackageTest, EveryCutOfAPackageFileFailsAndTheWholeFileLoads) {
  Bytes b = PackageHeader("Cut");
  b.U32(0).U32(0).U32(0).U32(0);
  b.U32(1).U32(4);
  AddSourceTexture(AddBase(b, "t", MakeLocation(4, 3, 0, 0)), "t.png", {5, 6});
  b.U32(1).U32(5);
  AddBase(b, "a", MakeLocation(5, 4, 0, 0)).U8(0);
  // Prefixes run from the empty file to the one short of a single byte. Each cut needs a new
  // package, since a failed load keeps the records it already read and they would pile up in the
  // groups.
  for (size_t cut = 0; cut < b.out.size(); ++cut) {
    WriteBytes("cut.apg", std::vector<uint8_t>(b.out.begin(), b.out.begin() + long(cut)));
    auto package = NewPackage(0);
    EXPECT_FALSE(package->Load("cut.apg")) << "cut at " << cut;
  }
  WriteBytes("cut.apg", b.out);
  auto package = NewPackage(0);
  EXPECT_TRUE(package->Load("cut.apg"));
  EXPECT_EQ(package->groups[4].size(), 1u);
  EXPECT_EQ(package->groups[5].size(), 1u);
}

TEST_F(PackageTest, AHugeGroupCountEndsAtTheEndOfTheData) {
  Bytes b = PackageHeader("Huge");
  // The count promises 4294967295 records and none follows. The load has to stop at the first
  // record it cannot read, not loop on until the count is used up.
  b.U32(0xffffffffu);
  WriteBytes("huge.apg", b.out);
  auto package = NewPackage(0);
  StartLog();
  EXPECT_FALSE(package->Load("huge.apg"));
  EXPECT_NE(LogText().find("[AssetPackage::Load] Load an Asset from Pacakage[huge.apg] Failed"), std::string::npos);
}

TEST_F(PackageTest, OpenFailuresAreLogged) {
  auto package = NewPackage(0);
  StartLog();
  EXPECT_FALSE(package->Load("missing.apg"));
  EXPECT_FALSE(package->Save("no/such/folder/p.apg"));
  std::string log = LogText();
  EXPECT_NE(log.find("[AssetPackage::Load] Open File [missing.apg] Failed"), std::string::npos);
  EXPECT_NE(log.find("[AssetPackage::Save] Open File [no/such/folder/p.apg] Failed"), std::string::npos);
}

TEST_F(PackageTest, AFailedSaveLeavesTheOldFileAsItWas) {
  auto package = NewPackage(0);
  package->name = "Keep";
  package->AddAsset(NewTexture("t"));
  ASSERT_TRUE(package->Save("keep.apg"));
  std::vector<uint8_t> before = ReadBytes("keep.apg");
  auto* graph = new AssetSceneGraph;  // no root: its record cannot be written
  graph->name = "broken";
  package->AddAsset(graph);
  StartLog();
  EXPECT_FALSE(package->Save("keep.apg"));
  EXPECT_NE(LogText().find("[AssetPackage::Save] Save package to [keep.apg] failed"), std::string::npos);
  // The texture could be written and the graph could not. A partial result must not reach
  // keep.apg, and the temporary file has to go as well.
  EXPECT_EQ(ReadBytes("keep.apg"), before);
  EXPECT_FALSE(std::filesystem::exists("keep.apg.tmp"));
}

// The whole extension is upper-cased and looked up as a key, so a.tga and b.TGA both meet TGA.
// Nothing maps aliases: tiff becomes TIFF and jpeg becomes JPEG, and neither is a key, while TIF
// and JPG are.
TEST_F(PackageTest, ImportChoosesTheImporterByUpperCaseExtension) {
  TestSupport::WriteFile("img/a.tga", "TGA!");
  TestSupport::WriteFile("img/b.TGA", "TGA!");
  TestSupport::WriteFile("img/c.tif", "TIFF");
  TestSupport::WriteFile("img/d.tiff", "TIFF");
  TestSupport::WriteFile("img/e.jpeg", "JPEG");
  auto package = NewPackage(1);
  StartLog();
  EXPECT_TRUE(package->ImportAsset("img/a.tga"));
  EXPECT_TRUE(package->ImportAsset("img/b.TGA"));
  EXPECT_TRUE(package->ImportAsset("img/c.tif"));
  EXPECT_FALSE(package->ImportAsset("img/d.tiff"));
  EXPECT_FALSE(package->ImportAsset("img/e.jpeg"));
  std::string log = LogText();
  EXPECT_NE(log.find("[AssetPackage::ImportAsset] Asset[img/d.tiff] could not find appropriate importer for the ext[TIFF]"),
            std::string::npos);
  EXPECT_NE(log.find("[AssetPackage::ImportAsset] Asset[img/e.jpeg] could not find appropriate importer for the ext[JPEG]"),
            std::string::npos);
  ASSERT_EQ(package->groups[AssetType::Texture].size(), 3u);
  EXPECT_EQ(package->groups[AssetType::Texture][1]->name, "img/b.TGA");
  std::vector<SeenMessage> seen = Deliver();
  // Three messages for five attempts: an import that finds no importer posts nothing. Each
  // location already holds its slot and package number, so an asset has its place before its
  // message is read.
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].type, MessageType::AssetAdded);
    EXPECT_EQ(seen[i].location, package->groups[AssetType::Texture][i]->GetLocation());
    EXPECT_EQ(seen[i].location.index, int32_t(i));
    EXPECT_EQ(seen[i].location.package, 1);
  }
}

TEST_F(PackageTest, FbxFilesGoToTheFbxImporterWhichReportsItsFailure) {
  TestSupport::WriteFile("m.Fbx", "Kaydara");
  // The program is set on the class and not on this package's importer, so the setting outlives
  // the package and is set again at the end of the test.
  FBXProcessImporter::SetProgram(TAMRIN_FBXIMPORT);
  auto package = NewPackage(0);
  StartLog();
  EXPECT_FALSE(package->ImportAsset("m.Fbx"));
  std::string log = LogText();
  EXPECT_NE(log.find("[FBXAssetImporter::Import] Import Scene Graph Failed [m.Fbx]"), std::string::npos);
  EXPECT_NE(log.find("[AssetPackage::ImportAsset] Asset[m.Fbx] Import Failed."), std::string::npos);
  for (const auto& group : package->groups) EXPECT_TRUE(group.empty());
  FBXProcessImporter::SetProgram("");
}

TEST_F(PackageTest, AnEmptyEntryOfAnImporterIsReportedAndSkipped) {
  auto package = NewPackage(0);
  package->SetImporter("XYZ", new ListImporter({nullptr, NewTexture("kept")}));
  StartLog();
  EXPECT_TRUE(package->ImportAsset("file.xyz"));
  EXPECT_NE(LogText().find("spAsset"), std::string::npos);
  ASSERT_EQ(package->groups[AssetType::Texture].size(), 1u);
  EXPECT_EQ(package->groups[AssetType::Texture][0]->name, "kept");
  EXPECT_TRUE(package->importers["XYZ"]->assets.empty());
}

TEST_F(PackageTest, AddingAClonedAssetGivesItANewGuid) {
  auto package = NewPackage(0);
  package->AddAsset(NewTexture("t"));
  AssetBase* source = package->groups[AssetType::Texture][0];
  AssetBase* clone = source->Clone();
  // Cloning alone leaves two assets with one guid. AddAsset ends that by giving the clone a new
  // one, which matters because FindAsset tells assets apart by guid.
  EXPECT_EQ(clone->GetLocation().guid, source->GetLocation().guid);
  package->AddAsset(clone);
  EXPECT_NE(clone->GetLocation().guid, source->GetLocation().guid);
  EXPECT_EQ(clone->GetLocation().index, 1);
  EXPECT_TRUE(Deliver().empty());  // adding posts nothing
}

TEST_F(PackageTest, RemovingTheFirstOfThreeMovesTheLastIntoItsSlot) {
  auto package = NewPackage(0);
  for (const char* name : {"a", "b", "c"}) package->AddAsset(NewTexture(name));
  std::vector<AssetBase*>& group = package->groups[AssetType::Texture];
  AssetLocation first = group[0]->GetLocation();
  Guid thirdGuid = group[2]->GetLocation().guid;
  package->RemoveAsset(first);
  ASSERT_EQ(group.size(), 2u);
  // Removal fills the gap with the last asset instead of shifting the rest: c goes from slot 2 to
  // 0 and its index follows, while b stays at 1. The order of a group is therefore not kept.
  EXPECT_EQ(group[0]->name, "c");
  EXPECT_EQ(group[0]->GetLocation().index, 0);
  EXPECT_EQ(group[0]->GetLocation().guid, thirdGuid);
  EXPECT_EQ(group[1]->name, "b");
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, MessageType::AssetRemoved);
  // The message names the removed asset by its old location. Index 0 now belongs to c, so a
  // handler has to compare guids, not slots.
  EXPECT_EQ(seen[0].location, first);
}

TEST_F(PackageTest, RemovingOutsideTheGroupsPostsButRemovesNothing) {
  auto package = NewPackage(0);
  package->AddAsset(NewTexture("a"));
  package->RemoveAsset(MakeLocation(4, 1, 5, 0));
  package->RemoveAsset(MakeLocation(9, 1, 0, 0));
  package->RemoveAsset(MakeLocation(4, 1, -1, 0));
  // Index 5 lies past the single texture, type 9 past the six groups, and index -1 below the first
  // slot. No group changes, yet each request still posts a message.
  EXPECT_EQ(package->groups[AssetType::Texture].size(), 1u);
  EXPECT_EQ(Deliver().size(), 3u);
}

TEST_F(PackageTest, ReplacingTakesTheNameAndLocationOfTheOldAsset) {
  auto package = NewPackage(2);
  package->AddAsset(NewTexture("old"));
  package->AddAsset(NewTexture("other"));
  AssetLocation target = package->groups[AssetType::Texture][1]->GetLocation();
  AssetTexture* replacement = NewTexture("new");
  package->ReplaceAsset(target, replacement);
  EXPECT_EQ(package->groups[AssetType::Texture][1], replacement);
  EXPECT_EQ(replacement->name, "other");
  // With guid, slot and package number all kept, locations stored elsewhere still match the new
  // asset.
  EXPECT_EQ(replacement->GetLocation(), target);
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, MessageType::AssetModified);
  EXPECT_EQ(seen[0].location, target);
}

// Setting the current index again is not a no-op: going from 1 to 1 changes the guids while the
// slots stay. Locations saved before the call no longer match by guid.
TEST_F(PackageTest, SetIndexGivesEveryAssetANewGuidEvenForTheSameIndex) {
  auto package = NewPackage(1);
  package->AddAsset(NewTexture("a"));
  package->AddAsset(AssetMaterial::CreateNew("m"));
  AssetLocation texture = package->groups[AssetType::Texture][0]->GetLocation();
  AssetLocation material = package->groups[AssetType::Material][0]->GetLocation();
  package->SetIndex(1);
  AssetLocation texture2 = package->groups[AssetType::Texture][0]->GetLocation();
  EXPECT_NE(texture2.guid, texture.guid);
  EXPECT_EQ(texture2.index, 0);
  EXPECT_EQ(texture2.package, 1);
  package->SetIndex(4);
  auto* m = static_cast<AssetMaterial*>(package->groups[AssetType::Material][0]);
  EXPECT_NE(m->GetLocation().guid, material.guid);
  EXPECT_EQ(m->GetLocation().package, 4);
  EXPECT_EQ(m->GetMaterial()->location, m->GetLocation());
  EXPECT_EQ(package->index, 4);
}

TEST_F(PackageTest, FindReportsStaleWhenTheAssetMovedAndLeavesStaleAloneWhenNothingIsFound) {
  auto package = NewPackage(1);
  package->AddAsset(NewTexture("a"));
  AssetLocation own = package->groups[AssetType::Texture][0]->GetLocation();
  bool stale = true;
  EXPECT_EQ(package->FindAsset(own, stale), package->groups[AssetType::Texture][0]);
  EXPECT_FALSE(stale);
  AssetLocation moved = own;
  // Only the package number is off, so the asset is still found by its guid, and the flag tells
  // the caller that the location is out of date.
  moved.package = 0;
  EXPECT_NE(package->FindAsset(moved, stale), nullptr);
  EXPECT_TRUE(stale);
  stale = false;
  // Type 4, slot 0 and package 1 all fit the texture, but the guid from seed 99 does not, so the
  // slot alone is no match. The flag keeps its earlier value on a miss, so test the pointer before
  // the flag.
  EXPECT_EQ(package->FindAsset(MakeLocation(4, 99, 0, 1), stale), nullptr);
  EXPECT_FALSE(stale);
}

TEST_F(PackageTest, TwoPackagesBothPassOneModifiedMessageToAllTheirAssets) {
  auto first = NewPackage(0);
  auto second = NewPackage(1);
  auto* a = new CountingAsset;
  auto* b = new CountingAsset;
  auto* c = new CountingAsset;
  first->AddAsset(a);
  first->AddAsset(b);
  second->AddAsset(c);
  // The location belongs to none of the three assets. A package passes the notice on without
  // filtering, and delivery continues past the first package, so each asset counts one message of
  // either type.
  PostMsg(AssetMsg::Create(MakeLocation(2, 1, 0, 0), MessageType::AssetModified));
  PostMsg(AssetMsg::Create(MakeLocation(2, 1, 0, 0), MessageType::AssetRemoved));
  std::vector<SeenMessage> seen = Deliver();
  EXPECT_EQ(seen.size(), 2u);  // the recorder registered first still sees them
  for (CountingAsset* asset : {a, b, c}) {
    EXPECT_EQ(asset->modified, 1);
    EXPECT_EQ(asset->removed, 1);
  }
}

TEST_F(PackageTest, DestroyingAPackagePostsRemovedForEachAssetAndStopsListening) {
  auto package = NewPackage(0);
  package->AddAsset(NewTexture("a"));
  package->AddAsset(AssetMaterial::CreateNew("m"));
  AssetLocation material = package->groups[AssetType::Material][0]->GetLocation();
  AssetLocation texture = package->groups[AssetType::Texture][0]->GetLocation();
  size_t handlersBefore = postal->HandlerCount(MessageType::AssetModified);
  package.reset();
  // The package holds one handler for this message and must drop it on destruction, or a later
  // dispatch would call into a dead object.
  EXPECT_EQ(postal->HandlerCount(MessageType::AssetModified), handlersBefore - 1);
  std::vector<SeenMessage> seen = Deliver();
  // The texture was added first, yet the material is reported first, since group 2 comes before
  // group 4. Delivery happens after the package is gone, so the messages carry the locations
  // themselves.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].location, material);  // groups in order
  EXPECT_EQ(seen[1].location, texture);
  EXPECT_EQ(seen[0].type, MessageType::AssetRemoved);
}

TEST_F(PackageTest, InitRegistersEightImporters) {
  auto package = NewPackage(0);
  std::vector<std::string> keys;
  for (const auto& [key, importer] : package->importers) {
    keys.push_back(key);
    EXPECT_NE(importer, nullptr);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"BMP", "DDS", "FBX", "HDR", "JPG", "PNG", "TGA", "TIF"}));
  EXPECT_NE(package->importers["PNG"], package->importers["JPG"]);
}
