/*
 * Runs a LevelService inside the fixture's service manager and follows levels as they are created,
 * found, updated, cloned and destroyed. Results are read from the level map, from the number of
 * live scenes and from the recorded messages. Messages wait until postal->Dispatch(), so tests
 * dispatch before checking what was posted and clear the record when earlier messages would mix
 * in. The multiplayer tests add a fake network service that logs its calls, and compare that log
 * for several paths and Editor settings.
 */
#include <filesystem>

#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/LevelService.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

// The game's network service as the level service sees it.
class FakeNetwork : public Service, public MultiplayerSessionHost {
 public:
  // The fake registers under the NetworkService id, which is how it stands in for the game's
  // service in the manager.
  static constexpr ServiceId::Enum kId = ServiceId::NetworkService;
  explicit FakeNetwork(std::vector<std::string>* calls) : Service(kId, 0), m_calls(calls) {}
  void SetMultiplayerLevel(Level* level) override {
    m_calls->push_back("SetMultiplayerLevel");
    multiplayerLevel = level;
  }
  // Returns false, yet the cases below still expect SetUpMultiplayerLevel afterwards: a session
  // that did not begin does not stop the set-up.
  bool BeginSessions() override {
    m_calls->push_back("BeginSessions");
    return false;
  }
  bool EndSessions() override {
    m_calls->push_back("EndSessions");
    return true;
  }
  void SetUpMultiplayerLevel(Level* level) override {
    m_calls->push_back("SetUpMultiplayerLevel");
    setUpLevel = level;
  }
  Level* multiplayerLevel = nullptr;
  Level* setUpLevel = nullptr;

 private:
  // Points to the test's own vector, which lets the test read and clear the log between calls.
  std::vector<std::string>* m_calls;
};

class LevelServiceTest : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    // The raw pointer is taken before the move, because the manager owns the service afterwards.
    auto service = std::make_unique<LevelService>();
    levels = service.get();
    manager.AddService(std::move(service));
    for (int32_t type : {MessageType::CurrentLevelChanged, MessageType::LevelRemoved})
      postal->AddHandler(type, this, &LevelServiceTest::Record);
  }
  // Handlers are registered with a plain object pointer, so this static function casts it back to
  // reach the test's fields.
  static bool Record(void* self, Message* m) {
    auto* test = static_cast<LevelServiceTest*>(self);
    test->seen.push_back(m->GetType());
    if (m->GetType() == MessageType::LevelRemoved) {
      // The message owns the level and deletes it later, so the stored pointer is good only for
      // comparing addresses. The scene count is taken here, while the level still exists.
      test->removed = static_cast<LevelRemovedMsg*>(m)->GetValue().get();
      test->scenesAtRemoval = test->sceneService->GetScenes().size();
    }
    return false;
  }
  // The file goes to the current working folder. A failing ASSERT leaves only this helper, not the
  // test that called it.
  void UseConfig(const char* text) {
    TestSupport::WriteFile("Config.ini", text);
    ASSERT_TRUE(manager.GetConfig().LoadINI("Config.ini"));
  }

  LevelService* levels = nullptr;
  std::vector<int32_t> seen;
  Level* removed = nullptr;
  size_t scenesAtRemoval = 0;
};

TEST_F(LevelServiceTest, GuidTextIsLowerCaseWithoutBraces) {
  // The first argument becomes the leading eight digits and the second the last byte: 0xABCDEF01
  // gives abcdef01 and 0xFE gives the final fe.
  Guid g = MakeGuid(0xABCDEF01, 0xFE);
  EXPECT_EQ(GuidToString(g), "abcdef01-1234-4abc-8081-8283848586fe");
}

TEST_F(LevelServiceTest, SecondLevelUnderOneGuidIsRefused) {
  StartLog();
  WriteBytes("a.lvl", LevelFile({}, SettingsValues{}));
  WriteBytes("b.lvl", LevelFile({}, SettingsValues{}));
  const Guid g = MakeGuid(7);
  Level* first = levels->CreateLevel(g, "a.lvl", true);
  ASSERT_NE(first, nullptr);
  // Refusal depends on the GUID alone: b.lvl exists and differs in path, but the key is taken.
  EXPECT_EQ(levels->CreateLevel(g, "b.lvl", false), nullptr);
  EXPECT_EQ(levels->CreateEmptyLevel(g, "c"), nullptr);
  EXPECT_EQ(levels->FindLevel(g), first);
  EXPECT_EQ(first->GetName(), "a.lvl");
  const std::string log = LogText();
  const std::string text = GuidToString(g);
  EXPECT_NE(log.find("[LevelService::CreateLevel] level[" + text + ",b.lvl] already exists"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[LevelService::CreateEmptyLevel] level[" + text + ",c] already exists"),
            std::string::npos);
  EXPECT_EQ(levels->GetLevels().size(), 1u);
}

TEST_F(LevelServiceTest, CreateLevelSetsFrozenFromTheCallerAndNeverMakesItCurrent) {
  WriteBytes("a.lvl", LevelFile({}, SettingsValues{}));
  Level* game = levels->CreateLevel(MakeGuid(1), "a.lvl", false);
  // One file may back several levels as long as their GUIDs differ.
  Level* editor = levels->CreateLevel(MakeGuid(2), "a.lvl", true);
  ASSERT_NE(game, nullptr);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(game->IsFrozen());
  EXPECT_TRUE(editor->IsFrozen());
  EXPECT_EQ(levels->GetCurrentLevel(), nullptr);
  Level* empty = levels->CreateEmptyLevel(MakeGuid(3), "empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsFrozen());
  EXPECT_EQ(LevelScenes().size(), 3u);
}

TEST_F(LevelServiceTest, FailedLoadLeavesTheMapUnchanged) {
  StartLog();
  EXPECT_EQ(levels->CreateLevel(MakeGuid(1), "missing.lvl", false), nullptr);
  EXPECT_TRUE(levels->GetLevels().empty());
  // No scene remains, so the level built for the failed load was deleted too.
  EXPECT_TRUE(sceneService->GetScenes().empty());
  EXPECT_NE(LogText().find("[LevelService::CreateLevel] Level Creation From File[missing.lvl] Failed."),
            std::string::npos);
}

TEST_F(LevelServiceTest, UpdateVisitsLevelsInGuidTextOrder) {
  // Created high key first; the update must take the low key first.
  Level* high = levels->CreateEmptyLevel(MakeGuid(0xf0000000), "high");
  // As text, 0000000f sorts before f0000000, so low comes first although it was created second.
  Level* low = levels->CreateEmptyLevel(MakeGuid(0x0000000f), "low");
  // Empty levels start frozen, so both are released before the updates.
  high->SetFrozen(false);
  low->SetFrozen(false);
  // Every reading advances the counter by one second, so order shows in frame times.
  Platform::SetPerformanceCounterSource([this] { return counter += 1000000000; });
  levels->OnUpdate();
  levels->OnUpdate();
  EXPECT_FLOAT_EQ(low->GetFrameTime(), 2.0f);
  EXPECT_FLOAT_EQ(high->GetFrameTime(), 3.0f);
}

TEST_F(LevelServiceTest, SetCurrentLevelPostsEveryTime) {
  StartLog();
  const Guid g = MakeGuid(1);
  Level* level = levels->CreateEmptyLevel(g, "a");
  EXPECT_TRUE(levels->SetCurrentLevel(g));
  // Choosing the level that is already current is not filtered out and posts a second message. The
  // unknown GUID below returns false, posts nothing and keeps the current level.
  EXPECT_TRUE(levels->SetCurrentLevel(g));
  EXPECT_FALSE(levels->SetCurrentLevel(MakeGuid(2)));
  EXPECT_EQ(levels->GetCurrentLevel(), level);
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<int32_t>{MessageType::CurrentLevelChanged, MessageType::CurrentLevelChanged}));
  EXPECT_NE(LogText().find("[LevelService::SetCurrentLevel] level[" + GuidToString(MakeGuid(2)) +
                           "] does not exist."),
            std::string::npos);
}

TEST_F(LevelServiceTest, DestroyingTheCurrentLevelHandsItToOneMessage) {
  const Guid g = MakeGuid(1);
  Level* level = levels->CreateEmptyLevel(g, "a");
  levels->CreateEmptyLevel(MakeGuid(2), "b");
  ASSERT_TRUE(levels->SetCurrentLevel(g));
  postal->Dispatch();
  seen.clear();
  // The level leaves the map at once, but ownership passes to the LevelRemoved message, so
  // handlers can still use it during the dispatch.
  levels->DestroyLevel(g);
  EXPECT_EQ(levels->GetCurrentLevel(), nullptr);
  EXPECT_EQ(levels->FindLevel(g), nullptr);
  // Its components live until the message is gone.
  EXPECT_EQ(sceneService->GetScenes().size(), 2u);
  postal->Dispatch();
  EXPECT_EQ(seen, std::vector<int32_t>{MessageType::LevelRemoved});
  EXPECT_EQ(removed, level);
  EXPECT_EQ(scenesAtRemoval, 2u);
  // The count falls from 2 to 1 only after the dispatch, when the message has released the level.
  EXPECT_EQ(sceneService->GetScenes().size(), 1u);
}

TEST_F(LevelServiceTest, DestroyingALevelThatIsNotCurrentDeletesItAtOnce) {
  const Guid g = MakeGuid(1);
  levels->CreateEmptyLevel(g, "a");
  levels->CreateEmptyLevel(MakeGuid(2), "b");
  ASSERT_TRUE(levels->SetCurrentLevel(MakeGuid(2)));
  postal->Dispatch();
  seen.clear();
  // A level that is not current needs no message, so its scene is gone before any dispatch. The
  // unknown GUID after it is ignored.
  levels->DestroyLevel(g);
  levels->DestroyLevel(MakeGuid(9));
  EXPECT_EQ(sceneService->GetScenes().size(), 1u);
  EXPECT_NE(levels->GetCurrentLevel(), nullptr);
  postal->Dispatch();
  EXPECT_TRUE(seen.empty());
}

TEST_F(LevelServiceTest, CloneIsReadyUnderANewGuidAndNotCurrent) {
  Level* source = levels->CreateEmptyLevel(MakeGuid(1), "a");
  Level* copy = levels->CreateClonnedLevel(*source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetGuid(), source->GetGuid());
  EXPECT_EQ(levels->FindLevel(copy->GetGuid()), copy);
  EXPECT_EQ(copy->GetName(), "a");
  // The source is frozen, being an empty level, but the copy does not inherit that state.
  EXPECT_FALSE(copy->IsFrozen());
  EXPECT_EQ(levels->GetCurrentLevel(), nullptr);
}

TEST_F(LevelServiceTest, RemoveDestroysEveryLevel) {
  levels->CreateEmptyLevel(MakeGuid(1), "a");
  levels->CreateEmptyLevel(MakeGuid(2), "b");
  ASSERT_EQ(sceneService->GetScenes().size(), 2u);
  // No level is current here, so both are deleted directly and no dispatch is needed to empty the
  // scene list.
  levels->OnRemove();
  EXPECT_TRUE(levels->GetLevels().empty());
  EXPECT_TRUE(sceneService->GetScenes().empty());
}

// The game's working folder is Exe/, beside Data/.
class MultiplayerTest : public LevelServiceTest {
 protected:
  void SetUp() override {
    LevelServiceTest::SetUp();
    // Both folders are made before the working folder changes, since these paths are relative.
    // From Exe, ../Data/Level then leads back to the folder created here.
    std::filesystem::create_directories("Data/Level");
    std::filesystem::create_directories("Exe");
    std::filesystem::current_path("Exe");
    auto service = std::make_unique<FakeNetwork>(&calls);
    network = service.get();
    manager.AddService(std::move(service));
  }
  std::vector<std::string> calls;
  FakeNetwork* network = nullptr;
};

// One row: the config text, the path given to CreateLevel and the network calls expected, in
// order.
struct MultiplayerCase {
  const char* editor;
  const char* path;
  std::vector<std::string> calls;
};

TEST_F(MultiplayerTest, OnlyTheExactPathRunsTheHook) {
  const std::vector<uint8_t> file = LevelFile({}, SettingsValues{});
  // Both spellings exist on disk, so each load succeeds and only the path comparison decides
  // whether the hook runs.
  WriteBytes("../Data/Level/Multi.lvl", file);
  WriteBytes("../Data/Level/multi.lvl", file);
  const std::vector<MultiplayerCase> cases = {
      {"Editor 1\n", "../Data/Level/Multi.lvl", {"SetMultiplayerLevel", "BeginSessions", "SetUpMultiplayerLevel"}},
      {"Editor 0\n", "../Data/Level/Multi.lvl", {"SetUpMultiplayerLevel"}},
      {"Editor 1\n", "../Data/Level/multi.lvl", {}},
      {"Editor 1\n", "..\\Data\\Level\\Multi.lvl", {}},
  };
  // Levels from earlier rows stay in the map, so each row needs a fresh GUID or CreateLevel would
  // refuse it.
  uint32_t n = 1;
  for (const MultiplayerCase& c : cases) {
    UseConfig(c.editor);
    calls.clear();
    // Cleared so that the pointer compared below can only come from this row.
    network->setUpLevel = nullptr;
    Level* level = levels->CreateLevel(MakeGuid(n++), c.path, false);
    ASSERT_NE(level, nullptr) << c.path;
    EXPECT_EQ(calls, c.calls) << c.editor << c.path;
    if (!c.calls.empty()) {
      EXPECT_EQ(network->setUpLevel, level);
    }
  }
}

TEST_F(MultiplayerTest, CloneStartsNoSessionButDestroyingItEndsThem) {
  UseConfig("Editor 1\n");
  WriteBytes("../Data/Level/Multi.lvl", LevelFile({}, SettingsValues{}));
  Level* level = levels->CreateLevel(MakeGuid(1), "../Data/Level/Multi.lvl", true);
  ASSERT_NE(level, nullptr);
  calls.clear();
  Level* copy = levels->CreateClonnedLevel(*level);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(calls.empty());
  // The copy keeps the source's path, so destroying it ends the sessions although creating it
  // began none.
  levels->DestroyLevel(copy->GetGuid());
  EXPECT_EQ(calls, std::vector<std::string>{"EndSessions"});
  // The source was loaded under Editor 1, yet destroying it under Editor 0 makes no call: the
  // setting counts at the time of destruction.
  UseConfig("Editor 0\n");
  calls.clear();
  levels->DestroyLevel(MakeGuid(1));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace WorldTest
