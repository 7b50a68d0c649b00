// The four views: drawing the level, picking, gizmo drags, drops and repaints.

#include <cmath>

#include "editor/views/AssetDragDrop.h"
#include "editor/views/EditorMath.h"
#include "editor/views/Gizmo.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

using PT = EntityModelProperty::Type;

// The views clear to this grey, and Drawn and ShowsLevelAt take a pixel for level only where it
// differs, so a change of clear colour has to be made here too.
const Rgb kBackground{100, 100, 100};

class ViewTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // checked here before a frame is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    OpenFrame();
  }
  // The views without grid or wireframe, so that only the level shows.
  void PlainViews() {
    for (int i = 0; i < 4; ++i) {
      ViewportOf(i)->SetOption(Viewport::Grid, false);
      ViewportOf(i)->SetOption(Viewport::Wireframe, false);
    }
  }
  void RepaintAll() {
    for (int i = 0; i < 4; ++i) {
      Canvas(i)->Refresh(false);
      ASSERT_TRUE(WaitForRepaint(i)) << "view " << i << " did not draw";
    }
    wxTheApp->Yield(true);
  }
  // The window pixel of a world point in an orthographic view.
  wxPoint PixelOf(int canvas, const Vec3F& world) const {
    const Camera& camera = *ViewportOf(canvas)->GetCamera();
    Vec3F right, up, forward;
    CameraAxes(camera, right, up, forward);
    const wxSize size = Canvas(canvas)->GetClientSize();
    const Vec3F d = world - camera.transform.position;
    // Only the parts of d along right and up count; depth drops out in an orthographic view.
    // Window y grows downwards, hence the minus. With four pixels to the unit, a point 20 units
    // right of the camera lands 80 pixels right of the middle.
    return wxPoint(int(std::lround(size.x / 2.0 + Vec3Dot(d, right) * size.x / camera.params.orthoWidth)),
                   int(std::lround(size.y / 2.0 - Vec3Dot(d, up) * size.y / camera.params.orthoHeight)));
  }
  int Drawn(int canvas) const {
    WindowPixels pixels(Canvas(canvas)->GetXWindow());
    // Unreadable pixels give -1, which cannot pass for an empty view's 0 and fails the EXPECT_GT
    // checks.
    return pixels.Ok() ? pixels.CountUnlike(kBackground) : -1;
  }
  bool ShowsLevelAt(int canvas, const wxPoint& at) const {
    WindowPixels pixels(Canvas(canvas)->GetXWindow());
    const Rgb c = pixels.At(at.x, at.y);
    // One channel more than 12 off is enough: 112 still counts as background, 113 as level.
    return std::abs(c.r - kBackground.r) > 12 || std::abs(c.g - kBackground.g) > 12 ||
           std::abs(c.b - kBackground.b) > 12;
  }
  // The request is only posted here; the first pass delivers it and the second carries the
  // manager's answer, as after a real click.
  void Select(Entity* entity) {
    post->Post(EntityMsg::Create(MessageType::SelectEntityRequest, entity->GetGuid(), Current()->GetGuid()));
    Pass();
    Pass();
  }
  void Drag(wxWindow* window, wxPoint from, wxPoint to) {
    Mouse(window, wxEVT_LEFT_DOWN, from.x, from.y);
    // Multiplying before dividing keeps rounding from adding up, so the fourth step lands exactly
    // on the target: from 100 to 110 the moves go to 102, 105, 107 and 110.
    for (int step = 1; step <= 4; ++step)
      Mouse(window, wxEVT_MOTION, from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4);
    Mouse(window, wxEVT_LEFT_UP, to.x, to.y);
  }
  static EntityModelTransformProperty* TransformOf(Entity* e) {
    return static_cast<EntityModelTransformProperty*>(e->GetModel()->GetProperty(PT::Transform));
  }
};

TEST_F(ViewTest, TheFourViewsDrawTheLevelEachFromItsOwnSide) {
  Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 5.0f);
  const Vec3F stretch(4, 2, 1);
  // Index 2 is the scale; index 1, used further down, is the translation.
  TransformOf(ball)->SetValueVec3F(2, &stretch);
  Scene()->UpdateBound();
  PlainViews();
  RepaintAll();
  // Seen along x the ball is 1 x 2 across, along y 4 x 1, along z 4 x 2.
  const int left = Drawn(RenderingWindow::kTopLeft), top = Drawn(RenderingWindow::kTopRight);
  const int front = Drawn(RenderingWindow::kBottomLeft), perspective = Drawn(RenderingWindow::kBottomRight);
  EXPECT_GT(left, 500);
  // The outlines are in the proportion 2 to 4 to 8, each twice the one before. Asking for a factor
  // of 1.5 leaves room for ragged edges, yet fails if two views look from the same side.
  EXPECT_GT(top, left * 3 / 2);
  EXPECT_GT(front, top * 3 / 2);
  EXPECT_GT(perspective, 500);
}

TEST_F(ViewTest, OrthographicViewsFrameTheLevelWhereTheCameraPutsIt) {
  AddSphereEntity(Vec3F(20, 0, 0), 5.0f);
  PlainViews();
  RepaintAll();
  const int top = RenderingWindow::kTopRight;
  const wxPoint centre = PixelOf(top, Vec3F(20, 0, 0));
  const wxSize size = Canvas(top)->GetClientSize();
  // Four pixels to the unit: 80 pixels right of the middle, seen from above.
  EXPECT_NEAR(centre.x - size.x / 2, 80, 2);
  EXPECT_TRUE(ShowsLevelAt(top, centre));
  // The radius of 5 is 20 pixels here, so 16 from the centre is still on the ball and 24 is past
  // its edge.
  EXPECT_TRUE(ShowsLevelAt(top, centre + wxPoint(16, 0)));
  EXPECT_FALSE(ShowsLevelAt(top, centre + wxPoint(24, 0)));
  EXPECT_FALSE(ShowsLevelAt(top, wxPoint(size.x / 2, size.y / 2)));
  // The depth range is finite and holds the whole scene.
  const CameraParams& p = ViewportOf(top)->GetCamera()->params;
  EXPECT_GT(p.farPlane, 125.0f);
  EXPECT_LT(p.farPlane, 1.0e6f);
}

TEST_F(ViewTest, ViewsRepaintOnDemandOnlyAndAfterAPropertyEdit) {
  Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 5.0f);
  PlainViews();
  RepaintAll();
  uint32_t counts[4];
  for (int i = 0; i < 4; ++i) counts[i] = ViewportOf(i)->drawCount;
  for (int i = 0; i < 10; ++i) Pass();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ViewportOf(i)->drawCount, counts[i]) << "view " << i << " drew unasked";
  // A property edit posts the scene-changed message; every view of the level redraws.
  const Vec3F moved(20, 0, 0);
  TransformOf(ball)->SetValueVec3F(1, &moved);
  // Pass runs inside the wait because the posted message has to be delivered before a view can
  // redraw. One view that never redraws keeps the condition false until the time runs out.
  ASSERT_TRUE(PumpUntil([&] {
    Pass();
    for (int i = 0; i < 4; ++i)
      if (ViewportOf(i)->drawCount == counts[i]) return false;
    return true;
  }));
  wxTheApp->Yield(true);
  EXPECT_TRUE(ShowsLevelAt(RenderingWindow::kTopRight, PixelOf(RenderingWindow::kTopRight, moved)));
}

TEST_F(ViewTest, AClickSelectsTheEntityUnderThePointer) {
  Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 5.0f);
  const int top = RenderingWindow::kTopRight;
  PostSpy spy({MessageType::ClearEntitySelection, MessageType::SelectEntityRequest});
  const wxPoint at = PixelOf(top, Vec3F(0, 0, 0));
  Mouse(Canvas(top), wxEVT_LEFT_DOWN, at.x, at.y);
  Mouse(Canvas(top), wxEVT_LEFT_UP, at.x, at.y);
  Pass();
  Pass();  // the manager's answer
  EXPECT_EQ(Canvas(top)->GetSelectedEntity(), ball);
  ASSERT_EQ(Entities()->GetSelection().size(), 1u);
  EXPECT_EQ(Entities()->GetSelection().front(), ball);
  // The spy keeps the order: the clear goes first, so the clicked entity replaces the old
  // selection instead of joining it.
  EXPECT_EQ(spy.Seen(), (std::vector<int32_t>{MessageType::ClearEntitySelection, MessageType::SelectEntityRequest}));
  // The click made the view the active one.
  EXPECT_EQ(frame->GetRenderingWindow()->GetActiveCanvas(), Canvas(top));
  // Empty space clears the selection and asks for nothing else.
  spy.Clear();
  const wxPoint empty = PixelOf(top, Vec3F(40, 0, 0));
  Mouse(Canvas(top), wxEVT_LEFT_DOWN, empty.x, empty.y);
  Mouse(Canvas(top), wxEVT_LEFT_UP, empty.x, empty.y);
  Pass();
  Pass();
  EXPECT_EQ(Canvas(top)->GetSelectedEntity(), nullptr);
  EXPECT_EQ(spy.Seen(), (std::vector<int32_t>{MessageType::ClearEntitySelection}));
  EXPECT_TRUE(Entities()->GetSelection().empty());
}

TEST_F(ViewTest, TheMoveGizmoDragsAlongTheGrabbedAxisAndReportsOnce) {
  Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 2.0f);
  Command(EditorFrame::kMoveMode);
  Select(ball);
  const int top = RenderingWindow::kTopRight;
  RepaintAll();  // the gizmo builds its handles when first drawn
  ASSERT_NE(Canvas(top)->GetGizmo(), nullptr);
  PostSpy spy({MessageType::EntityTransformChanged});
  // The X handle runs 20 units to the right; grab it at 15 and drag 10 units on.
  Drag(Canvas(top), PixelOf(top, Vec3F(15, 0, 0)), PixelOf(top, Vec3F(25, 0, 3)));
  Pass();
  const Vec3F t = TransformOf(ball)->translation;
  EXPECT_NEAR(t.x, 10.0f, 0.3f);
  EXPECT_FLOAT_EQ(t.y, 0.0f);
  EXPECT_FLOAT_EQ(t.z, 0.0f);
  // Four motions moved the entity, but just one message may go out for the whole drag.
  EXPECT_EQ(spy.Count(MessageType::EntityTransformChanged), 1);
  EXPECT_TRUE(TransformOf(ball)->IsOverridden(1));
  EXPECT_EQ(Canvas(top)->GetGizmo()->GetSelectedAxis(), Gizmo::kNone);
}

TEST_F(ViewTest, TheYHandleAlsoDragsInAViewThatSeesItsPlaneEdgeOn) {
  Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 2.0f);
  Command(EditorFrame::kMoveMode);
  Select(ball);
  const int front = RenderingWindow::kBottomLeft;  // looks along z: the plane x = 0 is edge-on
  RepaintAll();
  // Rays along z never cross the plane x = 0 at a single point, so that plane cannot measure the
  // drag here; 20 - 15 = 5 units along y must come out all the same.
  Drag(Canvas(front), PixelOf(front, Vec3F(0, 15, 0)), PixelOf(front, Vec3F(0, 20, 0)));
  Pass();
  const Vec3F t = TransformOf(ball)->translation;
  EXPECT_NEAR(t.y, 5.0f, 0.3f);
  EXPECT_FLOAT_EQ(t.x, 0.0f);
  EXPECT_FLOAT_EQ(t.z, 0.0f);
}

TEST_F(ViewTest, TheRotateGizmoTurnsAboutTheGrabbedRing) {
  Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 2.0f);
  Command(EditorFrame::kRotateMode);
  Select(ball);
  const int top = RenderingWindow::kTopRight;
  RepaintAll();
  PostSpy spy({MessageType::EntityTransformChanged});
  // Seen from above, the Y ring is the full circle between 0.9 and 1 times the ring
  // mesh's radius of sqrt(2), scaled by the gizmo's 20; turn it from 45 to 105 degrees.
  const float radius = 20.0f * 0.95f * std::sqrt(2.0f);
  auto onRing = [&](float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return PixelOf(top, Vec3F(radius * std::cos(a), 0, radius * std::sin(a)));
  };
  Drag(Canvas(top), onRing(45), onRing(105));
  Pass();
  const Vec3F r = TransformOf(ball)->rotation;
  // The angle in onRing grows from x towards z, which is a negative turn about y: 105 - 45 = 60
  // degrees comes out as -60.
  EXPECT_NEAR(r.y, -60.0f, 2.0f);
  EXPECT_NEAR(r.x, 0.0f, 0.5f);
  EXPECT_NEAR(r.z, 0.0f, 0.5f);
  EXPECT_EQ(spy.Count(MessageType::EntityTransformChanged), 1);
  EXPECT_EQ(RenderTest::LogText().find("CreateShaderData Failed[Gizmo.fx]"), std::string::npos) << RenderTest::LogText();
}

TEST_F(ViewTest, ADroppedEntityModelLandsOnWhatIsUnderThePointer) {
  AddSphereEntity(Vec3F(0, 0, 0), 5.0f);
  AssetEntityModel* crate = AddSphereModel("Crate", 1.0f);
  const int top = RenderingWindow::kTopRight, front = RenderingWindow::kBottomLeft;
  auto drop = [&](int canvas, const wxPoint& at) {
    auto* target = dynamic_cast<AssetLocationDropTarget*>(Canvas(canvas)->GetDropTarget());
    EXPECT_NE(target, nullptr);
    const size_t before = Entities()->GetEntityCount();
    EXPECT_TRUE(target->OnDropAssetLocation(at.x, at.y, crate->GetLocation()));
    EXPECT_EQ(Entities()->GetEntityCount(), before + 1);
    return TransformOf(Entities()->GetEntity(Entities()->GetEntityCount() - 1))->translation;
  };
  // On the ball: its top, about 5 up.
  const Vec3F onBall = drop(top, PixelOf(top, Vec3F(0, 0, 0)));
  EXPECT_NEAR(onBall.y, 5.0f, 0.3f);
  // Nothing under the pointer: the ground plane y = 0.
  const Vec3F onGround = drop(top, PixelOf(top, Vec3F(30, 0, -10)));
  EXPECT_NEAR(onGround.x, 30.0f, 0.3f);
  EXPECT_FLOAT_EQ(onGround.y, 0.0f);
  EXPECT_NEAR(onGround.z, -10.0f, 0.3f);
  // A view whose rays run along the ground: in front of the camera, at the origin's depth.
  const Vec3F ahead = drop(front, PixelOf(front, Vec3F(30, 10, 0)));
  EXPECT_NEAR(ahead.x, 30.0f, 0.3f);
  EXPECT_NEAR(ahead.y, 10.0f, 0.3f);
  EXPECT_NEAR(ahead.z, 0.0f, 0.01f);
  // Other kinds of asset create nothing and the drop still counts as done.
  auto* target = dynamic_cast<AssetLocationDropTarget*>(Canvas(top)->GetDropTarget());
  const size_t count = Entities()->GetEntityCount();
  AssetLocation texture = crate->GetLocation();
  // All but the type still matches the crate, so the type alone decides that nothing is created.
  texture.type = AssetLocation::kTextureType;
  EXPECT_TRUE(target->OnDropAssetLocation(10, 10, texture));
  EXPECT_EQ(Entities()->GetEntityCount(), count);
}

// The entity without a node sits between two ordinary ones, so a loop that stopped at it would
// draw one box, not two.
TEST_F(ViewTest, SelectionBoxesSkipAnEntityWithoutANode) {
  Entity* a = AddSphereEntity(Vec3F(-20, 0, 0), 2.0f);
  AssetEntityModel* empty = AssetEntityModel::CreateNew("Empty");
  auto* model = static_cast<EntityModel*>(empty->GetEntityModel());
  model->SetProperty(new EntityModelTransformProperty);
  model->SetProperty(EntityModelSceneGraphProperty::Create(nullptr, nullptr));
  package->AddAsset(empty);
  Entity* b = Entities()->AddEntity(model, "nothing");
  Entity* c = AddSphereEntity(Vec3F(20, 0, 0), 2.0f);
  ASSERT_EQ(b->GetSceneNode(), nullptr);
  // No clear is sent in between, so the requests add up and all three entities stay selected.
  for (Entity* e : {a, b, c}) post->Post(EntityMsg::Create(MessageType::SelectEntityRequest, e->GetGuid(), Current()->GetGuid()));
  Pass();
  ASSERT_EQ(Entities()->GetSelection().size(), 3u);
  RepaintAll();
  EXPECT_EQ(ViewportOf(RenderingWindow::kTopRight)->GetSelectionBoxesDrawn(), 2);
}

TEST(DragAndDrop, TheLocationTravelsAsItsTwentyEightBytes) {
  if (!WxReady()) GTEST_SKIP() << "needs wx";
  AssetLocation location;
  location.type = 3;
  location.guid.Data1 = 0x01020304;
  location.guid.Data2 = 0x0506;
  location.guid.Data3 = 0x0708;
  for (int i = 0; i < 8; ++i) location.guid.Data4[i] = uint8_t(0x10 + i);
  location.index = 7;
  location.package = -100;
  DnDAssetLocationObject source(location);
  ASSERT_EQ(source.GetDataSize(source.m_FormatAssetLocation), 28u);
  EXPECT_EQ(source.GetDataSize(wxDataFormat(wxDF_TEXT)), 0u);
  uint8_t bytes[28];
  ASSERT_TRUE(source.GetDataHere(source.m_FormatAssetLocation, bytes));
  // Four bytes of type, sixteen of GUID, then four each of index and package, low byte first:
  // 0x01020304 becomes 4, 3, 2, 1 and -100 becomes 0x9c, 0xff, 0xff, 0xff. Data4 is a byte array
  // and keeps its order.
  const uint8_t expected[28] = {3, 0, 0, 0, 4, 3, 2, 1, 6, 5, 8, 7, 0x10, 0x11, 0x12, 0x13,
                                0x14, 0x15, 0x16, 0x17, 7, 0, 0, 0, 0x9c, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 28), std::vector<uint8_t>(expected, expected + 28));
  DnDAssetLocationObject target(AssetLocation::MakeEmpty(0));
  // One byte short is refused, and the type still being 0 shows that the location was left alone.
  EXPECT_FALSE(target.SetData(target.m_FormatAssetLocation, 27, bytes));
  EXPECT_EQ(target.location.type, 0u);
  ASSERT_TRUE(target.SetData(target.m_FormatAssetLocation, 28, bytes));
  EXPECT_EQ(target.location, location);
}

TEST(RayPlane, CrossingsAndParallelRays) {
  Ray down;
  down.origin = Vec3F(0, 10, 0);
  down.direction = Vec3F(0, -1, 0);
  EXPECT_FLOAT_EQ(IntersectRayPlane(down, PlaneF(0, 1, 0, 0)), 10.0f);
  // The downward ray never meets x = 0. This form reports that as -1; the form below returns false
  // and leaves t as it was.
  EXPECT_FLOAT_EQ(IntersectRayPlane(down, PlaneF(1, 0, 0, 0)), -1.0f);
  float t = 123.0f;
  EXPECT_FALSE(IntersectRayPlane(down, PlaneF(1, 0, 0, 0), t));
  EXPECT_FLOAT_EQ(t, 123.0f);
  // Behind the origin stays negative.
  EXPECT_TRUE(IntersectRayPlane(down, PlaneF(0, 1, 0, -20), t));
  EXPECT_FLOAT_EQ(t, -10.0f);
}

}  // namespace
}  // namespace EditorTest
