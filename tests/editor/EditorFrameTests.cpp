// The main frame: start-up level and title, its layout, and the level file commands.

#include <fstream>

#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>

#include "editor/assets/AssetManagerWindow.h"
#include "editor/assets/FileChoice.h"
#include "editor/views/Gizmo.h"
#include "engine/core/FileUtil.h"
#include "editor/views/StatisticsViewer.h"
#include "engine/world/SettingsComponents.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "game/PlayFrame.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

namespace fs = std::filesystem;

// Adds only a suite name to EditorFixture. SetUp has the services running but no window, so a test
// calls OpenFrame before it uses frame or sends a Command.
class EditorFrameTest : public EditorFixture {};

// The cast gives null for a component of another type, and callers use the result unchecked, so
// the level must exist and have this component. The tests write scriptName as a marker to tell an
// edited, saved or fresh level apart.
LevelSetting* SettingOf(Level* level) {
  return dynamic_cast<LevelSetting*>(level->GetComponent(LevelComponent::Type::LevelSetting));
}

TEST_F(EditorFrameTest, StartsOnOneUnnamedLevelAndTheTitleFollowsIt) {
  // Asked before OpenFrame, so this level comes from the services started in SetUp and not from
  // the frame.
  ASSERT_EQ(levels->GetLevels().size(), 1u);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->GetName(), "Unnamed Level");
  OpenFrame();
  // OpenFrame reads this title right after Create, since its later passes already replace it.
  EXPECT_EQ(titleAtCreation, "Tamrin Editor");
  // The message 16 of the service's start is delivered in the first pass.
  EXPECT_EQ(frame->GetTitle(), "Unnamed Level");
  Command(EditorFrame::kNewLevel);
  // The command makes the level at once, but the title follows a posted message and changes only
  // in a pass. The names "Unnamed Level" and "Unnamed" differ, so the check cannot be met by the
  // old title.
  Pass();
  EXPECT_EQ(frame->GetTitle(), "Unnamed");
  EXPECT_EQ(levels->GetLevels().size(), 1u);
  // The views left the old level with message 17 and took the new one with 16.
  for (int i = 0; i < 4; ++i) {
    // Canvas, viewport and scene view each hold a pointer of their own, and the old level is gone
    // by now. One that was not updated would point at a destroyed level or scene.
    EXPECT_EQ(Canvas(i)->GetLevel(), Current());
    EXPECT_EQ(ViewportOf(i)->level, Current());
    EXPECT_EQ(ViewportOf(i)->GetSceneView().scene, Scene());
  }
}

TEST_F(EditorFrameTest, TheFrameHasItsMenusToolBarsNotebookAndViews) {
  OpenFrame();
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const char* menus[] = {"&System", "&Level", "&AI", "&Lighting", "&Ocean", "&Debug"};
  ASSERT_EQ(bar->GetMenuCount(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bar->GetMenuLabel(i), menus[i]);
  // GetItemLabelText strips the mnemonic's ampersand, while GetMenuLabel above keeps it.
  EXPECT_EQ(bar->FindItem(EditorFrame::kUpdateHidingSpots)->GetItemLabelText(), "Update Hiding Spots");
  // Five tool bars, then the notebook on the right and the views in the centre.
  wxAuiPaneInfoArray& panes = frame->GetAuiManager().GetAllPanes();
  // The checks below go by index: 0 to 4 are the tool bars, 5 the notebook, 6 the views. A pane
  // added in between shifts them all.
  ASSERT_EQ(panes.GetCount(), 7u);
  int bars = 0;
  // Each cast that succeeds adds one, so a pane of another kind leaves the sum below 5.
  for (size_t i = 0; i < 5; ++i) bars += dynamic_cast<wxAuiToolBar*>(panes[i].window) != nullptr;
  EXPECT_EQ(bars, 5);
  EXPECT_EQ(panes[5].window, frame->GetNotebook());
  // The three pages in order; the first is the one shown.
  wxAuiNotebook* notebook = frame->GetNotebook();
  ASSERT_EQ(notebook->GetPageCount(), 3u);
  EXPECT_EQ(notebook->GetPageText(0), "Asset Manager");
  EXPECT_EQ(notebook->GetPageText(1), "Entity Property");
  EXPECT_EQ(notebook->GetPageText(2), "Entity List");
  EXPECT_EQ(notebook->GetSelection(), 0);
  EXPECT_EQ(notebook->GetPage(0), static_cast<wxWindow*>(frame->GetAssetManagerWindow()));
  EXPECT_EQ(panes[5].dock_direction, wxAUI_DOCK_RIGHT);
  EXPECT_EQ(panes[6].window, frame->GetRenderingWindow());
  auto* modes = dynamic_cast<wxAuiToolBar*>(panes[1].window);
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(modes->GetToolCount(), 6);
  EXPECT_EQ(modes->GetToolShortHelp(EditorFrame::kOrbitMode), "Orbit around selected entity");
  // Every icon was found: no error line.
  EXPECT_EQ(RenderTest::LogText().find("Icon ["), std::string::npos) << RenderTest::LogText();
}

TEST_F(EditorFrameTest, SaveAsThenLoadRoundTripsTheLevelAndTheGameCanLoadIt) {
  OpenFrame();
  // "Castle" marks the first save and "Keep" the second. Reading "Keep" back shows that the second
  // save, made without a dialog, reached the file.
  SettingOf(Current())->scriptName = "Castle";
  AnswerFileDialogs({"../Data/Level/Castle.lvl"});
  Command(EditorFrame::kSaveLevel);  // never saved: asks where
  ASSERT_TRUE(fs::exists("../Data/Level/Castle.lvl"));
  // The hook answers with an absolute path, so a relative one here shows that the command
  // converted it before storing it.
  EXPECT_EQ(Current()->GetPath(), "../Data/Level/Castle.lvl");
  // Save Level now writes there without asking.
  SetFileChoiceHook([](wxWindow*, const FileRequest&, std::vector<wxString>&) {
    // This hook replaces the one AnswerFileDialogs set. Being called at all is the failure, and
    // returning false then cancels the choice.
    ADD_FAILURE() << "asked for a file";
    return false;
  });
  SettingOf(Current())->scriptName = "Keep";
  Command(EditorFrame::kSaveLevel);
  Command(EditorFrame::kNewLevel);
  Pass();
  // The new level starts without a script name, so "Keep" further down can only come from the
  // file.
  EXPECT_EQ(SettingOf(Current())->scriptName, "");

  AnswerFileDialogs({"../Data/Level/Castle.lvl"});
  Command(EditorFrame::kLoadLevel);
  Pass();
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(SettingOf(Current())->scriptName, "Keep");
  EXPECT_TRUE(Current()->IsFrozen());
  EXPECT_EQ(frame->GetTitle(), "../Data/Level/Castle.lvl");
  // The game's way in: an unfrozen level made from the same file.
  Level* played = levels->CreateLevel(NewGuid(), "../Data/Level/Castle.lvl", false);
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(SettingOf(played)->scriptName, "Keep");
}

// The game's own levels open in the editor, with their packages and entities, and the
// views show them.
TEST_F(EditorFrameTest, TheShippedLevelsLoadIntoTheViews) {
  // SetUp brings only shaders and tool icons and leaves Level and Package empty. What the shipped
  // levels refer to must be in place before a load looks for it.
  fs::copy(TestSupport::SourceDir() / "Data/Level", "../Data/Level", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(TestSupport::SourceDir() / "Data/Package", "../Data/Package", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(TestSupport::SourceDir() / "Data/Texture", "../Data/Texture", fs::copy_options::recursive);
  fs::copy(TestSupport::SourceDir() / "Data/Script", "../Data/Script", fs::copy_options::recursive);
  OpenFrame();
  for (const char* name : {"../Data/Level/Default.lvl", "../Data/Level/Stage1.lvl"}) {
    // Read before the load, so that the draws of the previous level cannot end the wait below.
    const uint32_t drawn = ViewportOf(RenderingWindow::kBottomRight)->drawCount;
    AnswerFileDialogs({name});
    Command(EditorFrame::kLoadLevel);
    Pass();
    ASSERT_NE(Current(), nullptr) << name;
    EXPECT_EQ(Current()->GetName(), name);
    EXPECT_EQ(frame->GetTitle(), name);
    EXPECT_GT(Entities()->GetEntityCount(), 0u) << name;
    EXPECT_TRUE(PumpUntil([&] {
      Pass();
      return ViewportOf(RenderingWindow::kBottomRight)->drawCount > drawn;
    })) << name;
    EXPECT_EQ(ViewportOf(RenderingWindow::kBottomRight)->level, Current());
  }
  // The log runs from SetUp on, so an error line from either level, or from opening the frame,
  // fails here.
  EXPECT_EQ(RenderTest::LogText().find("[ERROR]"), std::string::npos) << RenderTest::LogText();
}

// One file the load must refuse. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores; the reason must turn up both in the message box and in the log.
struct BadFile {
  const char* name;
  std::vector<uint8_t> bytes;  // empty: no file at all
  const char* reason;
};

class LoadCheck : public EditorFrameTest, public testing::WithParamInterface<BadFile> {};

// A file that cannot replace the level leaves the editor as it was, and says why.
TEST_P(LoadCheck, AFileThatFailsTheCheckKeepsTheCurrentLevel) {
  OpenFrame();
  // The Guid identifies the level even if a replacement were allocated at the old one's address,
  // which a pointer comparison would miss.
  const Guid before = Current()->GetGuid();
  SettingOf(Current())->scriptName = "Edited";
  const BadFile& bad = GetParam();
  if (!bad.bytes.empty()) {
    std::ofstream out("../Data/Level/Bad.lvl", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bad.bytes.data()), std::streamsize(bad.bytes.size()));
  }
  // Made after OpenFrame, whose passes have already delivered the messages of the start. Anything
  // seen from here on comes from the load.
  PostSpy spy({MessageType::LevelRemoved, MessageType::CurrentLevelChanged});
  std::string shown;
  // Both answers are set up before the command, because Command returns only after its handler,
  // and with it the message box, has finished.
  AnswerMessageBox(&shown);
  AnswerFileDialogs({"../Data/Level/Bad.lvl"});
  Command(EditorFrame::kLoadLevel);
  Pass();
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->GetGuid(), before);
  // The unsaved edit survives only if the file is checked before the current level is touched.
  EXPECT_EQ(SettingOf(Current())->scriptName, "Edited");
  EXPECT_EQ(spy.Seen().size(), 0u);
  EXPECT_NE(shown.find(bad.reason), std::string::npos) << shown;
  EXPECT_NE(RenderTest::LogText().find(bad.reason), std::string::npos);
}

// Builds the start of a level file: the version, the number of packages, then their paths. The
// count is taken from the list, so a list cut short has to be put together by hand, as
// CutPackageList does. Callers append what follows.
RenderTest::Bytes Header(uint32_t version, const std::vector<std::string>& packages) {
  RenderTest::Bytes b;
  b.U32(version).U32(uint32_t(packages.size()));
  for (const std::string& p : packages) b.Str(p);
  return b;
}

// The cases fail at successive steps of the check. Missing writes no file; Short has two bytes,
// fewer than a 32-bit version needs; FutureVersion is whole but too new; MissingPackage names a
// file that is not there; CutPackageList announces two packages and holds one.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadCheck,
    testing::Values(BadFile{"Missing", {}, "cannot be opened"},
                    BadFile{"Short", {34, 0}, "too short"},
                    BadFile{"FutureVersion", Header(99, {}).U32(11).out, "level version 99"},
                    BadFile{"MissingPackage", Header(34, {"../Data/Package/Gone.apg"}).U32(11).out,
                            "../Data/Package/Gone.apg"},
                    BadFile{"CutPackageList", RenderTest::Bytes().U32(34).U32(2).Str("x").out, "cut short"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(EditorFrameTest, AFailedPackageSaveTellsTheUserAndWritesNoLevel) {
  OpenFrame();
  // The package's folder does not exist, so its file cannot be written.
  package->path = "../Data/NoSuchFolder/Models.apg";
  SettingOf(Current())->scriptName = "Edited";
  std::string shown;
  AnswerMessageBox(&shown);
  AnswerFileDialogs({"../Data/Level/Castle.lvl"});
  // A level file names its packages by path, as the MissingPackage case shows. If one of them
  // could not be written, no level file may appear beside it.
  Command(EditorFrame::kSaveLevelAs);
  EXPECT_FALSE(fs::exists("../Data/Level/Castle.lvl"));
  EXPECT_NE(shown.find("asset package was saved"), std::string::npos) << shown;
  EXPECT_NE(RenderTest::LogText().find("[AssetManagerWindow::SaveAllPackages] SavePackage[Models]"),
            std::string::npos);
  // The edits stay, and the level keeps no path it was never written to.
  EXPECT_EQ(SettingOf(Current())->scriptName, "Edited");
  // With the path still empty, a later plain Save asks for a place again instead of writing to the
  // one that failed.
  EXPECT_EQ(Current()->GetPath(), "");
}

TEST_F(EditorFrameTest, AiCommandsWorkOnTheCurrentLevelAndNeedOne) {
  OpenFrame();
  auto* mesh = dynamic_cast<NavigationMesh*>(Current()->GetComponent(LevelComponent::Type::NavigationMesh));
  ASSERT_NE(mesh, nullptr);
  Command(EditorFrame::kCreateNavMesh);
  Command(EditorFrame::kDeleteNavMesh);
  EXPECT_TRUE(mesh->GetCells().empty());
  // Delivers whatever the two mesh commands posted, so that the spy below counts only the hiding
  // spots command.
  Pass();
  PostSpy spy({MessageType::SceneUpdateNotify});
  Command(EditorFrame::kUpdateHidingSpots);
  Pass();
  EXPECT_EQ(spy.Count(MessageType::SceneUpdateNotify), 1);
  // Without a current level the views draw no scene and the commands only report it.
  levels->DestroyLevel(Current()->GetGuid());
  Pass();
  for (int i = 0; i < 4; ++i) {
    // The views must have dropped the level before they paint again. The draw count then has to
    // grow with no level set, which shows that painting itself does not need one.
    EXPECT_EQ(Canvas(i)->GetLevel(), nullptr);
    const uint32_t drawn = ViewportOf(i)->drawCount;
    Canvas(i)->Refresh(false);
    EXPECT_TRUE(PumpUntil([&] { return ViewportOf(i)->drawCount > drawn; })) << "view " << i;
  }
  // Drops what the destroyed level and the earlier command left in the spy, so the zero below
  // speaks for these four commands alone.
  spy.Clear();
  for (int id : {EditorFrame::kUpdateHidingSpots, EditorFrame::kUpdateNavMesh, EditorFrame::kLevelSetting,
                 EditorFrame::kConfigLighting})
    Command(id);
  Pass();
  EXPECT_EQ(spy.Seen().size(), 0u);
  EXPECT_NE(RenderTest::LogText().find("[Assert] pLevel [EditorFrame,"), std::string::npos);
}

TEST_F(EditorFrameTest, ToolModesReachEveryViewAndTheActiveViewMaximisesAndComesBack) {
  OpenFrame();
  RenderingWindow* window = frame->GetRenderingWindow();
  Command(EditorFrame::kRotateMode);
  EXPECT_EQ(frame->GetToolMode(), 3);
  // Each canvas has its own gizmo object, so the mode has to reach all four; in select mode they
  // have none.
  for (int i = 0; i < 4; ++i) EXPECT_NE(dynamic_cast<RotateGizmo*>(Canvas(i)->GetGizmo()), nullptr) << i;
  Command(EditorFrame::kSelectMode);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Canvas(i)->GetGizmo(), nullptr) << i;

  MainEditorRenderingCanvas* active = window->GetActiveCanvas();
  ASSERT_EQ(active, Canvas(RenderingWindow::kBottomRight));
  // Kept to check that the second command puts the canvas back under this very parent.
  wxWindow* hold = active->GetParent();
  Command(EditorFrame::kExpandView);
  // The new layout arrives through pending window events, so the sizes are compared only after
  // they are handled.
  wxTheApp->Yield(true);
  EXPECT_EQ(active->GetParent(), window->GetSpareHoldWindow());
  EXPECT_FALSE(window->GetVerticalSplitter()->IsShown());
  EXPECT_EQ(active->GetSize(), window->GetSpareHoldWindow()->GetClientSize());
  // The reparented canvas has a new X window; it still draws, over the whole window.
  EXPECT_TRUE(PumpUntil([&] {
    // Each round takes a fresh picture, since WindowPixels holds a single snapshot. The width must
    // be that of the whole window, so a frame of the old quarter size does not pass, and neither
    // does a window filled with plain grey 100.
    Pass();
    ViewportOf(RenderingWindow::kBottomRight)->active = true;
    active->Refresh(false);
    WindowPixels pixels(active->GetXWindow());
    return pixels.Ok() && pixels.Width() == window->GetClientSize().x && pixels.CountUnlike(Rgb{100, 100, 100}) > 1000;
  }));
  // The same command toggles: with a view already expanded it restores the four.
  Command(EditorFrame::kExpandView);
  wxTheApp->Yield(true);
  EXPECT_EQ(active->GetParent(), hold);
  EXPECT_EQ(active->GetSize(), hold->GetClientSize());
  EXPECT_TRUE(window->GetVerticalSplitter()->IsShown());
  for (int i = 0; i < 4; ++i) EXPECT_NE(Canvas(i), nullptr);
}

TEST_F(EditorFrameTest, TheLeftAndRightSashesMoveTogetherAndKeepTheirProportion) {
  OpenFrame();
  RenderingWindow* window = frame->GetRenderingWindow();
  RenderingWindowSplitterHorizontal* left = window->GetLeftSplitter();
  RenderingWindowSplitterHorizontal* right = window->GetRightSplitter();
  EXPECT_FLOAT_EQ(left->ratio, 0.5f);
  EXPECT_EQ(window->GetVerticalSplitter()->GetSashPosition(), window->GetClientSize().x / 2);
  // What wx calls while the user drags the left sash to 300.
  left->OnSashPositionChanging(300);
  left->OnSashPositionChange(300);
  // Only the left splitter was called, so the right one's 300 can only have come through the link
  // between them.
  EXPECT_EQ(right->GetSashPosition(), 300);
  // The ratio is the sash position over the client height: 300 in a height of 600 would give 0.5.
  EXPECT_FLOAT_EQ(left->ratio, 300.0f / float(left->GetClientSize().y));
  EXPECT_FLOAT_EQ(right->ratio, left->ratio);
  // A new size keeps the proportion, truncated.
  const float ratio = left->ratio;
  // The event claims a height of 1003 while the window keeps its real size, so the sash must
  // follow the event. A ratio of 0.5 would give 501.5 and, truncated, 501.
  wxSizeEvent size(wxSize(left->GetClientSize().x, 1003));
  left->GetEventHandler()->ProcessEvent(size);
  EXPECT_EQ(left->GetSashPosition(), int(ratio * 1003.0f));
}

TEST_F(EditorFrameTest, ShaderReloadRepaintsTheLevelAndTheHeapReportIsWritten) {
  OpenFrame();
  PostSpy spy({MessageType::SceneUpdateNotify});
  Command(EditorFrame::kReloadShaders);
  Pass();
  EXPECT_EQ(spy.Count(MessageType::SceneUpdateNotify), 1);
  Command(EditorFrame::kSaveHeap);
  // SetUp makes no such folder, so the command has to create it. The check is fatal because
  // is_empty throws on a path that does not exist.
  ASSERT_TRUE(fs::is_directory("Heap"));
  EXPECT_FALSE(fs::is_empty("Heap"));
}

TEST_F(EditorFrameTest, PlayOpensAPlayWindowOnACloneAndLeavesTheEditedLevelAlone) {
  OpenFrame();
  Level* edited = Current();
  AddSphereEntity(Vec3F(1, 2, 3));
  SettingOf(edited)->scriptName = "";
  Command(EditorFrame::kPlay);
  // The command does not hand out its window, so it is looked up among the application's top-level
  // windows.
  PlayFrame* play = nullptr;
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<PlayFrame*>(window)) play = frame;
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->GetTitle(), "Play");
  EXPECT_TRUE(play->IsShown());
  Level* clone = play->GetLevel();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, edited);
  EXPECT_EQ(Current(), edited);
  for (int i = 0; i < 5; ++i) Pass();
  // Whatever the game does to its copy stays there.
  auto* cloneEntities = dynamic_cast<EntityManager*>(clone->GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_NE(cloneEntities, nullptr);
  ASSERT_EQ(cloneEntities->GetEntityCount(), 1u);
  const Vec3F away(50, 0, 0);
  // Value 1 of the transform is the position, the same one AddSphereEntity set. Were the model
  // shared between the two levels, the edited sphere would read (50, 0, 0) at the end.
  cloneEntities->GetEntity(0)->GetModel()->GetProperty(EntityModelProperty::Type::Transform)->SetValueVec3F(1, &away);
  play->Close(true);
  // A closed frame is deleted later, from the event loop, so these passes let the play window and
  // its level go before the edited level is examined.
  for (int i = 0; i < 5; ++i) Pass();
  ASSERT_EQ(Current(), edited);
  ASSERT_EQ(Entities()->GetEntityCount(), 1u);
  Vec3F at;
  Entities()->GetEntity(0)->GetModel()->GetProperty(EntityModelProperty::Type::Transform)->GetValueVec3F(1, &at);
  EXPECT_EQ(at, Vec3F(1, 2, 3));
  // Playing needs a running level, but the one being edited must still be frozen afterwards.
  EXPECT_TRUE(edited->IsFrozen());
}

TEST_F(EditorFrameTest, PlayWithoutALevelOpensNoWindow) {
  OpenFrame();
  levels->DestroyLevel(Current()->GetGuid());
  Pass();
  Command(EditorFrame::kPlay);
  // The report in the log is not enough by itself; the command must also stop before it creates a
  // window.
  for (wxWindow* window : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<PlayFrame*>(window), nullptr);
  EXPECT_NE(RenderTest::LogText().find("[Assert] pLevel [EditorFrame,"), std::string::npos);
}

TEST_F(EditorFrameTest, EveryStatisticsCommandOpensAnotherViewer) {
  OpenFrame();
  auto viewers = [] {
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows) count += dynamic_cast<StatisticsViewer*>(window) != nullptr;
    return count;
  };
  Command(EditorFrame::kStatistics);
  Command(EditorFrame::kStatistics);
  // The second command opens a new viewer and does not bring the first to the front.
  EXPECT_EQ(viewers(), 2);
}

TEST_F(EditorFrameTest, QuitAsksThePostOfficeToEndTheProgram) {
  OpenFrame();
  Command(EditorFrame::kQuit);
  // Called directly because its return value is the signal to end; Pass discards what
  // UpdateService returns.
  EXPECT_FALSE(post->OnUpdate());
}

// A chosen file is stored as the path later opens resolve, from the working folder, even
// where the program's own folder lies elsewhere (tests, a build tree).
TEST(StoredPathTest, NamesTheChosenFileFromTheWorkingFolder) {
  const fs::path here = fs::current_path();
  // If both folders were the same, the paths below could not show which of them was the base.
  ASSERT_NE(fs::path(FileUtil::GetExcutablePath()), here);
  // A file below the working folder gets no leading dots, one in a sibling folder gets "..".
  // Neither file is created, so only the paths matter.
  EXPECT_EQ(StoredPath(wxString((here / "Data" / "x.lvl").string())), "Data/x.lvl");
  EXPECT_EQ(StoredPath(wxString((here.parent_path() / "Data" / "Level" / "x.lvl").string())),
            "../Data/Level/x.lvl");
}

}  // namespace
}  // namespace EditorTest
