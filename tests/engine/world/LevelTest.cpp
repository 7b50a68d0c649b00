/*
 * Puts a level through creation, loading, saving and damaged input, treating it as eleven
 * component slots, one per kind. Most tests build a file with Bytes, write it to the working
 * directory, load it into a Level and then compare components, log text or saved bytes. A file
 * runs from version and package list to a record count and the records, each led by its kind
 * number, so a test can break one field and keep what comes before it valid. The package tests at
 * the end add an asset service, which the other tests do without.
 */
#include <algorithm>
#include <filesystem>

#include "engine/core/Stream.h"
#include "engine/world/SettingsComponents.h"
#include "engine/world/Teleports.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

using Kind = LevelComponent::Type;

class LevelTest : public WorldFixture {};

// GetComponent hands out the base type, so this casts to the concrete one. The result is null for
// an empty slot and for a component of another class.
template <class T>
T* Component(const Level& level, uint32_t kind) {
  return dynamic_cast<T*>(level.GetComponent(kind));
}

TEST_F(LevelTest, DefaultComponentsFillEverySlotWithTheirKindAndRegisterTheScene) {
  {
    // The inner scope ends the level's life before the last check, which needs its destructor to
    // have taken the scene out of the service.
    Level level(MakeGuid(1), "a");
    level.CreateDefaultComponents();
    ASSERT_EQ(level.GetComponentSlotCount(), 11u);
    for (uint32_t kind = 0; kind < 11; ++kind) {
      ASSERT_NE(level.GetComponent(kind), nullptr) << kind;
      EXPECT_EQ(level.GetComponent(kind)->GetType(), kind);
      EXPECT_EQ(level.GetComponent(kind)->GetLevel(), &level);
    }
    ASSERT_EQ(sceneService->GetScenes().size(), 1u);
    EXPECT_EQ(sceneService->GetScenes().front(), level.GetComponent(Kind::GraphicsScene));
    // A second pass replaces every component; the old scene leaves the service.
    level.CreateDefaultComponents();
    ASSERT_EQ(sceneService->GetScenes().size(), 1u);
    EXPECT_EQ(sceneService->GetScenes().front(), level.GetComponent(Kind::GraphicsScene));
  }
  EXPECT_TRUE(sceneService->GetScenes().empty());
}

TEST_F(LevelTest, SettingsDefaults) {
  Level level(MakeGuid(1), "a");
  level.CreateDefaultComponents();
  auto* lighting = Component<LightingConfig>(level, Kind::LightingConfig);
  ASSERT_NE(lighting, nullptr);
  const Vec3F ambient = lighting->GetAmbient();
  EXPECT_FLOAT_EQ(ambient.x, 0.5f);
  EXPECT_FLOAT_EQ(ambient.y, 0.5f);
  EXPECT_FLOAT_EQ(ambient.z, 0.5f);
  auto* ocean = Component<OceanComp>(level, Kind::OceanComp);
  ASSERT_NE(ocean, nullptr);
  EXPECT_FALSE(ocean->Enable);
  EXPECT_FLOAT_EQ(ocean->WaveHeight, 2.0f);
  EXPECT_FLOAT_EQ(ocean->PatchDist, 1.0f);

  // Two boxes on one level show that the default texture GUID is made per object. A byte-for-byte
  // comparison of saved levels must therefore take the GUID from a file, not from a default.
  SkyBox a(&level), b(&level);
  EXPECT_NE(a.texture.guid, Guid{});
  EXPECT_NE(a.texture.guid, b.texture.guid);
  EXPECT_EQ(a.texture.index, -1);
  EXPECT_EQ(a.texture.package, -1);
  EXPECT_EQ(a.texture.type, 0u);
}

TEST_F(LevelTest, SettingsRecords) {
  Level level(MakeGuid(1), "a");
  LevelSetting setting(&level);
  ByteStream empty;
  ASSERT_TRUE(setting.Save(empty));
  // An empty script name still takes four bytes: the length 0 with no characters after it.
  EXPECT_EQ(empty.data, Bytes().U32(0).out);

  OceanComp ocean(&level);
  ocean.Enable = true;
  ocean.Position = 3.5f;
  ByteStream oceanOut;
  ASSERT_TRUE(ocean.Save(oceanOut));
  // One enable byte, three bytes of padding and three floats: 1 + 3 + 12 = 16.
  EXPECT_EQ(oceanOut.data.size(), 16u);
  EXPECT_EQ(oceanOut.data[0], 1u);

  // The padding after the enable byte means nothing.
  ByteStream in(Bytes().U8(0).U8(0xab).U8(0xcd).U8(0xef).F32(-7.0f).F32(0.25f).F32(9.0f).out);
  // Load overwrites what was set before: the position goes from 3.5 to -7 and the flag from true
  // to false.
  ASSERT_TRUE(ocean.Load(in));
  EXPECT_FALSE(ocean.Enable);
  EXPECT_FLOAT_EQ(ocean.Position, -7.0f);
  EXPECT_FLOAT_EQ(ocean.WaveHeight, 0.25f);
  EXPECT_FLOAT_EQ(ocean.PatchDist, 9.0f);
}

TEST_F(LevelTest, CutRecordsFailAndKeepTheirValues) {
  Level level(MakeGuid(1), "a");
  LightingConfig lighting(&level);
  // Three of the four floats, 12 bytes out of 16. The colour is complete but must not be applied,
  // so a load has to read the whole record before it touches a field.
  ByteStream cut(Bytes().F32(0.1f).F32(0.2f).F32(0.3f).out);
  EXPECT_FALSE(lighting.Load(cut));
  EXPECT_FLOAT_EQ(lighting.color.x, 1.0f);
  EXPECT_FLOAT_EQ(lighting.dimmer, 0.5f);

  LevelSetting setting(&level);
  setting.scriptName = "keep";
  // The length promises ten characters and only two follow.
  ByteStream shortName(Bytes().U32(10).Raw({'a', 'b'}).out);
  EXPECT_FALSE(setting.Load(shortName));
  EXPECT_EQ(setting.scriptName, "keep");

  SkyBox sky(&level);
  const AssetLocation before = sky.texture;
  // The type, GUID and index are there (4 + 16 + 4 = 24 bytes), the package and translation are
  // not. The texture must stay as it was, with no mix of old and new fields.
  ByteStream shortSky(Bytes().U32(4).Fill(20, 1).out);
  EXPECT_FALSE(sky.Load(shortSky));
  EXPECT_EQ(sky.texture, before);
}

TEST_F(LevelTest, LoadReadsEveryRecordAndSaveWritesTheSameBytes) {
  // Each value set here differs from the component's default, so a record that the load skips
  // cannot pass by accident.
  SettingsValues v;
  v.script = std::string("intro");
  v.color[0] = 0.25f;
  v.dimmer = 0.75f;
  v.skyType = 4;
  v.skyGuid = MakeGuid(0xdeadbeef, 7);
  v.skyIndex = 3;
  v.skyPackage = 1;
  v.translation[1] = 12.0f;
  v.oceanEnable = 1;
  v.ocean[0] = -2.0f;
  const std::vector<uint8_t> file = LevelFile({}, v);
  WriteBytes("a.lvl", file);

  Level level(MakeGuid(1), "a.lvl");
  level.CreateDefaultComponents();
  ASSERT_TRUE(level.Load("a.lvl"));
  EXPECT_EQ(level.GetPath(), "a.lvl");
  for (uint32_t kind = 0; kind < 11; ++kind) {
    ASSERT_NE(level.GetComponent(kind), nullptr);
    EXPECT_EQ(level.GetComponent(kind)->GetType(), kind);
  }
  EXPECT_EQ(Component<LevelSetting>(level, Kind::LevelSetting)->scriptName, "intro");
  EXPECT_FLOAT_EQ(Component<LightingConfig>(level, Kind::LightingConfig)->color.x, 0.25f);
  EXPECT_FLOAT_EQ(Component<LightingConfig>(level, Kind::LightingConfig)->dimmer, 0.75f);
  auto* sky = Component<SkyBox>(level, Kind::SkyBox);
  EXPECT_EQ(sky->texture.type, 4u);
  EXPECT_EQ(sky->texture.guid, v.skyGuid);
  EXPECT_EQ(sky->texture.index, 3);
  EXPECT_EQ(sky->texture.package, 1);
  EXPECT_FLOAT_EQ(sky->translation.y, 12.0f);
  EXPECT_TRUE(Component<OceanComp>(level, Kind::OceanComp)->Enable);
  EXPECT_FLOAT_EQ(Component<OceanComp>(level, Kind::OceanComp)->Position, -2.0f);
  // The load replaced the default scene; only the loaded one is registered.
  ASSERT_EQ(LevelScenes().size(), 1u);
  EXPECT_EQ(LevelScenes().front(), level.GetComponent(Kind::GraphicsScene));

  // The byte comparison covers header, count and all eleven records in kind order. The level takes
  // over the new path, and no .tmp file may stay beside the result.
  ASSERT_TRUE(level.Save("b.lvl"));
  EXPECT_EQ(ReadBytes("b.lvl"), file);
  EXPECT_EQ(level.GetPath(), "b.lvl");
  EXPECT_FALSE(std::filesystem::exists("b.lvl.tmp"));
}

TEST_F(LevelTest, ComponentCountZeroOrAboveElevenReadsAtMostElevenRecords) {
  // Version 34, no packages, no records. The load itself fills the eleven slots with defaults,
  // since this test never calls CreateDefaultComponents.
  Bytes none;
  none.U32(34).U32(0).U32(0);
  WriteBytes("none.lvl", none.out);
  Level empty(MakeGuid(1), "none");
  ASSERT_TRUE(empty.Load("none.lvl"));
  for (uint32_t kind = 0; kind < 11; ++kind) ASSERT_NE(empty.GetComponent(kind), nullptr);
  EXPECT_FLOAT_EQ(Component<LightingConfig>(empty, Kind::LightingConfig)->dimmer, 0.5f);

  SettingsValues v;
  v.script = std::string("more");
  Bytes more;
  // The count claims 13 records where eleven exist. A loader that went by the count would take the
  // 99 after them for a kind.
  more.U32(34).U32(0).U32(13);
  AddRecords(more, v);
  more.U32(99).Fill(3, 0xff);  // never read
  WriteBytes("more.lvl", more.out);
  Level level(MakeGuid(2), "more");
  ASSERT_TRUE(level.Load("more.lvl"));
  EXPECT_EQ(Component<LevelSetting>(level, Kind::LevelSetting)->scriptName, "more");
}

TEST_F(LevelTest, RecordsOutOfKindOrderStillLeaveOneComponentOfEveryKind) {
  // Two records of kind 5 in the first two places: slots 0 and 1 get no record, and
  // the default pass from place 2 on replaces the loaded kind 5.
  Bytes b;
  b.U32(34).U32(0).U32(2).U32(5).Str("x").U32(5).Str("y");
  WriteBytes("order.lvl", b.out);
  Level level(MakeGuid(1), "order");
  ASSERT_TRUE(level.Load("order.lvl"));
  for (uint32_t kind = 0; kind < 11; ++kind) {
    ASSERT_NE(level.GetComponent(kind), nullptr) << kind;
    EXPECT_EQ(level.GetComponent(kind)->GetType(), kind);
  }
  // Neither "x" nor "y" survives, because the slot ends up holding a fresh default.
  EXPECT_EQ(Component<LevelSetting>(level, Kind::LevelSetting)->scriptName, "");
  EXPECT_EQ(sceneService->GetScenes().size(), 1u);
}

TEST_F(LevelTest, UnknownComponentKindFailsTheLoadWithALogLine) {
  StartLog();
  Bytes b;
  // Eleven records are announced: kind 0, which has no data, then kind 11, one past the last kind.
  // The second log line names the record's place, 1, and not its kind.
  b.U32(34).U32(0).U32(11).U32(0).U32(11);
  WriteBytes("bad.lvl", b.out);
  Level level(MakeGuid(1), "bad");
  EXPECT_FALSE(level.Load("bad.lvl"));
  const std::string log = LogText();
  EXPECT_NE(log.find("Component type 11 has no creator"), std::string::npos) << log;
  EXPECT_NE(log.find("[Level::Load] Component 1 Load Failed"), std::string::npos) << log;
  // The path changes only when a load or save succeeds.
  EXPECT_TRUE(level.GetPath().empty());
}

TEST_F(LevelTest, EveryCutOfAFileFailsTheLoad) {
  SettingsValues v;
  v.script = std::string("s");
  const std::vector<uint8_t> file = LevelFile({"p.apg"}, v);
  // Without an asset service the package list is read but not applied.
  for (size_t size = 0; size < file.size(); ++size) {
    WriteBytes("cut.lvl", std::vector<uint8_t>(file.begin(), file.begin() + long(size)));
    // A new level for each length keeps one failed load from influencing the next.
    Level level(MakeGuid(1), "cut");
    EXPECT_FALSE(level.Load("cut.lvl")) << size;
  }
  // The uncut file must load, or the loop above would also pass for a file that is bad anyway.
  WriteBytes("whole.lvl", file);
  Level level(MakeGuid(1), "whole");
  EXPECT_TRUE(level.Load("whole.lvl"));
}

TEST_F(LevelTest, HugeCountsEndWithTheData) {
  Bytes packages;
  // The header claims 4294967295 packages and only four more bytes follow. The load has to fail
  // when the data runs out, whatever the count says.
  packages.U32(34).U32(0xffffffffu).U32(0);
  WriteBytes("p.lvl", packages.out);
  Level a(MakeGuid(1), "p");
  EXPECT_FALSE(a.Load("p.lvl"));

  Bytes name;
  // Kinds 0 to 4 are well formed, so the load gets as far as kind 5, whose name claims 2147483647
  // characters and has one.
  name.U32(34).U32(0).U32(11).U32(0).U32(1).U32(2).F32(4).F32(0).U32(0).U32(3).U32(4).I32(0);
  name.U32(5).U32(0x7fffffffu).Raw({'x'});
  WriteBytes("n.lvl", name.out);
  Level b(MakeGuid(2), "n");
  EXPECT_FALSE(b.Load("n.lvl"));
}

TEST_F(LevelTest, ACutShortEntityRecordFailsTheLoad) {
  StartLog();
  Bytes b;
  // The record of kind 4 claims two entities, but the 40 zero bytes are too few even for the
  // first, so the log names entity 0.
  b.U32(34).U32(0).U32(5).U32(0).U32(1).U32(2).F32(4).F32(0).U32(0).U32(3).U32(4).I32(2).Fill(40, 0);
  WriteBytes("e.lvl", b.out);
  Level level(MakeGuid(1), "e");
  EXPECT_FALSE(level.Load("e.lvl"));
  EXPECT_NE(LogText().find("[EntityManager::Load] Entity[0] Load Failed"), std::string::npos);
}

TEST_F(LevelTest, UnopenableFileFails) {
  StartLog();
  Level level(MakeGuid(1), "x");
  // Default components come first so that the checks below can show what a failed open does to
  // them: the scene component is gone and the service no longer lists it.
  level.CreateDefaultComponents();
  EXPECT_FALSE(level.Load("missing.lvl"));
  EXPECT_NE(LogText().find("[Level::Load] Open FileStream for [missing.lvl] Failed"), std::string::npos);
  EXPECT_EQ(level.GetComponent(Kind::GraphicsScene), nullptr);
  EXPECT_TRUE(sceneService->GetScenes().empty());
  // A folder that does not exist makes the save fail; it is not created.
  EXPECT_FALSE(level.Save("no/such/folder/x.lvl"));
  EXPECT_NE(LogText().find("[Level::Save] Open FileStream for [no/such/folder/x.lvl] Failed"),
            std::string::npos);
}

// Kind 9 stands in for a component whose record cannot be written.
class FailingSave : public LevelComponent {
 public:
  explicit FailingSave(Level* level) : LevelComponent(level) {}
  // Reporting this kind puts the object in slot 9, the number that the log line names.
  Type::Enum GetType() const override { return Type::TeleportManager; }
  // Records are written in kind order, so kinds 0 to 8 come before this refusal and the save fails
  // midway.
  bool Save(Stream&) override { return false; }
};

LevelComponent* MakeFailingSave(Level* level) { return new FailingSave(level); }
// Makes the regular component, for putting the creator back after the test.
LevelComponent* MakeTeleports(Level* level) { return new TeleportManager(level); }

TEST_F(LevelTest, AFailedSaveLeavesTheOldFileWhole) {
  StartLog();
  const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
  WriteBytes("keep.lvl", old);
  // The swap has to come before CreateDefaultComponents, because that is when creators are called.
  ReplaceLevelComponentCreator(Kind::TeleportManager, MakeFailingSave);
  {
    Level level(MakeGuid(1), "keep");
    level.CreateDefaultComponents();
    EXPECT_FALSE(level.Save("keep.lvl"));
    EXPECT_TRUE(level.GetPath().empty());
  }
  // The replacement is not tied to one level, so it must be undone before other levels are made.
  ReplaceLevelComponentCreator(Kind::TeleportManager, MakeTeleports);
  // A failure at the tenth of eleven records must leave the five old bytes as they were and no
  // .tmp file behind.
  EXPECT_EQ(ReadBytes("keep.lvl"), old);
  EXPECT_FALSE(std::filesystem::exists("keep.lvl.tmp"));
  EXPECT_NE(LogText().find("[Level::Save] Component 9 Save Failed"), std::string::npos);
}

}  // namespace
}  // namespace WorldTest

namespace WorldTest {
namespace {

// With an asset service present, the package list in a level file is applied and not just read.
class LevelPackageTest : public WorldFixture {};

// Saves an empty package. A failed ASSERT_TRUE returns from this helper only, so the calling test
// carries on to its own checks.
void WritePackage(const std::string& path, int32_t index) {
  AssetPackage package(index);
  package.Init();
  package.name = path;
  ASSERT_TRUE(package.Save(path));
}

TEST_F(LevelPackageTest, PackageListKeepsItsOrderThroughLoadAndSave) {
  AddAssetService();
  ASSERT_NE(assetService, nullptr);
  // The order b, a is the reverse of the alphabet, so a load or save that sorted packages by name
  // would be caught.
  WritePackage("b.apg", 0);
  WritePackage("a.apg", 1);
  const std::vector<uint8_t> file = LevelFile({"b.apg", "a.apg"}, SettingsValues{});
  WriteBytes("p.lvl", file);
  Level level(MakeGuid(1), "p");
  ASSERT_TRUE(level.Load("p.lvl"));
  const std::vector<AssetPackage*>& packages = assetService->GetManager()->m_AssetPackageCont;
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0]->path, "b.apg");
  EXPECT_EQ(packages[1]->path, "a.apg");
  ASSERT_TRUE(level.Save("q.lvl"));
  EXPECT_EQ(ReadBytes("q.lvl"), file);
}

TEST_F(LevelPackageTest, AMissingPackageIsLoggedAndTheLevelStillLoads) {
  StartLog();
  AddAssetService();
  WriteBytes("p.lvl", LevelFile({"gone.apg"}, SettingsValues{}));
  Level level(MakeGuid(1), "p");
  // A package that cannot be loaded costs a log line, unlike a cut record, which fails the whole
  // load.
  EXPECT_TRUE(level.Load("p.lvl"));
  EXPECT_NE(LogText().find("[Level::LoadAssetManagerInfo] LoadPackages Failed"), std::string::npos);
}

TEST_F(LevelPackageTest, APackagePathNamingADeviceOrAPipeIsNotReadWithoutEnd) {
  StartLog();
  AddAssetService();
  // Opening a pipe for reading normally waits for a writer, and none comes here.
  ASSERT_EQ(::mkfifo("pipe.apg", 0600), 0);
  // Neither ends: reading them would hang or fill the memory.
  WriteBytes("p.lvl", LevelFile({"/dev/zero", "pipe.apg"}, SettingsValues{}));
  Level level(MakeGuid(1), "p");
  EXPECT_TRUE(level.Load("p.lvl"));
  // Both entries are dropped, and the level loads without them.
  EXPECT_TRUE(assetService->GetManager()->m_AssetPackageCont.empty());
  EXPECT_NE(LogText().find("[FileStream::Open] Cannot open file [/dev/zero]"), std::string::npos);
}

}  // namespace
}  // namespace WorldTest
