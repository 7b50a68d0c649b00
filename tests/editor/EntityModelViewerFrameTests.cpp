// The preview window of the asset editors: its private level, light and view, what it
// listens to, and what it leaves behind when it goes; and the editors' grid.

#include <cmath>

#include <wx/weakref.h>

#include "editor/assets/AssetEditorGrid.h"
#include "editor/assets/EntityModelViewerFrame.h"
#include "engine/asset/AssetManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/Light.h"
#include "tests/editor/EditorTestSupport.h"

namespace EditorTest {
namespace {

// Opens the main frame and puts a sphere model named Ball into the package, so tests have
// something to view. The viewers are kept as weak references because some tests delete one or make
// it close itself.
class ViewerTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // A skip or a fatal failure in the base SetUp() ends just that call. Without this check the
    // code below would go on with a fixture that isn't set up.
    if (IsSkipped() || HasFatalFailure()) return;
    OpenFrame();
    // Same rule for OpenFrame(): a fatal failure inside it comes back here as a normal return.
    if (HasFatalFailure()) return;
    ball = AddSphereModel("Ball", 2.0f);
  }
  void TearDown() override {
    // A weak reference turns null when its window is destroyed, so a viewer that has already gone
    // is skipped and none is deleted twice. This runs before the base TearDown() because a
    // viewer's destruction removes its copy and its level from the managers.
    for (wxWeakRef<EntityModelViewerFrame>& viewer : viewers)
      if (viewer) delete viewer.get();
    viewers.clear();
    EditorFixture::TearDown();
  }

  AssetPackage* Temporary() const { return assets->GetManager()->GetTemporaryPackage(); }

  // As an editor opens one: a hidden clone of the asset in the Temporary package.
  EntityModelViewerFrame* OpenViewer(AssetEntityModel* asset) {
    // The viewer gets two things: the location of the original, which it watches, and this copy,
    // which it shows. The copy is in the package before the viewer is built, since the viewer
    // builds its entity from it.
    auto* copy = static_cast<AssetEntityModel*>(asset->Clone());
    copy->name = "Temporary Asset";
    copy->hidden = true;
    Temporary()->AddAsset(copy);
    auto* viewer = new EntityModelViewerFrame("Viewer", frame, asset->GetLocation(), copy, wxSize(500, 500));
    viewer->OpenViewer();
    viewer->Show(true);
    // Recorded for TearDown(), so a test may return early without leaving a window behind.
    viewers.emplace_back(viewer);
    return viewer;
  }
  // The cast gives null when the component isn't a GraphicsScene, and callers use the result
  // without checking it.
  static GraphicsScene* SceneOf(Level* level) {
    return dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene));
  }

  AssetEntityModel* ball = nullptr;
  std::vector<wxWeakRef<EntityModelViewerFrame>> viewers;
};

TEST_F(ViewerTest, ThePrivateLevelHoldsOneEntityOfTheModelAndAWhiteLightFarUpBehind) {
  EntityModelViewerFrame* viewer = OpenViewer(ball);
  Level* level = viewer->GetLevel();
  ASSERT_NE(level, nullptr);
  // The viewer's level must not be the one being edited, or the model and the extra light would
  // turn up in the user's scene.
  EXPECT_NE(level, Current());
  EXPECT_EQ(level->GetName(), "EntityModelViewerFrameLevel");
  EXPECT_EQ(levels->FindLevel(viewer->GetLevelGuid()), level);

  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_EQ(entities->GetEntityCount(), 1u);
  Entity* entity = entities->GetEntity(0);
  EXPECT_EQ(viewer->GetEntity(), entity);
  // Named after the temporary asset the entity was made from, with its own model.
  EXPECT_EQ(entity->GetName(), "Temporary Asset_0");
  // parentLocation ties the entity's model to the temporary asset, while the next check shows that
  // the model object itself is a separate one.
  EXPECT_EQ(entity->GetModel()->parentLocation, viewer->GetTemporaryModelAsset()->GetLocation());
  EXPECT_NE(entity->GetModel(), viewer->GetTemporaryModelAsset()->GetEntityModel());
  EXPECT_NE(entity->GetSceneNode(), nullptr);

  const std::vector<Light*>& lights = SceneOf(level)->GetLights();
  ASSERT_EQ(lights.size(), 1u);
  // The scene stores plain Light pointers. The cast to DirectionalLight is null for another kind
  // of light, hence the ASSERT before any field is read.
  auto* light = dynamic_cast<DirectionalLight*>(lights[0]);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->diffuseColor, (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_FLOAT_EQ(light->intensity, 1.0f);
  const Vec3F at = light->transform.position;
  // These coordinates lie 10000 units from the origin: 4226.2² + 6942.7² + 5825.6² is about
  // 10000².
  EXPECT_NEAR(at.x, 4226.2f, 0.5f);
  EXPECT_NEAR(at.y, 6942.7f, 0.5f);
  EXPECT_NEAR(at.z, -5825.6f, 0.5f);
  // It shines from there towards the origin.
  const Mat3F& r = light->transform.rotation;
  // The third column of the rotation is the direction of the light. Going 10000 units along it
  // from the position must end at the origin, so the column has to be about (-0.4226, -0.6943,
  // 0.5826). The tolerance of 0.5 over that distance allows an error of some 0.00005 in a
  // component.
  EXPECT_NEAR(at.x + 10000.0f * r.m[0][2], 0.0f, 0.5f);
  EXPECT_NEAR(at.y + 10000.0f * r.m[1][2], 0.0f, 0.5f);
  EXPECT_NEAR(at.z + 10000.0f * r.m[2][2], 0.0f, 0.5f);
}

TEST_F(ViewerTest, TheCentrePaneOrbitsAGreyPerspectiveViewThatShowsTheModel) {
  EntityModelViewerFrame* viewer = OpenViewer(ball);
  ToolRenderingCanvas* canvas = viewer->GetRenderingCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetLevel(), viewer->GetLevel());
  EXPECT_EQ(canvas->GetToolMode(), ToolRenderingCanvas::kOrbit);
  EXPECT_EQ(canvas->GetGizmo(), nullptr);
  ToolViewport* viewport = canvas->GetToolViewport();
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->GetCameraType(), ToolViewport::kPerspective);
  EXPECT_EQ(viewport->level, viewer->GetLevel());
  // The colour is a raw array of four, which would compare by address. Copying it into a vector
  // compares the elements and prints them on failure.
  EXPECT_EQ(std::vector<int>(viewport->backgroundColor, viewport->backgroundColor + 4),
            (std::vector<int>{128, 128, 128, 255}));
  EXPECT_EQ(viewer->GetMinSize(), wxSize(400, 400));

  // The manager is found through the canvas. GetPane() returns an invalid pane for a window it
  // doesn't manage, so IsOk() is asserted before the rest is read.
  wxAuiPaneInfo& pane = wxAuiManager::GetManager(canvas)->GetPane(canvas);
  ASSERT_TRUE(pane.IsOk());
  EXPECT_EQ(pane.caption, "Rendering View");
  EXPECT_TRUE(pane.HasCaption());
  EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_CENTER);
  EXPECT_FALSE(pane.HasCloseButton());
  EXPECT_EQ(pane.min_size, wxSize(200, 200));

  // The camera was placed to show the whole level: the ball fills the middle of the view.
  ASSERT_TRUE(PumpUntil([&] {
    // Each turn marks the viewport active and asks for a repaint. The wait ends once something has
    // been drawn and the window's pixels are as wide as the canvas, so that the samples below are
    // taken from the view at its final size.
    Pass();
    viewport->active = true;
    canvas->Refresh(false);
    if (viewport->drawCount == 0) return false;
    WindowPixels pixels(canvas->GetXWindow());
    return pixels.Ok() && pixels.Width() == canvas->GetClientSize().x;
  }));
  WindowPixels pixels(canvas->GetXWindow());
  const Rgb middle = pixels.At(pixels.Width() / 2, pixels.Height() / 2);
  // Sums the distance of the three channels from the grey background. A middle of 140,140,140
  // gives 12 + 12 + 12 = 36 and still fails, so a slight deviation doesn't count as the ball.
  EXPECT_GT(std::abs(middle.r - 128) + std::abs(middle.g - 128) + std::abs(middle.b - 128), 36)
      << middle.r << "," << middle.g << "," << middle.b;
  // Near the lower left corner the background must still show, so the ball is in view as a whole
  // and not so close that it covers everything.
  EXPECT_EQ(pixels.At(2, pixels.Height() - 3), (Rgb{128, 128, 128}));
}

TEST_F(ViewerTest, ItConsumesTheSceneUpdatesOfItsOwnLevelOnly) {
  EntityModelViewerFrame* viewer = OpenViewer(ball);
  Pass();
  // The spy subscribes after the viewer and so hears what the viewer lets pass. Two messages are
  // posted, and the one for the viewer's own level must not get here.
  PostOfficeSpy later({MessageType::SceneUpdateNotify});
  post->Post(SceneUpdateNotify::Create(viewer->GetLevelGuid()));
  post->Post(SceneUpdateNotify::Create(Current()->GetGuid()));
  post->Dispatch();
  const auto seen = later.Of<SceneUpdateNotify>(MessageType::SceneUpdateNotify);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]->guid, Current()->GetGuid());

  // Calls the handler directly to check its answer: true consumes the message, false passes it on.
  // Nothing is posted, so the messages can live on the stack.
  SceneUpdateNotify own(viewer->GetLevelGuid()), other(Current()->GetGuid());
  EXPECT_TRUE(viewer->OnSceneUpdateNotify(&own));
  EXPECT_FALSE(viewer->OnSceneUpdateNotify(&other));
}

TEST_F(ViewerTest, TwoViewersHaveTwoLevelsAndTwoWorkingCopies) {
  EntityModelViewerFrame* first = OpenViewer(ball);
  EntityModelViewerFrame* second = OpenViewer(ball);
  EXPECT_NE(first->GetLevelGuid(), Guid{});
  // Both levels bear the same fixed name, so the guid is what tells them apart.
  EXPECT_NE(first->GetLevelGuid(), second->GetLevelGuid());
  EXPECT_NE(first->GetLevel(), second->GetLevel());
  EXPECT_NE(first->GetTemporaryModelAsset(), second->GetTemporaryModelAsset());
  EXPECT_EQ(Temporary()->groups[AssetType::EntityModel].size(), 2u);
  // Checks that each entity was made in the level of its own viewer, which sharing a source asset
  // must not mix up.
  EXPECT_EQ(first->GetEntity()->GetLevel(), first->GetLevel());
  EXPECT_EQ(second->GetEntity()->GetLevel(), second->GetLevel());
}

TEST_F(ViewerTest, GoingAwayRemovesTheTemporaryModelAndTheLevelAndNothingElse) {
  EntityModelViewerFrame* kept = OpenViewer(ball);
  EntityModelViewerFrame* gone = OpenViewer(ball);
  // The locations and the guid are copied out now because the copy and the level of the deleted
  // viewer can't be asked afterwards.
  const AssetLocation keptCopy = kept->GetTemporaryModelAsset()->GetLocation();
  const AssetLocation goneCopy = gone->GetTemporaryModelAsset()->GetLocation();
  const Guid goneLevel = gone->GetLevelGuid();
  Pass();
  PostOfficeSpy spy({MessageType::AssetRemoved});
  // The deletion happens at once, while the removal message waits for the Dispatch() below. The
  // entry in viewers turns null, so TearDown() leaves it alone.
  delete gone;
  post->Dispatch();
  const auto removed = spy.Of<AssetMsg>(MessageType::AssetRemoved);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]->location, goneCopy);
  EXPECT_EQ(levels->FindLevel(goneLevel), nullptr);
  // The other viewer, its copy (moved into the freed slot) and the edited asset stay.
  ASSERT_EQ(Temporary()->groups[AssetType::EntityModel].size(), 1u);
  EXPECT_EQ(Temporary()->groups[AssetType::EntityModel][0], kept->GetTemporaryModelAsset());
  EXPECT_EQ(kept->GetTemporaryModelAsset()->GetLocation().guid, keptCopy.guid);
  EXPECT_NE(levels->FindLevel(kept->GetLevelGuid()), nullptr);
  bool stale = false;
  EXPECT_EQ(assets->GetManager()->FindAsset(ball->GetLocation(), stale), ball);
}

TEST_F(ViewerTest, RemovingTheWatchedAssetTheCopyOrWhatTheModelUsesClosesTheViewer) {
  // Filled in anew for each case. The lambdas below capture it by reference and so see the graph
  // of the model being viewed, not this null.
  AssetSceneGraph* graph = nullptr;
  AssetEntityModel* other = AddSphereModel("Other");
  struct Case {
    const char* what;
    std::function<void(EntityModelViewerFrame&)> remove;
    // Whether the viewer is expected to go after the removal.
    bool closes;
  };
  const std::vector<Case> cases = {
      {"the watched asset", [&](EntityModelViewerFrame& v) { package->RemoveAsset(v.GetWatchedAssetLocation()); },
       true},
      {"the working copy",
       [&](EntityModelViewerFrame& v) { Temporary()->RemoveAsset(v.GetTemporaryModelAsset()->GetLocation()); }, true},
      {"the model's scene graph", [&](EntityModelViewerFrame&) { package->RemoveAsset(graph->GetLocation()); }, true},
      {"another model", [&](EntityModelViewerFrame&) { package->RemoveAsset(other->GetLocation()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for every case, since some of them remove the model or its scene graph.
    AssetEntityModel* edited = AddSphereModel("Edited");
    // The graph that came with the model just added is the last in its group, so it has to be
    // picked up before anything else is added.
    graph = static_cast<AssetSceneGraph*>(package->groups[AssetType::SceneGraph].back());
    wxWeakRef<EntityModelViewerFrame> viewer(OpenViewer(edited));
    Pass();
    PostOfficeSpy later({MessageType::AssetRemoved});
    c.remove(*viewer);
    post->Dispatch();
    // Never consumed: the asset lists behind it still hear of the removal.
    EXPECT_FALSE(later.Of<AssetMsg>(MessageType::AssetRemoved).empty());
    if (c.closes) {
      EXPECT_TRUE(PassUntilGone(viewer));
    } else {
      EXPECT_FALSE(PassUntilGone(viewer));
      // In the case that leaves the viewer open it is deleted by hand, so the next case starts
      // without it.
      delete viewer.get();
    }
    // A viewer that goes posts the removal of its copy. Delivering that here keeps it out of the
    // next case.
    post->Dispatch();
  }
}

TEST_F(ViewerTest, TheWatchedAssetIsStillKnownAfterAnotherRemovalMovedIt) {
  AssetEntityModel* edited = AddSphereModel("Edited");
  // A location holds an index as well as a guid, and the index changes when another asset's
  // removal moves this one. For example, with Ball in slot 0 and Edited in slot 1, removing Ball
  // puts Edited into slot 0.
  const int32_t watchedIndex = edited->GetLocation().index;
  wxWeakRef<EntityModelViewerFrame> viewer(OpenViewer(edited));
  Pass();
  // The ball goes, and the edited model, the last of its group, takes its slot.
  package->RemoveAsset(ball->GetLocation());
  post->Dispatch();
  // Makes sure the asset really moved, as the rest would prove nothing otherwise.
  ASSERT_NE(edited->GetLocation().index, watchedIndex);
  EXPECT_FALSE(PassUntilGone(viewer, 500));
  package->RemoveAsset(edited->GetLocation());
  // This removal carries the new index. A viewer that compared it with the index it was opened
  // with would miss it and stay open.
  EXPECT_TRUE(PassUntilGone(viewer));
}

TEST(Mat3FromAnglesTest, TurnsAboutXThenZThenYInRowVectorOrder) {
  const float x = 0.3f, y = -1.1f, z = 0.7f;
  const Mat3F r = Mat3FromAngles(x, y, z);
  // A row vector along X comes out turned by Rx, then Rz, then Ry.
  auto apply = [](const Vec3F& v, const Mat3F& m) {
    // Component j of the result is the sum of v[i] * m[i][j], the product of a row vector and a
    // matrix.
    return Vec3F(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                 v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
  };
  // With two angles at zero each matrix turns about a single axis, which gives the separate steps
  // to compare with.
  const Mat3F rx = Mat3FromAngles(x, 0, 0), ry = Mat3FromAngles(0, y, 0), rz = Mat3FromAngles(0, 0, z);
  // The three vectors are linearly independent, so agreeing on them means agreeing on the whole
  // matrix.
  for (const Vec3F& v : {Vec3F(1, 0, 0), Vec3F(0, 1, 0), Vec3F(0.2f, -0.5f, 0.9f)}) {
    const Vec3F expected = apply(apply(apply(v, rx), rz), ry);
    const Vec3F got = apply(v, r);
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.y, expected.y, 1e-5f);
    EXPECT_NEAR(got.z, expected.z, 1e-5f);
  }
  // Rx alone: Y turns towards +Z by a positive angle.
  EXPECT_NEAR(rx.m[1][2], std::sin(x), 1e-6f);
  // The signs fix the sense of each turn. For y = -1.1 the entry is -sin(-1.1), about 0.891, so a
  // negative angle turns X towards +Z. For z = 0.7 it is about 0.644, and X turns towards +Y.
  EXPECT_NEAR(ry.m[0][2], -std::sin(y), 1e-6f);
  EXPECT_NEAR(rz.m[0][1], std::sin(z), 1e-6f);
}

// Needs a running wx application but no editor, level or package.
class AssetEditorGridTest : public WxTest {};

TEST_F(AssetEditorGridTest, OneEvenlySplitPageThatShowsUnsetValuesAsUnspecified) {
  auto* host = new wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(400, 300));
  AssetEditorGrid grid = CreatePropertyGrid(host, 101);
  ASSERT_NE(grid.manager, nullptr);
  EXPECT_EQ(grid.manager->GetParent(), host);
  EXPECT_EQ(grid.manager->GetId(), 101);
  EXPECT_EQ(grid.manager->GetName(), "wxPropertyGridManager");
  EXPECT_EQ(grid.grid, grid.manager->GetGrid());
  // Asserted rather than expected, because the checks below read page 0.
  ASSERT_EQ(grid.manager->GetPageCount(), 1u);
  EXPECT_EQ(grid.manager->GetPage(0u), grid.page);
  EXPECT_EQ(grid.manager->GetPageName(0), "Value Setting");
  EXPECT_NE(grid.manager->GetToolBar(), nullptr);
  const long style = grid.manager->GetWindowStyleFlag();
  EXPECT_TRUE(style & wxPG_BOLD_MODIFIED);
  EXPECT_TRUE(style & wxPG_SPLITTER_AUTO_CENTER);
  EXPECT_TRUE(grid.grid->GetExtraStyle() & wxPG_EX_MULTIPLE_SELECTION);
  EXPECT_EQ(grid.grid->GetVerticalSpacing(), 2);
  EXPECT_EQ(grid.grid->GetUnspecifiedValueAppearance().GetText(), "Unspecified");
  EXPECT_EQ(grid.grid->GetUnspecifiedValueAppearance().GetFgCol(), *wxLIGHT_GREY);
  // Equal proportions give the name and value columns the same width.
  EXPECT_EQ(grid.page->GetColumnProportion(0), 2);
  EXPECT_EQ(grid.page->GetColumnProportion(1), 2);
  // Destroy() on a top-level window queues the deletion, and the Yield() after it gives the event
  // loop a turn to carry it out before the test ends.
  host->Destroy();
  wxTheApp->Yield(true);
}

}  // namespace
}  // namespace EditorTest
