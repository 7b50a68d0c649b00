#include <wx/frame.h>

#include <cstdlib>

#include "engine/world/Level.h"
#include "game/LevelHandles.h"
#include "game/PlayGameLink.h"
#include "game/UISceneService.h"
#include "tests/game/PlayTestSupport.h"
#include "tests/platform/audio/WavBytes.h"

using namespace PlayTest;

namespace {

// Records every hook call in globals the test reads back.
const char* const kRecorderScript = R"(
inits = 0
downs = ""
ups = ""
pauses = 0
function OnLevelInit(total, frame, level) inits = inits + 1 end
function OnLevelUpdate(total, frame, level) end
function OnLevelNotify(text, level) notice = text end
function OnInputDeviceDown(device, key, position, level)
  downs = downs .. device .. ":" .. key .. ":" .. position[1] .. "," .. position[2] ..
          (level and "" or ":nolevel") .. " "
end
function OnInputDeviceUp(device, key, position, level) ups = ups .. device .. ":" .. key .. " " end
function PauseUI_InGame(level) pauses = pauses + 1 end
)";

class PlayFrameTest : public PlayFixture {
 protected:
  void OpenRecorder() {
    WriteScript("Recorder", kRecorderScript);
    Open(WriteLevel("Recorder", "Recorder"));
    ASSERT_NE(frame->GetLevel(), nullptr);
  }
};

TEST_F(PlayFrameTest, TheWindowTakesItsTitleSizeAndNameFromTheKeys) {
  OpenRecorder();
  EXPECT_EQ(frame->GetTitle(), "PlayTest");
  EXPECT_EQ(frame->GetClientSize(), wxSize(160, 120));
  EXPECT_EQ(GetService<RenderingCanvasService>()->FindCanvas("PlayRenderingCanvas"), frame);
  EXPECT_EQ(ScriptGlobal("inits"), "1");
  EXPECT_FALSE(frame->GetLevel()->IsFrozen());
}

TEST_F(PlayFrameTest, KeysReachTheLevelScriptAndThePostOffice) {
  OpenRecorder();
  Deliver();
  Key('A');
  Key('A', false);
  Key(WXK_SPACE);
  Key(WXK_F7);  // not an engine key
  EXPECT_EQ(ScriptGlobal("downs"), "1:24:0,0 1:3:0,0 1:0:0,0 ");
  EXPECT_EQ(ScriptGlobal("ups"), "1:24 ");
  Deliver();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].type, MessageType::InputDeviceDown);
  EXPECT_EQ(posted[0].device, InputDevice::Key);
  EXPECT_EQ(posted[0].code, 24);
  EXPECT_EQ(posted[1].type, MessageType::InputDeviceUp);
  EXPECT_EQ(posted[1].code, 24);
  EXPECT_EQ(posted[3].code, 0);
}

TEST_F(PlayFrameTest, AFrozenLevelStillPostsKeysButCallsNoHook) {
  OpenRecorder();
  Deliver();
  frame->GetLevel()->SetFrozen(true);
  Key('B');
  Key('B', false);
  EXPECT_EQ(ScriptGlobal("downs"), "");
  EXPECT_EQ(ScriptGlobal("ups"), "");
  Deliver();
  EXPECT_EQ(posted.size(), 2u);
}

TEST_F(PlayFrameTest, FunctionKeysToggleTheirViewOptions) {
  OpenRecorder();
  PlayViewport* view = frame->GetPlayViewport();
  ASSERT_NE(view, nullptr);
  const struct {
    int key;
    Viewport::Option option;
  } cases[] = {{WXK_F1, Viewport::Collision},
               {WXK_F3, Viewport::NavigationMesh},
               {WXK_F4, Viewport::Wireframe},
               {WXK_F5, Viewport::HidingSpots}};
  for (const auto& c : cases) {
    const uint32_t before = view->options;
    Key(c.key);
    EXPECT_EQ(view->options, before ^ (1u << c.option)) << c.key;
    Key(c.key);
    EXPECT_EQ(view->options, before) << c.key;
  }
  const bool helpers = view->GetSceneView().ShowHelpers;
  Key(WXK_F2);
  EXPECT_NE(view->GetSceneView().ShowHelpers, helpers);
  // Function keys reach the script and the post office as key 0.
  EXPECT_EQ(ScriptGlobal("downs").substr(0, 8), "1:0:0,0 ");

  Deliver();
  // The render service takes the device request (18) for itself.
  RenderService* render = GetService<RenderService>();
  ASSERT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    return !render->IsRecreateRequested();
  }));
  Key(WXK_F6);
  Deliver();
  EXPECT_TRUE(render->IsRecreateRequested());
  EXPECT_TRUE(view->fullScreen);
  EXPECT_TRUE(PumpUntil([&] { return frame->IsFullScreen(); }));
  Key(WXK_F6);
  EXPECT_FALSE(view->fullScreen);
}

// A failing hook reports once (its report also lists the errors kept before it) and
// is switched off; a level switch switches the hooks on again.
TEST_F(PlayFrameTest, ALoadLevelRequestSwitchesLevelsAndTurnsTheHooksOnAgain) {
  WriteScript("OnlyInit", "inits = (inits or 0) + 1 function OnLevelInit() end");
  Open(WriteLevel("First", "OnlyInit"));
  Level* first = frame->GetLevel();
  ASSERT_NE(first, nullptr);
  const Guid firstGuid = first->GetGuid();
  EXPECT_TRUE(PumpUntil([&] { return Count("Function:OnLevelUpdate") > 0; }));
  const size_t updateReports = Count("Function:OnLevelUpdate");
  Key('C');
  const size_t keyReports = Count("Function:OnInputDeviceDown");
  EXPECT_GT(keyReports, 0u);
  Paint();
  Key('C');
  EXPECT_EQ(Count("Function:OnLevelUpdate"), updateReports);
  EXPECT_EQ(Count("Function:OnInputDeviceDown"), keyReports);

  const std::string second = WriteLevel("Second", "OnlyInit");
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, second));
  Deliver();
  ASSERT_NE(frame->GetLevel(), nullptr);
  EXPECT_FALSE(frame->GetLevel()->GetGuid() == firstGuid);
  EXPECT_EQ(GetService<LevelService>()->FindLevel(firstGuid), nullptr);
  EXPECT_EQ(frame->GetPlayViewport()->level, frame->GetLevel());
  // A fresh state ran the script again.
  EXPECT_EQ(ScriptGlobal("inits"), "1");
  EXPECT_TRUE(PumpUntil([&] {
    frame->GetCanvas()->Refresh(false);
    return Count("Function:OnLevelUpdate") > updateReports;
  }));
  Key('C');
  EXPECT_GT(Count("Function:OnInputDeviceDown"), keyReports);
}

TEST_F(PlayFrameTest, ANoticeReachesTheScriptAndAnUnknownCameraEntityIsReported) {
  OpenRecorder();
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, "door open"));
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::SetPlayViewportCameraEntity, "Nobody"));
  Deliver();
  EXPECT_EQ(ScriptGlobal("notice"), "door open");
  EXPECT_EQ(Count("[PlayRenderingCanvas::OnSetPlayViewportCameraEntity] Entity [Nobody] Not Found"), 1u);
  EXPECT_FALSE(frame->GetPlayViewport()->GetSceneView().GetCamera());
}

// The configuration names the main menu, and the failure page is there.
class PlayFrameFailureTest : public PlayFrameTest {
 protected:
  void SetUp() override {
    config += " MainMenu ../Data/UI/MainMenu.html";
    PlayFrameTest::SetUp();
    TestSupport::WriteFile(data / "UI" / "LevelFailed.html", "<html><body>failed</body></html>");
    TestSupport::WriteFile(data / "UI" / "MainMenu.html", "<html><body>menu</body></html>");
  }
};

// A level that cannot be loaded leaves an empty window on the failure page, which
// takes the keys, and the window still closes cleanly.
TEST_F(PlayFrameFailureTest, WithoutALevelTheWindowShowsTheFailurePageAndClosesCleanly) {
  frame = Open("../Data/Level/Missing.lvl");
  EXPECT_EQ(frame->GetLevel(), nullptr);
  EXPECT_EQ(Count("[Assert] pLevel [PlayFrame,62]"), 1u);
  EXPECT_EQ(Count("[PlayFrame] level [../Data/Level/Missing.lvl] cannot be loaded: showing ../Data/UI/LevelFailed.html"),
            1u);
  Paint();
  Key('A');
  Activate(false);
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::SetPlayViewportCameraEntity, "MainChar"));
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, "../Data/Level/AlsoMissing.lvl"));
  Deliver();
  EXPECT_EQ(Count("[Assert] m_pLevel [PlayFrame,244]"), 1u);
  EXPECT_EQ(Count("[PlayFrame] level [../Data/Level/AlsoMissing.lvl] cannot be loaded"), 1u);
  Deliver();
  if (std::getenv("DISPLAY")) {
    EXPECT_NE(GetService<UISceneService>()->GetWebView(), nullptr);
  }
  frame->Destroy();
  frame = nullptr;
  wxTheApp->Yield(true);
  EXPECT_EQ(GetService<RenderingCanvasService>()->FindCanvas("PlayRenderingCanvas"), nullptr);
}

// Nothing to show the failure on: no window, and the reasons on standard error.
TEST_F(PlayFrameTest, WithoutTheFailurePageThereIsNoWindowAndStandardErrorSaysWhy) {
  testing::internal::CaptureStderr();
  PlayFrame* none = PlayFrame::CreateStandalone("../Data/Level/Missing.lvl");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(said.find("Skarn: the level [../Data/Level/Missing.lvl] cannot be loaded: "), std::string::npos) << said;
  EXPECT_NE(said.find("Skarn: the page [../Data/UI/LevelFailed.html] cannot be opened: no such file\n"),
            std::string::npos)
      << said;
}

// No level named at all (a bare configuration): the window stays empty.
TEST_F(PlayFrameTest, WithNoLevelNamedTheWindowStaysEmpty) {
  frame = Open("");
  EXPECT_EQ(frame->GetLevel(), nullptr);
  EXPECT_EQ(Count("[Assert] pLevel [PlayFrame,62]"), 1u);
  EXPECT_EQ(Count("cannot be loaded"), 0u);
}

TEST_F(PlayFrameTest, ClosingTheWindowDestroysItsLevelAndLeavesTheCanvasList) {
  OpenRecorder();
  const Guid guid = frame->GetLevel()->GetGuid();
  frame->Destroy();
  frame = nullptr;
  wxTheApp->Yield(true);
  EXPECT_EQ(GetService<LevelService>()->FindLevel(guid), nullptr);
  EXPECT_TRUE(GetService<RenderingCanvasService>()->GetCanvases().empty());
  // Its subscriptions went with it: a request now finds no window.
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, "../Data/Level/Recorder.lvl"));
  Deliver();
  EXPECT_TRUE(GetService<LevelService>()->GetLevels().empty());
}

class PlayFrameSoundTest : public PlayFrameTest {
 protected:
  void SetUp() override {
    withSound = true;
    std::filesystem::create_directories(TestSupport::WorkDir() / "Data" / "media");
    TestSupport::WriteFile(TestSupport::WorkDir() / "Data" / "media" / "run.wav", TestAudio::WavBytes(22050));
    PlayFrameTest::SetUp();
  }
  bool RunPaused() {
    SoundService* sound = GetService<SoundService>();
    for (const auto& named : sound->GetSounds())
      if (named->GetName() == "Run") {
        bool paused = false;
        named->GetLastChannel()->getPaused(&paused);
        return paused;
      }
    ADD_FAILURE() << "no Run sound";
    return false;
  }
};

TEST_F(PlayFrameSoundTest, LosingTheFocusPausesTheSoundsAndTheMenuMusicUntilItReturns) {
  OpenRecorder();
  SoundService* sound = GetService<SoundService>();
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->PlaySound("Run"));
  Deliver();
  Activate(false);
  EXPECT_TRUE(RunPaused());
  Deliver();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, MessageType::PauseResumeMenuMusic);
  EXPECT_TRUE(posted[0].flag);
  // Not in full screen: no pause page, no minimising.
  EXPECT_EQ(ScriptGlobal("pauses"), "0");
  Activate(true);
  EXPECT_FALSE(RunPaused());
  Deliver();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FALSE(posted[0].flag);
}

TEST_F(PlayFrameTest, InFullScreenLosingTheFocusCallsThePauseHookWhichStaysOffOnceMissing) {
  WriteScript("NoPause", "function OnLevelInit() end");
  Open(WriteLevel("NoPause", "NoPause"));
  frame->GetPlayViewport()->fullScreen = true;
  RenderService* render = GetService<RenderService>();
  ASSERT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    return !render->IsRecreateRequested();
  }));
  Activate(false);
  const size_t reports = Count("Function:PauseUI_InGame");
  EXPECT_GT(reports, 0u);
  Activate(true);
  Deliver();
  // Regaining the focus in full screen asks for the device in its mode again.
  EXPECT_TRUE(render->IsRecreateRequested());
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, WriteLevel("Again", "NoPause")));
  Deliver();
  Activate(false);
  EXPECT_EQ(Count("Function:PauseUI_InGame"), reports);
}

}  // namespace

namespace {

TEST_F(PlayFrameTest, TheEditorsPlayWindowPlaysACloneTitledPlay) {
  WriteScript("Recorder", kRecorderScript);
  LevelService* levels = GetService<LevelService>();
  Level* edited = levels->CreateLevel(NewGuid(), WriteLevel("Edited", "Recorder"), true);
  ASSERT_NE(edited, nullptr);
  frame = PlayFrame::Create(edited, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetTitle(), "Play");
  ASSERT_NE(frame->GetLevel(), nullptr);
  EXPECT_NE(frame->GetLevel(), edited);
  EXPECT_FALSE(frame->GetLevel()->IsFrozen());
  EXPECT_TRUE(edited->IsFrozen());
  EXPECT_EQ(ScriptGlobal("inits"), "1");
  EXPECT_EQ(PlayFrame::Create(nullptr, nullptr), nullptr);
  EXPECT_EQ(Count("[PlayFrame::Create] Level Clonning Failed"), 1u);
}

// What the HTML pages reach through the program's link.
TEST_F(PlayFrameTest, TheGameLinkFindsTheWindowAndNamesOnlyHeldLevels) {
  PlayGameLink link;
  EXPECT_EQ(link.FindPlayViewport(), UIGameLink::Lookup::NoCanvas);
  OpenRecorder();
  EXPECT_EQ(link.FindPlayViewport(), UIGameLink::Lookup::Found);
  link.SetOption(Viewport::SSAO, false);
  EXPECT_FALSE(frame->GetPlayViewport()->IsOptionOn(Viewport::SSAO));
  EXPECT_TRUE(link.IsOptionOn(Viewport::Shadow));

  Level* level = frame->GetLevel();
  const int32_t handle = LevelHandleOf(level);
  std::string path;
  ASSERT_TRUE(link.FindLevelFilePath(handle, &path));
  EXPECT_EQ(path, "../Data/Level/Recorder.lvl");
  level->SetPaused(true);
  EXPECT_TRUE(link.ResumeLevel(handle));
  EXPECT_FALSE(level->IsPaused());
  EXPECT_FALSE(link.FindLevelFilePath(handle + 1, &path));

  // The page's restart reloads the same file as a new level; the old handle is stale.
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, path));
  Deliver();
  EXPECT_FALSE(link.FindLevelFilePath(handle, &path));
  EXPECT_FALSE(link.ResumeLevel(handle));
}

}  // namespace
