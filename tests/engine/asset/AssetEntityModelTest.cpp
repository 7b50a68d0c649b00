#include <memory>

#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "tests/engine/asset/AssetTestSupport.h"

using namespace AssetTest;

namespace {

// An entity model with a given number of filled slots; its record is that count.
class FakeModel : public EntityModelBase {
 public:
  explicit FakeModel(const AssetLocation& l) : location(l) {}
  void SetLocation(const AssetLocation& l) override { location = l; }
  bool Save(Stream& stream) const override { return StreamWrite(stream, properties); }
  bool Load(Stream& stream) override { return StreamRead(stream, &properties); }
  bool OnPostLoad() override { return postLoadResult; }
  EntityModelBase* Clone() const override {
    auto* copy = new FakeModel(location);
    copy->properties = properties;
    return copy;
  }
  bool InheritFrom(EntityModelBase* p, bool flag) override {
    parent = p;
    inheritFlag = flag;
    return inheritResult;
  }
  bool HasProperty(uint32_t slot) const override { return slot < properties; }
  void OnAssetModifyNotify(const AssetMsg&) override { ++modified; }
  void OnAssetRemoveNotify(const AssetMsg&) override {}

  AssetLocation location;
  uint32_t properties = 0;
  bool postLoadResult = true;
  bool inheritResult = true;
  bool inheritFlag = true;
  EntityModelBase* parent = nullptr;
  int modified = 0;
};

EntityModelBase* MakeFakeModel(const AssetLocation& l) { return new FakeModel(l); }

class EntityModelAssetTest : public AssetFixture {
 protected:
  void SetUp() override {
    AssetFixture::SetUp();
    SetEntityModelMaker(&MakeFakeModel);
    auto service = std::make_unique<AssetService>();
    AssetService* assets = service.get();
    ASSERT_TRUE(manager.AddService(std::move(service)));
    am = assets->GetManager();
    am->CreatePackage("Models");
    package = am->m_AssetPackageCont[0];
    Deliver();
  }
  void TearDown() override {
    SetEntityModelMaker(nullptr);
    AssetFixture::TearDown();
  }
  AssetEntityModel* Add(const std::string& name, uint32_t properties) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    static_cast<FakeModel*>(asset->GetEntityModel())->properties = properties;
    package->AddAsset(asset);
    return asset;
  }
  static FakeModel* ModelOf(AssetEntityModel* asset) { return static_cast<FakeModel*>(asset->GetEntityModel()); }

  AssetManager* am = nullptr;
  AssetPackage* package = nullptr;
};

}  // namespace

TEST_F(EntityModelAssetTest, NewModelsShareTheAssetsLocationAndHaveNoParent) {
  AssetEntityModel* asset = Add("Crate", 0);
  EXPECT_EQ(asset->GetLocation().type, 3u);
  EXPECT_EQ(ModelOf(asset)->location, asset->GetLocation());
  EXPECT_EQ(asset->parentLocation.index, -1);
}

TEST_F(EntityModelAssetTest, RecordIsBaseParentLocationAndModel) {
  AssetEntityModel* asset = Add("Crate", 3);
  asset->parentLocation = MakeLocation(3, 4, 1, 0);
  ByteStream out;
  ASSERT_TRUE(asset->Save(out));
  Bytes want;
  AddBase(want, "Crate", asset->GetLocation());
  AddLocation(want, asset->parentLocation).U32(3);
  EXPECT_EQ(out.data, want.out);
  AssetEntityModel loaded;
  ByteStream in(out.data);
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(loaded.parentLocation, asset->parentLocation);
  ASSERT_NE(loaded.GetEntityModel(), nullptr);
  EXPECT_EQ(static_cast<FakeModel*>(loaded.GetEntityModel())->properties, 3u);
  EXPECT_EQ(static_cast<FakeModel*>(loaded.GetEntityModel())->location, asset->GetLocation());
  for (size_t cut = 0; cut < out.data.size(); ++cut) {
    AssetEntityModel partial;
    ByteStream short_(std::vector<uint8_t>(out.data.begin(), out.data.begin() + long(cut)));
    EXPECT_FALSE(partial.Load(short_)) << cut;
  }
}

TEST_F(EntityModelAssetTest, MergingWithoutAParentPostsAndLogsNothing) {
  AssetEntityModel* asset = Add("Crate", 2);
  StartLog();
  asset->MergeWithParent();
  EXPECT_EQ(LogText().find("MergeWithParent"), std::string::npos);
  EXPECT_EQ(ModelOf(asset)->parent, nullptr);
  EXPECT_TRUE(Deliver().empty());
}

TEST_F(EntityModelAssetTest, MergingPostsOneModifiedMessagePerPropertyOfTheParent) {
  AssetEntityModel* parent = Add("Base", 4);
  AssetEntityModel* child = Add("Crate", 1);
  child->parentLocation = parent->GetLocation();
  child->MergeWithParent();
  EXPECT_EQ(ModelOf(child)->parent, parent->GetEntityModel());
  EXPECT_FALSE(ModelOf(child)->inheritFlag);
  std::vector<SeenMessage> seen = Deliver();
  ASSERT_EQ(seen.size(), 4u);
  for (const SeenMessage& m : seen) {
    EXPECT_EQ(m.type, MessageType::AssetModified);
    EXPECT_EQ(m.location, child->GetLocation());
  }
  EXPECT_EQ(ModelOf(child)->modified, 4);  // the package hands the notices on
}

TEST_F(EntityModelAssetTest, MergeFailuresAreLoggedAndChangeNothing) {
  AssetEntityModel* parent = Add("Base", 2);
  AssetEntityModel* child = Add("Crate", 0);
  StartLog();
  child->parentLocation = child->GetLocation();
  child->MergeWithParent();
  child->parentLocation = MakeLocation(3, 60, 0, 0);
  child->MergeWithParent();
  package->AddAsset(new AssetTexture);
  child->parentLocation = package->groups[AssetType::Texture][0]->GetLocation();
  child->MergeWithParent();
  ModelOf(child)->inheritResult = false;
  child->parentLocation = parent->GetLocation();
  child->MergeWithParent();
  std::string log = LogText();
  EXPECT_NE(log.find("[AssetEntityModel::MergeWithParent]Parent and me are the same[" +
                     AssetLocationToString(child->GetLocation()) + "]"),
            std::string::npos);
  EXPECT_NE(log.find("[AssetEntityModel::MergeWithParent]Failed to find parent asset[" +
                     AssetLocationToString(MakeLocation(3, 60, 0, 0)) + "]"),
            std::string::npos);
  EXPECT_NE(log.find("[AssetEntityModel::MergeWithParent] m_spEntityModel->InheritFrom Failed.[Parent:" +
                     AssetLocationToString(parent->GetLocation()) + ",Me:" +
                     AssetLocationToString(child->GetLocation()) + "]"),
            std::string::npos);
  EXPECT_TRUE(Deliver().empty());
}

TEST_F(EntityModelAssetTest, WithoutAModelKindNothingIsMadeAndRecordsFailToLoad) {
  AssetEntityModel* asset = Add("Crate", 1);
  ByteStream out;
  ASSERT_TRUE(asset->Save(out));
  SetEntityModelMaker(nullptr);
  StartLog();
  EXPECT_EQ(AssetEntityModel::CreateNew("x"), nullptr);
  AssetEntityModel loaded;
  ByteStream in(out.data);
  EXPECT_FALSE(loaded.Load(in));
  EXPECT_NE(LogText().find("[AssetEntityModel::Load] No entity model kind."), std::string::npos);
}

TEST_F(EntityModelAssetTest, CopiesCarryTheParentAndACloneOfTheModel) {
  AssetEntityModel* asset = Add("Crate", 5);
  asset->parentLocation = MakeLocation(3, 8, 0, 0);
  std::unique_ptr<AssetBase> clone(asset->Clone());
  auto* copy = static_cast<AssetEntityModel*>(clone.get());
  EXPECT_EQ(copy->parentLocation, asset->parentLocation);
  ASSERT_NE(copy->GetEntityModel(), nullptr);
  EXPECT_NE(copy->GetEntityModel(), asset->GetEntityModel());
  EXPECT_EQ(static_cast<FakeModel*>(copy->GetEntityModel())->properties, 5u);
  ModelOf(asset)->postLoadResult = false;
  EXPECT_FALSE(asset->OnPostLoad());
}
