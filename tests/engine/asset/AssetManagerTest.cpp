#include <memory>

#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/MeshObject.h"
#include "tests/engine/asset/AssetTestSupport.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace AssetTest;

namespace {

// A package file with one texture asset of that Guid seed.
void WritePackageFile(const std::string& path, const std::string& name, uint32_t seed) {
  Bytes b;
  b.U32(34).Str(name);
  b.U32(0).U32(0).U32(0).U32(0).U32(1).U32(4);
  AddSourceTexture(AddBase(b, name + "-tex", MakeLocation(4, seed, 0, 0)), name + ".png", {1, 2});
  b.U32(0);
  WriteBytes(path, b.out);
}

// A scene graph of one mesh object drawn with that material.
AssetSceneGraph* NewGraphDrawnWith(const std::string& name, const AssetLocation& material) {
  RefPtr<MeshObject> mesh(new MeshObject(SceneTest::MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
  mesh->materialInstance.materialLocation = material;
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->AddChild(mesh);
  auto* graph = new AssetSceneGraph;
  graph->name = name;
  graph->SetSceneGraph(root);
  return graph;
}

// "Crate": the material "Wood" and a graph drawn with it; "Shelf": a graph drawn with
// the crate's material.
void WriteCrateAndShelf() {
  AssetPackage crate(0);
  crate.name = "Crate";
  AssetMaterial* wood = AssetMaterial::CreateNew("Wood");
  crate.AddAsset(wood);
  crate.AddAsset(NewGraphDrawnWith("Box", wood->GetLocation()));
  ASSERT_TRUE(crate.Save("crate.apg"));
  AssetPackage shelf(1);
  shelf.name = "Shelf";
  shelf.AddAsset(NewGraphDrawnWith("Plank", wood->GetLocation()));
  ASSERT_TRUE(shelf.Save("shelf.apg"));
}

MaterialInstance& DrawnWith(const AssetPackage& package) {
  auto* graph = static_cast<AssetSceneGraph*>(package.groups[AssetType::SceneGraph].at(0));
  return static_cast<MeshObject*>(graph->GetSceneGraph()->GetChild(0).Get())->materialInstance;
}

Material* WoodOf(const AssetPackage& package) {
  return static_cast<AssetMaterial*>(package.groups[AssetType::Material].at(0))->GetMaterial();
}

class FailingPostLoadAsset : public AssetBase {
 public:
  AssetType::Enum GetType() const override { return AssetType::Animation; }
  bool OnPostLoad() override { return false; }
  AssetBase* Clone() const override { return new FailingPostLoadAsset; }
};

class ManagerTest : public AssetFixture {
 protected:
  void SetUp() override {
    AssetFixture::SetUp();
    auto service = std::make_unique<AssetService>();
    assets = service.get();
    ASSERT_TRUE(manager.AddService(std::move(service)));
    am = assets->GetManager();
    ASSERT_NE(am, nullptr);
    WritePackageFile("p.apg", "P", 1);
    WritePackageFile("q.apg", "Q", 2);
    WritePackageFile("r.apg", "R", 3);
  }
  void LoadPQR() {
    ASSERT_NE(am->LoadPackage("p.apg"), nullptr);
    ASSERT_NE(am->LoadPackage("q.apg"), nullptr);
    ASSERT_NE(am->LoadPackage("r.apg"), nullptr);
    Deliver();
  }
  static std::vector<std::pair<int32_t, long>> PackageMessages(const std::vector<SeenMessage>& seen) {
    std::vector<std::pair<int32_t, long>> out;
    for (const SeenMessage& m : seen)
      if (m.type == MessageType::LoadAssetPackageNotify || m.type == MessageType::AssetPackageRemoved)
        out.push_back({m.type, m.value});
    return out;
  }
  static size_t CountOf(const std::vector<SeenMessage>& seen, int32_t type) {
    size_t n = 0;
    for (const SeenMessage& m : seen) n += m.type == type;
    return n;
  }

  AssetService* assets = nullptr;
  AssetManager* am = nullptr;
};

}  // namespace

TEST_F(ManagerTest, InitMakesTheTemporaryPackage) {
  AssetPackage* temporary = am->GetTemporaryPackage();
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->name, "Temporary");
  EXPECT_EQ(temporary->importers.size(), 8u);
  EXPECT_EQ(am->GetPackage(AssetManager::kTemporaryPackage), temporary);
  EXPECT_TRUE(am->m_AssetPackageCont.empty());
}

TEST_F(ManagerTest, LoadingAPackageAnnouncesItAndLoadingItAgainReturnsItSilently) {
  AssetPackage* p = am->LoadPackage("p.apg");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "P");
  EXPECT_EQ(p->index, 0);
  EXPECT_EQ(PackageMessages(Deliver()),
            (std::vector<std::pair<int32_t, long>>{{MessageType::LoadAssetPackageNotify, 0}}));
  EXPECT_EQ(am->LoadPackage("p.apg"), p);
  EXPECT_TRUE(Deliver().empty());
  EXPECT_EQ(am->FindPackageByPath("p.apg"), p);
  EXPECT_EQ(am->FindPackageByPath("./p.apg"), nullptr);
}

TEST_F(ManagerTest, AFailedLoadLeavesTheListAndLetsGoOfWhatWasRead) {
  Bytes b;
  b.U32(34).Str("Broken").U32(0).U32(0).U32(0).U32(0).U32(2).U32(4);
  AssetLocation read = MakeLocation(4, 9, 0, 0);
  AddSourceTexture(AddBase(b, "t", read), "t.png", {1});
  b.U32(4);  // the second texture is missing
  WriteBytes("broken.apg", b.out);
  StartLog();
  EXPECT_EQ(am->LoadPackage("broken.apg"), nullptr);
  EXPECT_NE(LogText().find("[AssetManager::LoadPackage] Load Failed [broken.apg]"), std::string::npos);
  EXPECT_NE(LogText().find("[StopWatch] [LoadPackage [broken.apg]] Time : "), std::string::npos);
  EXPECT_TRUE(am->m_AssetPackageCont.empty());
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, MessageType::AssetRemoved);
  EXPECT_EQ(seen[0].location.guid, read.guid);
}

TEST_F(ManagerTest, MatchingTheSameListTwiceLoadsNothingTheSecondTimeButNoticesTheTemporaryAssets) {
  am->GetTemporaryPackage()->AddAsset(AssetMaterial::CreateNew("work"));
  ASSERT_TRUE(am->LoadPackages({"p.apg", "q.apg"}));
  std::vector<SeenMessage> first = Deliver();
  EXPECT_EQ(CountOf(first, MessageType::AssetRemoved), 1u);
  EXPECT_EQ(CountOf(first, MessageType::LoadAssetPackageNotify), 2u);
  ASSERT_TRUE(am->LoadPackages({"p.apg", "q.apg"}));
  std::vector<SeenMessage> second = Deliver();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].type, MessageType::AssetRemoved);
  EXPECT_EQ(second[0].location, am->GetTemporaryPackage()->groups[AssetType::Material][0]->GetLocation());
  EXPECT_EQ(am->GetTemporaryPackage()->groups[AssetType::Material].size(), 1u);
}

TEST_F(ManagerTest, MatchingAListDropsPackagesByMovingTheLastIntoTheHoleReindexed) {
  LoadPQR();
  AssetPackage* r = am->m_AssetPackageCont[2];
  AssetBase* texture = r->groups[AssetType::Texture][0];
  const AssetLocation taken = texture->GetLocation();
  ASSERT_TRUE(am->LoadPackages({"r.apg"}));
  ASSERT_EQ(am->m_AssetPackageCont.size(), 1u);
  EXPECT_EQ(am->m_AssetPackageCont[0], r);
  EXPECT_EQ(r->index, 0);
  EXPECT_EQ(texture->GetLocation().package, 0);
  // What the level file names still finds the moved asset.
  bool stale = false;
  EXPECT_EQ(am->FindAsset(taken, stale), texture);
  EXPECT_EQ(am->FollowLocation(taken), texture->GetLocation());
  const std::vector<SeenMessage> seen = Deliver();
  EXPECT_EQ(PackageMessages(seen), (std::vector<std::pair<int32_t, long>>{{MessageType::AssetPackageRemoved, 0},
                                                                          {MessageType::AssetPackageRemoved, 1}}));
  // A dropped package's assets are announced before its index.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].type, MessageType::AssetRemoved);
  EXPECT_EQ(seen[0].location.guid, MakeGuid(1));
}

// A level load re-indexed the package; read again from its file, its assets have their
// file's Guids, and a location of one names that asset again, not the re-indexed one.
TEST_F(ManagerTest, ALocationNamesItsAssetAgainOnceItsPackageIsReadAgain) {
  LoadPQR();
  const AssetLocation taken = am->m_AssetPackageCont[2]->groups[AssetType::Texture][0]->GetLocation();
  ASSERT_TRUE(am->LoadPackages({"r.apg"}));
  ASSERT_NE(am->FollowLocation(taken).guid, taken.guid);
  ASSERT_TRUE(am->LoadPackages({"q.apg"}));
  ASSERT_TRUE(am->LoadPackages({"r.apg"}));
  AssetBase* again = am->FindPackageByPath("r.apg")->groups[AssetType::Texture][0];
  ASSERT_EQ(again->GetLocation().guid, taken.guid);
  EXPECT_EQ(am->FollowLocation(taken).guid, taken.guid);
  AssetLocation held = taken;
  EXPECT_EQ(am->Refind(held), again);
  Deliver();
}

// Without the re-index the moved package kept the index the next loaded package gets,
// and a copy onto one of its assets landed in that other package.
TEST_F(ManagerTest, AfterMatchingAListEveryPackageNamesItsOwnPlaceAndCopiesLandThere) {
  LoadPQR();
  WritePackageFile("s.apg", "S", 4);
  ASSERT_TRUE(am->LoadPackages({"r.apg", "q.apg", "s.apg"}));
  ASSERT_EQ(am->m_AssetPackageCont.size(), 3u);
  for (size_t i = 0; i < am->m_AssetPackageCont.size(); ++i) {
    const AssetPackage& package = *am->m_AssetPackageCont[i];
    SCOPED_TRACE(package.name);
    EXPECT_EQ(package.index, int32_t(i));
    for (const auto& group : package.groups)
      for (const AssetBase* asset : group) EXPECT_EQ(asset->GetLocation().package, int32_t(i));
  }
  AssetPackage* r = am->FindPackageByPath("r.apg");
  AssetPackage* s = am->FindPackageByPath("s.apg");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(s, nullptr);
  AssetBase* rTexture = r->groups[AssetType::Texture][0];
  AssetBase* sTexture = s->groups[AssetType::Texture][0];
  AssetBase* work = sTexture->Clone();
  am->GetTemporaryPackage()->AddAsset(work);
  am->CopyAsset(work->GetLocation(), rTexture->GetLocation());
  EXPECT_NE(r->groups[AssetType::Texture][0], rTexture) << "the copy did not reach its target";
  EXPECT_EQ(r->groups[AssetType::Texture][0]->name, "R-tex");
  EXPECT_EQ(s->groups[AssetType::Texture][0], sTexture) << "the copy overwrote another package's asset";
  Deliver();
}

// A level load announces the Temporary assets but keeps them: what uses one keeps it,
// unless it is taken out before the announcement arrives.
TEST_F(ManagerTest, TemporaryAssetsAnnouncedByALevelLoadStayInUseUntilReallyRemoved) {
  for (const bool removedBeforeDelivery : {false, true}) {
    SCOPED_TRACE(removedBeforeDelivery ? "removed before delivery" : "kept");
    AssetPackage* temporary = am->GetTemporaryPackage();
    AssetMaterial* work = AssetMaterial::CreateNew("work");
    temporary->AddAsset(work);
    temporary->AddAsset(NewGraphDrawnWith("preview", work->GetLocation()));
    MaterialInstance& drawn = DrawnWith(*temporary);
    ASSERT_TRUE(drawn.OnPostLoad());
    ASSERT_EQ(drawn.material, work->GetMaterial());
    Deliver();

    ASSERT_TRUE(am->LoadPackages({"q.apg"}));
    if (removedBeforeDelivery) temporary->RemoveAsset(work->GetLocation());
    const std::vector<SeenMessage> seen = Deliver();
    EXPECT_EQ(CountOf(seen, MessageType::AssetRemoved), removedBeforeDelivery ? 3u : 2u);
    if (removedBeforeDelivery) {
      EXPECT_EQ(drawn.material, nullptr);
    } else {
      EXPECT_EQ(drawn.material, work->GetMaterial());
      EXPECT_EQ(drawn.materialLocation, work->GetLocation());
      // A real removal later still lets go of it.
      temporary->RemoveAsset(work->GetLocation());
      Deliver();
      EXPECT_EQ(drawn.material, nullptr);
    }
    temporary->RemoveAsset(temporary->groups[AssetType::SceneGraph][0]->GetLocation());
    Deliver();
  }
}

TEST_F(ManagerTest, MatchingAListStopsAtThePackageThatFails) {
  StartLog();
  EXPECT_FALSE(am->LoadPackages({"p.apg", "missing.apg", "q.apg"}));
  EXPECT_NE(LogText().find("[AssetManager::LoadPackages] LoadPackage[missing.apg] Failed"), std::string::npos);
  ASSERT_EQ(am->m_AssetPackageCont.size(), 1u);
  EXPECT_EQ(am->m_AssetPackageCont[0]->path, "p.apg");
}

TEST_F(ManagerTest, RemovingTheFirstPackageReindexesTheLastIntoItsPlace) {
  LoadPQR();
  AssetPackage* q = am->m_AssetPackageCont[1];
  AssetPackage* r = am->m_AssetPackageCont[2];
  Guid rGuid = r->groups[AssetType::Texture][0]->GetLocation().guid;
  am->RemovePackage(0);
  ASSERT_EQ(am->m_AssetPackageCont.size(), 2u);
  EXPECT_EQ(am->m_AssetPackageCont[0], r);
  EXPECT_EQ(am->m_AssetPackageCont[1], q);
  EXPECT_EQ(r->index, 0);
  AssetLocation moved = r->groups[AssetType::Texture][0]->GetLocation();
  EXPECT_NE(moved.guid, rGuid);
  EXPECT_EQ(moved.package, 0);
  EXPECT_EQ(q->groups[AssetType::Texture][0]->GetLocation().package, 1);
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].type, MessageType::AssetPackageRemoved);
  EXPECT_EQ(seen[0].value, 0);
}

// A location taken before any number of re-indexes still finds its asset, and is
// brought up to date; an asset that went with its package is found no more.
TEST_F(ManagerTest, ALocationFromBeforeAReindexFollowsItsAssetUntilItGoes) {
  LoadPQR();
  AssetBase* r = am->m_AssetPackageCont[2]->groups[AssetType::Texture][0];
  const AssetLocation taken = r->GetLocation();
  am->RemovePackage(1);  // R moves into Q's place
  am->RemovePackage(0);  // and then into P's
  const AssetLocation now = r->GetLocation();
  ASSERT_NE(now.guid, taken.guid);
  EXPECT_EQ(am->FollowLocation(taken), now);
  bool stale = false;
  EXPECT_EQ(am->FindAsset(taken, stale), r);
  EXPECT_TRUE(stale);
  AssetLocation held = taken;
  EXPECT_EQ(am->Refind(held), r);
  EXPECT_EQ(held, now);
  Deliver();
  am->RemovePackage(now.package);
  EXPECT_EQ(am->FindAsset(taken, stale), nullptr);
  EXPECT_EQ(am->Refind(held), nullptr);
}

const AssetBase* g_watched = nullptr;
Guid g_watchedGuid;
std::string g_watchedName;
bool g_heardWhole = false;

// Whoever points into a removed asset hears of it while the asset still stands.
TEST_F(ManagerTest, ARemovedAssetLivesUntilItsNoticeIsDelivered) {
  for (const bool wholePackage : {false, true}) {
    SCOPED_TRACE(wholePackage ? "package" : "asset");
    LoadPQR();
    AssetPackage* q = am->m_AssetPackageCont[1];
    g_watched = q->groups[AssetType::Texture][0];
    g_watchedName = g_watched->name;
    g_watchedGuid = g_watched->GetLocation().guid;
    g_heardWhole = false;
    const AssetLocation location = g_watched->GetLocation();
    postal->AddHandler(MessageType::AssetRemoved, this, [](void*, Message* m) {
      // Read through the address a holder kept: the sanitizer build stops on freed memory.
      if (static_cast<AssetMsg*>(m)->location.guid == g_watchedGuid)
        g_heardWhole = g_watched->name == g_watchedName;
      return false;
    });
    if (wholePackage) am->RemovePackage(1);
    else q->RemoveAsset(location);
    bool stale = false;
    EXPECT_EQ(am->FindAsset(location, stale), nullptr) << "out of every package at once";
    Deliver();
    postal->RemoveHandler(MessageType::AssetRemoved, this);
    EXPECT_TRUE(g_heardWhole);
    am->RemoveAllPackages();
    Deliver();
  }
}

TEST_F(ManagerTest, RemovingAnIndexThatNamesNoPackageIsReported) {
  LoadPQR();
  StartLog();
  am->RemovePackage(3);
  am->RemovePackage(-1);
  EXPECT_NE(LogText().find("PackageIndex>=0 && static_cast<size_t>(PackageIndex)<m_AssetPackageCont.size()"),
            std::string::npos);
  EXPECT_EQ(am->m_AssetPackageCont.size(), 3u);
  EXPECT_TRUE(Deliver().empty());
  am->RemovePackage(2);
  EXPECT_EQ(am->m_AssetPackageCont.size(), 2u);
}

TEST_F(ManagerTest, RemovingAllPackagesAnnouncesEachIndexThenTheirAssets) {
  LoadPQR();
  am->GetTemporaryPackage()->AddAsset(AssetMaterial::CreateNew("work"));
  am->RemoveAllPackages();
  EXPECT_TRUE(am->m_AssetPackageCont.empty());
  ASSERT_NE(am->GetTemporaryPackage(), nullptr);
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_EQ(seen.size(), 6u);
  for (long i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[size_t(i)].type, MessageType::AssetPackageRemoved);
    EXPECT_EQ(seen[size_t(i)].value, i);
    EXPECT_EQ(seen[size_t(i) + 3].type, MessageType::AssetRemoved);
  }
  EXPECT_EQ(seen[3].location.guid, MakeGuid(1));
}

TEST_F(ManagerTest, FindingByLocationTakesTheFastPathOrFallsBackToTheGuid) {
  LoadPQR();
  AssetBase* q = am->m_AssetPackageCont[1]->groups[AssetType::Texture][0];
  bool stale = true;
  EXPECT_EQ(am->FindAsset(q->GetLocation(), stale), q);
  EXPECT_FALSE(stale);
  AssetLocation wrongPackage = q->GetLocation();
  wrongPackage.package = 0;
  EXPECT_EQ(am->FindAsset(wrongPackage, stale), q);
  EXPECT_TRUE(stale);
  AssetLocation outside = q->GetLocation();
  outside.type = 40;
  outside.package = 9;
  EXPECT_EQ(am->FindAsset(outside, stale), q);
  EXPECT_TRUE(stale);
  stale = false;
  EXPECT_EQ(am->FindAsset(MakeLocation(4, 77, 0, 1), stale), nullptr);
  EXPECT_TRUE(stale);
}

TEST_F(ManagerTest, TemporaryAssetsAreFoundByLocationButNeverByName) {
  LoadPQR();
  AssetPackage* temporary = am->GetTemporaryPackage();
  temporary->AddAsset(AssetMaterial::CreateNew("P-tex"));
  AssetBase* work = temporary->groups[AssetType::Material][0];
  EXPECT_EQ(work->GetLocation().package, AssetManager::kTemporaryPackage);
  bool stale = true;
  EXPECT_EQ(am->FindAsset(work->GetLocation(), stale), work);
  EXPECT_FALSE(stale);
  EXPECT_EQ(am->FindAssetByName(AssetType::Material, "P-tex"), nullptr);
  EXPECT_EQ(am->FindAssetByName(AssetType::Texture, "Q-tex"), am->m_AssetPackageCont[1]->groups[4][0]);
  EXPECT_EQ(am->FindAssetByName(AssetType::Texture, "q-tex"), nullptr);
  EXPECT_EQ(am->FindAssetByName(AssetType::Material, "Q-tex"), nullptr);
}

TEST_F(ManagerTest, CopyingBetweenKindsThatDifferLogsAndChangesNothing) {
  am->CreatePackage("Edit");
  AssetPackage* package = am->m_AssetPackageCont[0];
  package->AddAsset(AssetMaterial::CreateNew("m"));
  WritePackageFile("t.apg", "T", 5);
  AssetPackage* textures = am->LoadPackage("t.apg");
  ASSERT_NE(textures, nullptr);
  Deliver();
  AssetBase* material = package->groups[AssetType::Material][0];
  AssetBase* texture = textures->groups[AssetType::Texture][0];
  StartLog();
  am->CopyAsset(material->GetLocation(), texture->GetLocation());
  EXPECT_NE(LogText().find("[AssetManager::CopyAsset] Type of Src[2] and Target[4] are not match "),
            std::string::npos);
  EXPECT_EQ(textures->groups[AssetType::Texture][0], texture);
  am->CopyAsset(MakeLocation(2, 50, 0, 0), texture->GetLocation());
  EXPECT_NE(LogText().find("[AssetManager::CopyAsset] Src[0] or Target["), std::string::npos);
  EXPECT_TRUE(Deliver().empty());
}

TEST_F(ManagerTest, CopyingAWorkingCopyBackReplacesTheTargetUnderItsOwnNameAndLocation) {
  am->CreatePackage("Edit");
  EXPECT_EQ(PackageMessages(Deliver()),
            (std::vector<std::pair<int32_t, long>>{{MessageType::LoadAssetPackageNotify, 0}}));
  AssetPackage* package = am->m_AssetPackageCont[0];
  EXPECT_EQ(package->name, "Edit");
  package->AddAsset(AssetMaterial::CreateNew("stone"));
  AssetLocation target = package->groups[AssetType::Material][0]->GetLocation();
  AssetMaterial* work = AssetMaterial::CreateNew("work");
  work->GetMaterial()->flags = 7;
  work->hidden = true;
  am->GetTemporaryPackage()->AddAsset(work);
  am->CopyAsset(work->GetLocation(), target);
  auto* replaced = static_cast<AssetMaterial*>(package->groups[AssetType::Material][0]);
  EXPECT_NE(replaced, work);
  EXPECT_EQ(replaced->name, "stone");
  EXPECT_EQ(replaced->GetLocation(), target);
  EXPECT_EQ(replaced->GetMaterial()->flags, 7u);
  EXPECT_EQ(replaced->GetMaterial()->location, target);
  EXPECT_EQ(am->GetTemporaryPackage()->groups[AssetType::Material][0], work);
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, MessageType::AssetModified);
  EXPECT_EQ(seen[0].location, target);
}

TEST_F(ManagerTest, PostLoadStopsAtTheFirstAssetThatFails) {
  LoadPQR();
  EXPECT_TRUE(am->OnPostLoad());
  am->m_AssetPackageCont[1]->AddAsset(new FailingPostLoadAsset);
  StartLog();
  EXPECT_FALSE(am->OnPostLoad());
  std::string log = LogText();
  size_t first = log.find("[AssetPackage::OnPostLoad] pAsset->OnPostLoad Failed");
  size_t second = log.find("[AssetManager::OnPostLoad] pPackage->OnPostLoad Failed");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST_F(ManagerTest, MaterialsResolveThroughTheService) {
  am->CreatePackage("Edit");
  AssetPackage* package = am->m_AssetPackageCont[0];
  AssetMaterial* asset = AssetMaterial::CreateNew("m");
  package->AddAsset(asset);
  package->AddAsset(new AssetTexture);
  AssetLocation old = asset->GetLocation();
  old.index = 5;
  AssetLocation current;
  EXPECT_EQ(assets->ResolveMaterial(old, &current), asset->GetMaterial());
  EXPECT_EQ(current, asset->GetLocation());
  EXPECT_EQ(assets->ResolveMaterial(package->groups[AssetType::Texture][0]->GetLocation(), &current), nullptr);
  // A mesh object's material follows the asset through the resolver.
  MaterialInstance instance;
  instance.materialLocation = old;
  EXPECT_TRUE(instance.OnPostLoad());
  EXPECT_EQ(instance.material, asset->GetMaterial());
  EXPECT_EQ(instance.materialLocation, asset->GetLocation());
}

TEST_F(ManagerTest, ImportRequestsReachTheNamedPackage) {
  TestSupport::WriteFile("img/a.png", "PNG");
  am->CreatePackage("Edit");
  Deliver();
  PostMsg(ImportAssetRequest::Create("img/a.png", AssetManager::kTemporaryPackage));
  PostMsg(ImportAssetRequest::Create("img/a.png", 0));
  StartLog();
  PostMsg(ImportAssetRequest::Create("img/a.png", 3));
  Deliver();
  EXPECT_EQ(am->GetTemporaryPackage()->groups[AssetType::Texture].size(), 1u);
  EXPECT_EQ(am->m_AssetPackageCont[0]->groups[AssetType::Texture].size(), 1u);
  EXPECT_NE(LogText().find("[AssetService::OnImportAssetRequest] Import Asset [img/a.png] Failed"),
            std::string::npos);
}

TEST_F(ManagerTest, LoadRequestsLoadPackagesAndReportFailures) {
  PostMsg(LoadAssetPackageRequest::Create("q.apg"));
  StartLog();
  PostMsg(LoadAssetPackageRequest::Create("none.apg"));
  Deliver();
  ASSERT_EQ(am->m_AssetPackageCont.size(), 1u);
  EXPECT_EQ(am->m_AssetPackageCont[0]->name, "Q");
  EXPECT_NE(LogText().find("[AssetService::OnAssetPackageLoadRequestt] LoadPackage[none.apg] Failed."),
            std::string::npos);
}

TEST_F(ManagerTest, APackageLoadedOnRequestIsDrawnWithItsMaterials) {
  WriteCrateAndShelf();
  Deliver();
  PostMsg(LoadAssetPackageRequest::Create("crate.apg"));
  Deliver();
  ASSERT_EQ(am->m_AssetPackageCont.size(), 1u);
  const AssetPackage& crate = *am->m_AssetPackageCont[0];
  EXPECT_EQ(DrawnWith(crate).material, WoodOf(crate));
  EXPECT_EQ(DrawnWith(crate).materialLocation, crate.groups[AssetType::Material][0]->GetLocation());
}

TEST_F(ManagerTest, ReloadingARemovedPackageInTheSamePassKeepsItsMaterials) {
  WriteCrateAndShelf();
  Deliver();
  ASSERT_NE(am->LoadPackage("crate.apg"), nullptr);
  ASSERT_NE(am->LoadPackage("shelf.apg"), nullptr);
  ASSERT_TRUE(am->OnPostLoad());
  Deliver();
  ASSERT_EQ(DrawnWith(*am->m_AssetPackageCont[1]).material, WoodOf(*am->m_AssetPackageCont[0]));

  // The removal notices are delivered only after the file is read again, like a level
  // naming the package opened right after it was removed.
  am->RemovePackage(0);
  ASSERT_NE(am->LoadPackage("crate.apg"), nullptr);
  ASSERT_TRUE(am->OnPostLoad());
  const std::vector<SeenMessage> seen = Deliver();
  EXPECT_EQ(CountOf(seen, MessageType::AssetRemoved), 2u);
  const AssetPackage& crate = *am->m_AssetPackageCont[1];
  EXPECT_EQ(DrawnWith(crate).material, WoodOf(crate));
  EXPECT_EQ(DrawnWith(crate).materialLocation.guid, crate.groups[AssetType::Material][0]->GetLocation().guid);
  // A package that was there before the removal lets go of the old material and takes
  // the one that came back with the file.
  EXPECT_EQ(DrawnWith(*am->m_AssetPackageCont[0]).material, WoodOf(crate));
}

TEST_F(ManagerTest, RemovingTheServiceAnnouncesEveryPackageAndStopsAnsweringRequests) {
  LoadPQR();
  size_t importHandlers = postal->HandlerCount(MessageType::ImportAssetRequest);
  assets->OnRemove();
  EXPECT_EQ(assets->GetManager(), nullptr);
  EXPECT_EQ(postal->HandlerCount(MessageType::ImportAssetRequest), importHandlers - 1);
  EXPECT_EQ(postal->HandlerCount(MessageType::LoadAssetPackageRequest), 0u);
  std::vector<SeenMessage> seen = Deliver();
  EXPECT_EQ(PackageMessages(seen), (std::vector<std::pair<int32_t, long>>{{MessageType::AssetPackageRemoved, 0},
                                                                          {MessageType::AssetPackageRemoved, 1},
                                                                          {MessageType::AssetPackageRemoved, 2}}));
  EXPECT_EQ(CountOf(seen, MessageType::AssetRemoved), 3u);
}

TEST_F(ManagerTest, InitAgainStartsAFreshManager) {
  LoadPQR();
  ASSERT_TRUE(assets->OnInit());
  ASSERT_NE(assets->GetManager(), nullptr);
  EXPECT_TRUE(assets->GetManager()->m_AssetPackageCont.empty());
  EXPECT_EQ(PackageMessages(Deliver()).size(), 3u);
  assets->OnRemove();
  Deliver();
}
