/*
 * Drives the lcLevel functions from Lua and checks their effects on messages, entities, asset
 * packages, the level clock and generated track segments. Some calls act at once, such as creating
 * an entity or loading a package, while notices, level changes and removals are only posted and
 * are collected with Deliver. Segment tests count the entities first and then look at those added
 * after that index. Random layouts are made repeatable by replacing the random source, which
 * belongs to lcLevel and not to the fixture.
 */
#include <gtest/gtest.h>

#include <deque>

#include "engine/asset/AssetManager.h"
#include "game/lc/lcLevel.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

class lcLevelTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    rock = AddEntity(AddModel("Rock"), "rock", Vec3F(1, 2, 3));
  }
  void TearDown() override {
    // The source is set through a static call and would outlast this test; an empty function
    // removes it, so that later tests do not draw from a used-up queue.
    lcLevel::SetRandomSource({});
    LibraryFixture::TearDown();
  }
  // The name, position, scale and rotation of each entity after the first `from`.
  std::vector<std::string> Created(size_t from) {
    // Relies on new entities being appended, so that a count taken earlier is the index of the
    // first new one.
    std::vector<std::string> out;
    for (size_t i = from; i < entities->GetEntityCount(); ++i) {
      // Binds the Lua global e again for each entity, which lets one chunk serve them all. The
      // "true" in the expected lines is the success flag that get_position returns before the
      // point.
      Name("e", entities->GetEntity(i));
      out.push_back(Run("return lcEntity.get_name(e), lcEntity.get_scale(e), lcEntity.get_rotation(e), "
                        "lcEntity.get_position(e)"));
    }
    return out;
  }
  void AddSegmentModels(bool palmTree = true) {
    for (const char* model : {"Platform", "Normal_Heavy_Block", "Pilar"}) AddModel(model);
    // Without this model each palm a segment asks for fails to be created.
    if (palmTree) AddModel("PalmTree");
  }
  void Draw(std::deque<int> values) {
    // The lambda owns a copy of the queue and takes one value per call, hence mutable. Supply at
    // least as many values as the code draws: front() on an empty deque is undefined.
    lcLevel::SetRandomSource([values]() mutable {
      const int v = values.front();
      values.pop_front();
      return v;
    });
  }

  Entity* rock = nullptr;
};

TEST_F(lcLevelTest, NoticesRequestsAndQuitting) {
  Run("lcLevel.broadcast_msg('start') lcLevel.load_level('../Data/Level/Next.lvl')");
  std::vector<Posted> posted = Deliver();
  // An ASSERT, since the two elements are indexed next. They come in the order of the calls.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, MessageType::LevelNotify);
  EXPECT_EQ(posted[0].text, "start");
  EXPECT_EQ(posted[1].type, MessageType::LoadLevelRequest);
  EXPECT_EQ(posted[1].text, "../Data/Level/Next.lvl");

  // Quitting asks the program to close in order; the script goes on meanwhile.
  EXPECT_EQ(Run("lcLevel.quit_game() return 'still running'"), "'still running'");
  EXPECT_TRUE(postal->IsQuitRequested());
  // The quit call only leaves a request; the service update turns it into quitting.
  manager.UpdateService();
  EXPECT_TRUE(manager.IsQuitting());
}

TEST_F(lcLevelTest, EntitiesOfTheLevel) {
  AddModel("Crate");
  RunCases({
      {"return lcLevel.get_path(level)", "''"},
      {"return lcLevel.find_entity('rock', level)", "true rock"},
      {"return lcLevel.find_entity('nobody', level)", "false nil"},
      {"local ok, e = lcLevel.create_entity('Crate', {0, 5, 0}, {3, 3, 3}, {0, 0, 45}, level) "
       "return ok, lcEntity.get_name(e), lcEntity.get_scale(e), lcEntity.get_rotation(e)",
       "true 'Crate_0' {3, 3, 3} {0, 0, 45}"},
      {"return lcLevel.create_entity('Nothing', {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, level)", "false nil"},
      {"lcLevel.remove_entity(rock) lcLevel.remove_entity(rock) return lcLevel.find_entity('rock', level)",
       "true rock"},
  });
  // Two remove_entity calls on the same entity post one message. As the removal is only posted,
  // the last row could still find rock.
  EXPECT_EQ(Deliver().size(), 1u);
  // The level takes its path from saving; before that the first row read an empty one.
  ASSERT_TRUE(level->Save("Saved.lvl"));
  EXPECT_EQ(Run("return lcLevel.get_path(level)"), "'Saved.lvl'");
}

TEST_F(lcLevelTest, PackagesLoadNowAndOnce) {
  SavePackage("Extra.apg", {"Crate"});
  // Later counts are compared with this one, so messages logged during setup do not matter.
  const size_t errorsBefore = Errors().size();

  // Creating a Crate in the same chunk proves that the package is loaded before load_package
  // returns.
  EXPECT_EQ(Run("lcLevel.load_package('Extra.apg') return lcLevel.create_entity('Crate', {0, 0, 0}, {1, 1, 1}, "
                "{0, 0, 0}, level)"),
            "true userdata");
  // The package that was there before plus Extra.apg; loading it again must leave the count at
  // two.
  ASSERT_EQ(assets->m_AssetPackageCont.size(), 2u);
  Run("lcLevel.load_package('Extra.apg')");
  EXPECT_EQ(assets->m_AssetPackageCont.size(), 2u);
  EXPECT_EQ(Errors().size(), errorsBefore);

  Run("lcLevel.load_package('Missing.apg')");
  const std::vector<std::string> errors = Errors();
  // The failure is logged by more than one layer; the asset service reports last, so its message
  // is at the back.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors.back(), "[AssetService::OnAssetPackageLoadRequestt] LoadPackage[Missing.apg] Failed.");
  EXPECT_EQ(assets->m_AssetPackageCont.size(), 2u);
}

TEST_F(lcLevelTest, TheClockPausesAndResumes) {
  level->SetFrozen(false);
  // The counter advances by this many ticks per second: half of it below reads as a frame of 0.5.
  const int64_t second = 1000000000;
  // This first update sets the starting point, so that the next one measures only the half second
  // added in between.
  level->UpdateTimer();
  counter += second / 2;
  level->UpdateTimer();
  RunCases({
      {"return lcLevel.get_frame_time(level), lcLevel.get_accum_time(level), lcLevel.is_paused(level)",
       "0.5 0.5 false"},
      {"lcLevel.pause(true, level) return lcLevel.is_paused(level)", "true"},
  });
  // Ten seconds pass while paused: the frame time reads 0 and the sum stays at 0.5.
  counter += 10 * second;
  level->UpdateTimer();
  EXPECT_EQ(Run("return lcLevel.get_frame_time(level), lcLevel.get_accum_time(level)"), "0 0.5");
  Run("lcLevel.pause(false, level)");
  counter += second / 4;
  // Only the quarter second after resuming counts, 0.5 + 0.25 = 0.75. If the pause leaked in, the
  // frame would read 10.25.
  level->UpdateTimer();
  // The paused time never enters a frame.
  EXPECT_EQ(Run("return lcLevel.get_frame_time(level), lcLevel.get_accum_time(level), lcLevel.is_paused(level)"),
            "0.25 0.75 false");
}

TEST_F(lcLevelTest, FixedSegments) {
  AddSegmentModels();
  const size_t before = entities->GetEntityCount();
  // The position shifts every piece: the block's offset of (43, 32, -115) lands at {143, 32, 885}.
  Run("lcLevel.create_segment({100, 0, 1000}, 0, level)");
  EXPECT_EQ(Created(before), (std::vector<std::string>{
                                 "'Platform_0' {70, 30, 195} {0, 0, 0} true {100, 0, 1000}",
                                 "'Normal_Heavy_Block_0' {50, 50, 50} {0, 0, 0} true {143, 32, 885}",
                                 "'PalmTree_0' {118, 118, 118} {90, 0, 0} true {53, 64, 948}",
                                 "'Pilar_0' {11006, 11006, 11006} {90, 0, 0} true {56, 111, 1077}",
                             }));
  const size_t second = entities->GetEntityCount();
  // A fractional kind is cut to a whole number, so 1.2 builds layout 1. At the origin the list
  // shows the bare offsets, and the name numbers continue from the first segment.
  Run("lcLevel.create_segment({0, 0, 0}, 1.2, level)");
  EXPECT_EQ(Created(second), (std::vector<std::string>{
                                 "'Platform_1' {70, 30, 195} {0, 0, 0} true {0, 0, 0}",
                                 "'Normal_Heavy_Block_1' {50, 50, 50} {0, 0, 0} true {47, 32, 125}",
                                 "'PalmTree_1' {118, 118, 118} {90, 0, 0} true {-44, 64, -60}",
                                 "'PalmTree_2' {118, 118, 118} {90, 0, 0} true {30, 64, -150}",
                                 "'PalmTree_3' {118, 118, 118} {90, 0, 0} true {-50, 64, 68}",
                             }));
}

TEST_F(lcLevelTest, RandomSegmentsDrawKindThenDepthThenSide) {
  AddSegmentModels();
  // Per piece: the kind, the depth, the side.
  Draw({0, 0, 0, 1, 49, 119, 2, 50, 60, 3, 149, 239});
  const size_t before = entities->GetEntityCount();
  Run("lcLevel.create_segment({0, 0, 0}, 7, level)");
  EXPECT_EQ(Created(before), (std::vector<std::string>{
                                 "'Platform_0' {70, 30, 195} {0, 0, 0} true {0, 0, 0}",
                                 "'Normal_Heavy_Block_0' {50, 50, 50} {0, 0, 0} true {-60, 32, -170}",
                                 "'PalmTree_0' {118, 118, 118} {90, 0, 0} true {59, 64, -36}",
                                 "'Normal_Heavy_Block_1' {50, 50, 50} {0, 0, 0} true {0, 32, 0}",
                                 "'PalmTree_1' {118, 118, 118} {90, 0, 0} true {59, 64, 134}",
                             }));

  // Whatever is drawn, every piece lies in its band.
  lcLevel::SetRandomSource({});
  // A fixed seed makes std::rand give the same sequence on each run.
  std::srand(7);
  const size_t band = entities->GetEntityCount();
  Run("for i = 1, 20 do lcLevel.create_segment({0, 0, 0}, -1, level) end");
  // Twenty segments of one platform and four pieces each. The loop below relies on this count when
  // it steps by five.
  ASSERT_EQ(entities->GetEntityCount() - band, 100u);
  for (size_t i = band; i < entities->GetEntityCount(); i += 5)
    for (size_t k = 1; k < 5; ++k) {
      const Vec3F at = TransformOf(entities->GetEntity(i + k))->translation;
      // Bands start at -170, -85, 0 and 85. A depth of 0 to 49 fills each one, leaving a gap
      // before the next.
      const float low = -170.0f + 85.0f * float(k - 1);
      EXPECT_GE(at.z, low);
      EXPECT_LE(at.z, low + 49.0f);
      EXPECT_GE(at.x, -60.0f);
      EXPECT_LE(at.x, 59.0f);
    }
}

TEST_F(lcLevelTest, SegmentsGoOnPastAMissingModel) {
  AddSegmentModels(false);
  const size_t before = entities->GetEntityCount();
  Run("lcLevel.create_segment({0, 0, 0}, 1, level)");
  // The platform and the block are still made.
  EXPECT_EQ(entities->GetEntityCount() - before, 2u);
  // Layout 1 asks for three palms, so the same message appears exactly three times.
  EXPECT_EQ(Errors(), std::vector<std::string>(3, "[EntityManager::CreateEntity] EntityModelName[PalmTree] Not Exist"));
}

}  // namespace
}  // namespace LibraryTest
