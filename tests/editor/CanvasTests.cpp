// The tool canvas's own editing and camera moves, and its view configuration.

#include <cmath>

#include <wx/checkbox.h>
#include <wx/choice.h>

#include "editor/views/EditorMath.h"
#include "editor/views/KeyState.h"
#include "engine/render/dx9/MaterialDX9.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

using PT = EntityModelProperty::Type;

// Mouse events go straight to a canvas's handler in client coordinates, so results depend on pixel
// offsets from the middle of the view and not on the real pointer.
class CanvasTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OpenFrame();
  }
  static EntityModelTransformProperty* TransformOf(Entity* e) {
    // The cast is unchecked: it relies on the model holding its transform under PT::Transform.
    return static_cast<EntityModelTransformProperty*>(e->GetModel()->GetProperty(PT::Transform));
  }
  wxPoint Middle(int canvas) const {
    const wxSize size = Canvas(canvas)->GetClientSize();
    return wxPoint(size.x / 2, size.y / 2);
  }
  // The whole offset arrives in a single motion event, and by is relative to from. Tests that need
  // intermediate steps send their own events.
  void Drag(int canvas, wxPoint from, wxPoint by) {
    Mouse(Canvas(canvas), wxEVT_LEFT_DOWN, from.x, from.y);
    Mouse(Canvas(canvas), wxEVT_MOTION, from.x + by.x, from.y + by.y);
    Mouse(Canvas(canvas), wxEVT_LEFT_UP, from.x + by.x, from.y + by.y);
  }
  // Picks the entity under the middle of the view with the mode's press.
  Entity* SelectedBall(int canvas, int mode) {
    Entity* ball = AddSphereEntity(Vec3F(0, 0, 0), 5.0f);
    // The mode has to be set before the press, since it decides what the press does.
    Command(mode);
    const wxPoint at = Middle(canvas);
    Mouse(Canvas(canvas), wxEVT_LEFT_DOWN, at.x, at.y);
    Mouse(Canvas(canvas), wxEVT_LEFT_UP, at.x, at.y);
    Pass();
    Pass();
    // A missed pick is reported here, but the ball is still returned and the calling test goes on.
    EXPECT_EQ(Canvas(canvas)->GetSelectedEntity(), ball);
    return ball;
  }
};

constexpr int kTop = RenderingWindow::kTopRight;

TEST_F(CanvasTest, TheWheelZoomsAnOrthographicViewAndStandsBackFromTheScene) {
  Camera& camera = *ViewportOf(kTop)->GetCamera();
  const float width = camera.params.orthoWidth, height = camera.params.orthoHeight;
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  // Rotation equal to delta is one notch of the wheel.
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  Canvas(kTop)->GetEventHandler()->ProcessEvent(wheel);
  // Width and height grow by the same factor, which keeps the view's proportions.
  EXPECT_FLOAT_EQ(camera.params.orthoWidth, width * 1.1f);
  EXPECT_FLOAT_EQ(camera.params.orthoHeight, height * 1.1f);
  // An empty level has no bound: 10 units, times 1.2, above the origin.
  EXPECT_FLOAT_EQ(camera.transform.position.y, 12.0f);
}

TEST_F(CanvasTest, UniformScaleFollowsTheVerticalDragAndNeverGoesNegative) {
  Entity* ball = SelectedBall(kTop, EditorFrame::kUniformScaleMode);
  // Each pixel is worth 0.01 of scale and down shrinks: 1 - 50 * 0.01 = 0.5.
  Drag(kTop, Middle(kTop), wxPoint(0, 50));
  EXPECT_FLOAT_EQ(TransformOf(ball)->scale.x, 0.5f);
  // The ball's radius is now 2.5 units, 10 pixels at 4 pixels to the unit, so a press 5 pixels up
  // still lands on it. Unclamped, the drag would give 0.5 - 1.5 = -1.
  Drag(kTop, Middle(kTop) + wxPoint(0, -5), wxPoint(0, 150));
  const Vec3F s = TransformOf(ball)->scale;
  EXPECT_EQ(s.x, 0.0f);
  EXPECT_EQ(s.y, 0.0f);
  EXPECT_EQ(s.z, 0.0f);
}

TEST_F(CanvasTest, NonuniformScaleInTheTopViewScalesXAcrossAndZUp) {
  Entity* ball = SelectedBall(kTop, EditorFrame::kScaleMode);
  // Screen y grows downwards, so -20 is a drag up: x becomes 1 + 0.50 and z becomes 1 + 0.20. The
  // view looks along y, which keeps its scale of 1.
  Drag(kTop, Middle(kTop), wxPoint(50, -20));
  const Vec3F s = TransformOf(ball)->scale;
  EXPECT_FLOAT_EQ(s.x, 1.5f);
  EXPECT_FLOAT_EQ(s.y, 1.0f);
  EXPECT_FLOAT_EQ(s.z, 1.2f);
  EXPECT_TRUE(TransformOf(ball)->IsOverridden(2));
}

TEST_F(CanvasTest, OrbitTurnsOnlyThePerspectiveViewAndLeavesTheSelection) {
  Command(EditorFrame::kOrbitMode);
  const Vec3F topBefore = ViewportOf(kTop)->GetCamera()->transform.position;
  Drag(kTop, Middle(kTop), wxPoint(40, 0));
  EXPECT_EQ(ViewportOf(kTop)->GetCamera()->transform.position.x, topBefore.x);
  EXPECT_EQ(ViewportOf(kTop)->GetCamera()->transform.position.z, topBefore.z);
  const int perspective = RenderingWindow::kBottomRight;
  Camera& camera = *ViewportOf(perspective)->GetCamera();
  const float distance = Vec3Length(camera.transform.position);
  Drag(perspective, Middle(perspective), wxPoint(40, 0));
  // Round the world's origin, at the same distance, to another side.
  EXPECT_NEAR(Vec3Length(camera.transform.position), distance, 0.01f);
  // The distance check above would also pass for a camera that never moved. This one measures from
  // the expected starting point, (100, 100, -100), to show that it did.
  EXPECT_GT(Vec3Length(camera.transform.position - Vec3F(100, 100, -100)), 10.0f);
  EXPECT_TRUE(Entities()->GetSelection().empty());
}

TEST_F(CanvasTest, ThePerspectiveWheelStepsByAShareOfTheViewDepth) {
  const int perspective = RenderingWindow::kBottomRight;
  Camera& camera = *ViewportOf(perspective)->GetCamera();
  // Put the camera 100 in front of the origin, looking at it along z.
  camera.LookAt(Vec3F(0, 0, 0), Vec3F(0, 0, -100), Vec3F(0, 1, 0));
  camera.Update();
  // Turns the wheel by the given rotation and returns the camera's z afterwards, so each call
  // measures one step along the line of sight.
  auto turn = [&](int rotation) {
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = rotation;
    wheel.m_wheelDelta = 120;
    Canvas(perspective)->GetEventHandler()->ProcessEvent(wheel);
    return camera.transform.position.z;
  };
  // The step is a share of the depth of 100, and z ends near -109.09.
  EXPECT_NEAR(turn(120), -100.0f - 100.0f * (1.0f - 1.0f / 1.1f), 0.01f);  // back by about 9.09
  // The first turn moved the camera, so it goes back to a depth of 100 before the second. LookAt
  // takes the target first, then the eye, then the up vector.
  camera.LookAt(Vec3F(0, 0, 0), Vec3F(0, 0, -100), Vec3F(0, 1, 0));
  camera.Update();
  // z ends near -88.89. A notch each way does not cancel out, because the factors 1.1 and 0.9 are
  // not reciprocals.
  EXPECT_NEAR(turn(-120), -100.0f + 100.0f * (1.0f / 0.9f - 1.0f), 0.01f);  // forward by about 11.11
}

TEST_F(CanvasTest, ARightControlDragLaysARowOfCopiesTwoRadiiApart) {
  // A ball of radius 5 with a sphere collision shape and a physics property.
  AssetEntityModel* asset = AddSphereModel("Rock", 5.0f);
  // AddSphereModel has just added its scene graph, so it is the last of its group. Adding another
  // one before this line would pick the wrong graph.
  auto* graph = static_cast<AssetSceneGraph*>(package->groups[AssetType::SceneGraph].back());
  auto* sphere = static_cast<MeshObject*>(graph->GetSceneGraph()->GetChild(0).Get());
  // The shape goes on the source mesh before the scene graph property is made from the graph and
  // the entity from the model, because the spacing checked below is read from the entity's own
  // shape.
  sphere->SetCollisionShape(PhysicsShape::Type::Sphere, 0);
  auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
  model->SetProperty(EntityModelPhysicsProperty::Create(nullptr));
  model->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
  Entity* rock = Entities()->AddEntity(model, "rock");
  Command(EditorFrame::kMoveMode);
  const wxPoint press = Middle(kTop) + wxPoint(-12, 12);  // on the rock, clear of the handles
  // This click only selects. Right Control is not held yet, so it cannot leave a copy.
  Mouse(Canvas(kTop), wxEVT_LEFT_DOWN, press.x, press.y);
  Mouse(Canvas(kTop), wxEVT_LEFT_UP, press.x, press.y);
  Pass();
  Pass();
  ASSERT_EQ(Canvas(kTop)->GetSelectedEntity(), rock);
  // The editor reads its keys through a replaceable source, so a held key can be simulated without
  // a keyboard.
  SetEditorKeySource([](EditorKey key) { return key == EditorKey::RightControl; });
  Mouse(Canvas(kTop), wxEVT_LEFT_DOWN, press.x, press.y);
  // Twelve moves of 10 pixels make 30 units in all. The steps must stay small: a copy can only be
  // left when a move is handled, so each one overshoots the pitch by up to a step, which the 2.6
  // in the checks below allows for. With a pitch of 10.5, say, copies would fall at 12.5 and 25
  // and the moving entity would stop at 30.
  for (int step = 1; step <= 12; ++step) Mouse(Canvas(kTop), wxEVT_MOTION, press.x + 10 * step, press.y + 1);
  Mouse(Canvas(kTop), wxEVT_LEFT_UP, press.x + 120, press.y + 1);
  // About 2.5 units a step: a copy is left each time the moving one has gone twice the
  // shape's world radius.
  std::vector<MeshObject*> objects;
  CollectMeshObjects(rock->GetSceneNode(), objects, true);
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_NE(objects[0]->GetCollisionShape(), nullptr);
  // The pitch comes from the shape's actual world bound rather than an assumed radius of 5.
  const float pitch = 2.0f * objects[0]->GetCollisionShape()->m_WorldBound.radius;
  ASSERT_GT(pitch, 9.0f);
  ASSERT_EQ(Entities()->GetEntityCount(), 3u);
  std::vector<float> xs;
  for (size_t i = 0; i < 3; ++i) xs.push_back(TransformOf(Entities()->GetEntity(i))->translation.x);
  std::sort(xs.begin(), xs.end());
  EXPECT_GE(xs[0], pitch);
  EXPECT_LT(xs[0], pitch + 2.6f);
  EXPECT_GE(xs[1] - xs[0], pitch);
  EXPECT_LT(xs[1] - xs[0], pitch + 2.6f);
  // The last gap is shorter than the pitch, since the drag ends before another copy is due.
  EXPECT_LT(xs[2] - xs[1], pitch);
  // The press and the moves differ by one pixel vertically, and that must not shift the row off
  // its line.
  for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(TransformOf(Entities()->GetEntity(i))->translation.z, 0.0f);
}

TEST_F(CanvasTest, LeftShiftKeepsOnlyTheLargerAxisOfTheDrag) {
  Entity* ball = SelectedBall(kTop, EditorFrame::kUniformScaleMode);
  SetEditorKeySource([](EditorKey key) { return key == EditorKey::LeftShift; });
  Drag(kTop, Middle(kTop), wxPoint(12, -5));  // acts as (12, 0): no vertical, no scale
  EXPECT_FLOAT_EQ(TransformOf(ball)->scale.x, 1.0f);
  // Both axes moved 5 pixels, and the tie goes to the vertical one: 5 pixels up add 0.05.
  Drag(kTop, Middle(kTop), wxPoint(5, -5));  // acts as (0, -5)
  EXPECT_FLOAT_EQ(TransformOf(ball)->scale.x, 1.05f);
}

TEST_F(CanvasTest, ARotateDragOfThirtyPixelsTurnsOneRadianAboutTheViewsUpAxis) {
  Entity* ball = SelectedBall(kTop, EditorFrame::kRotateMode);
  // Inside the rings: the press belongs to the canvas, not the gizmo.
  PostSpy spy({MessageType::EntityTransformChanged});
  Drag(kTop, Middle(kTop), wxPoint(30, 0));
  Pass();
  // TOP looks down with z up the screen: the turn is about z.
  const Vec3F r = TransformOf(ball)->rotation;
  // Rotations are in degrees, and one radian is 57.29579 of them. The sign is left open.
  EXPECT_NEAR(std::fabs(r.z), 57.29579f, 0.01f);
  EXPECT_NEAR(r.x, 0.0f, 1e-3f);
  EXPECT_NEAR(r.y, 0.0f, 1e-3f);
  // A press, a move and a release together must announce the change just once.
  EXPECT_EQ(spy.Count(MessageType::EntityTransformChanged), 1);
}

TEST_F(CanvasTest, LeftControlClickSelectsANewCopy) {
  Entity* ball = SelectedBall(kTop, EditorFrame::kSelectMode);
  // Set only now, so that the click inside SelectedBall selects the ball without copying it.
  SetEditorKeySource([](EditorKey key) { return key == EditorKey::LeftControl; });
  const size_t count = Entities()->GetEntityCount();
  const wxPoint at = Middle(kTop);
  Mouse(Canvas(kTop), wxEVT_LEFT_DOWN, at.x, at.y);
  Mouse(Canvas(kTop), wxEVT_LEFT_UP, at.x, at.y);
  EXPECT_EQ(Entities()->GetEntityCount(), count + 1);
  // The canvas has the copy selected as soon as the click returns. The entity manager's selection
  // is read only after the passes below.
  Entity* copy = Canvas(kTop)->GetSelectedEntity();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, ball);
  Pass();
  Pass();
  // The copy replaces the ball in the selection and does not join it.
  ASSERT_EQ(Entities()->GetSelection().size(), 1u);
  EXPECT_EQ(Entities()->GetSelection().front(), copy);
}

TEST_F(CanvasTest, ARectangleSelectsWhatItEnclosesAndDeleteRemovesTheSelection) {
  AddSphereEntity(Vec3F(-10, 0, 0), 2.0f);
  AddSphereEntity(Vec3F(10, 0, 0), 2.0f);
  AddSphereEntity(Vec3F(40, 0, 0), 2.0f);
  const wxPoint m = Middle(kTop);
  // 20 units either side of the origin, 4 pixels to the unit.
  Drag(kTop, m + wxPoint(-80, -40), wxPoint(160, 80));
  Pass();
  Pass();
  EXPECT_EQ(Entities()->GetSelection().size(), 2u);
  PostSpy spy({MessageType::DeleteSelectedEntities});
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = WXK_DELETE;
  // Handing the key to the canvas directly makes the test independent of keyboard focus.
  Canvas(kTop)->GetEventHandler()->ProcessEvent(key);
  Pass();
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(spy.Count(MessageType::DeleteSelectedEntities), 1);
  // Two of the three balls were selected, so the one at 40 is left.
  EXPECT_EQ(Entities()->GetEntityCount(), 1u);
}

TEST_F(CanvasTest, TheViewConfigDialogSetsOptionsAndTheCameraType) {
  ToolViewport* viewport = ViewportOf(kTop);
  // The grid must be on at the start, or unticking its box would prove nothing.
  ASSERT_TRUE(viewport->IsOptionOn(Viewport::Grid));
  // Queued before the right click further down, which opens the dialog and does not return until
  // it has closed.
  ScheduleInModalLoop([] {
    auto* popup = FindModal<ToolRenderingCanvasViewConfigPopup>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetTitle(), "View Config");
    // The controls are found by window id, 44 for the grid box and 41 for the camera choice, so
    // these numbers must match the dialog's.
    auto* grid = dynamic_cast<wxCheckBox*>(popup->FindWindow(44));
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->GetValue());
    grid->SetValue(false);
    // wxWidgets sends no event when SetValue or SetSelection is called from code, so the events a
    // user would cause are built by hand, here and for the choice.
    wxCommandEvent checked(wxEVT_CHECKBOX, 44);
    checked.SetInt(0);
    popup->GetEventHandler()->ProcessEvent(checked);
    auto* choice = dynamic_cast<wxChoice*>(popup->FindWindow(41));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->GetSelection(), ToolViewport::kTop);
    choice->SetSelection(ToolViewport::kFront);
    wxCommandEvent chosen(wxEVT_CHOICE, 41);
    chosen.SetInt(ToolViewport::kFront);
    popup->GetEventHandler()->ProcessEvent(chosen);
    // Ends the modal loop, so the right click returns and the checks after it can run.
    popup->EndModal(0);
  });
  wxMouseEvent right(wxEVT_RIGHT_DOWN);
  Canvas(kTop)->GetCameraLabel()->GetEventHandler()->ProcessEvent(right);
  EXPECT_FALSE(viewport->IsOptionOn(Viewport::Grid));
  EXPECT_EQ(viewport->GetCameraType(), ToolViewport::kFront);
  EXPECT_EQ(Canvas(kTop)->GetCameraLabel()->GetLabel(), "FRONT");
}

// Escape closes the dialog as a Cancel button would; other keys stay with its controls.
TEST_F(CanvasTest, EscapeClosesTheViewConfigDialog) {
  // Each starts at a value the checks below reject, so the test also fails if the script never
  // runs.
  bool modalAfterOtherKey = false, modalAfterEscape = true;
  int answer = 0;
  ScheduleInModalLoop([&] {
    auto* popup = FindModal<ToolRenderingCanvasViewConfigPopup>();
    ASSERT_NE(popup, nullptr);
    // A char hook event reaches the dialog ahead of the focused control, which is why other keys
    // have to be left alone.
    wxKeyEvent other(wxEVT_CHAR_HOOK);
    other.m_keyCode = 'A';
    popup->GetEventHandler()->ProcessEvent(other);
    modalAfterOtherKey = popup->IsModal();
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    popup->GetEventHandler()->ProcessEvent(escape);
    modalAfterEscape = popup->IsModal();
    answer = popup->GetReturnCode();
    // If Escape did not close the dialog, this does, so the test fails at its checks instead of
    // hanging in the modal loop.
    if (modalAfterEscape) popup->EndModal(0);
  });
  wxMouseEvent right(wxEVT_RIGHT_DOWN);
  Canvas(kTop)->GetCameraLabel()->GetEventHandler()->ProcessEvent(right);
  EXPECT_TRUE(modalAfterOtherKey);
  EXPECT_FALSE(modalAfterEscape);
  EXPECT_EQ(answer, wxID_CANCEL);
}

// The gizmo's effect exists for both back ends; Direct3D 11 compiles it whenever a
// gizmo draws (the view tests), this compiles the Direct3D 9 one for its keys.
TEST(GizmoEffect, TheDirect3D9EffectCompiles) {
  const std::string source = TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Shader/DX9/Gizmo.fx");
  ASSERT_FALSE(source.empty());
  // The key is turned into macros, so the same source can compile differently for each. It is
  // built once with no bits set and once with bits 23 and 24 set together.
  for (uint32_t key : {0u, (1u << 23) | (1u << 24)}) {
    Material material(AssetLocation::MakeEmpty(0));
    CompiledMaterial compiled;
    compiled.key = key;
    compiled.owner = &material;
    CompiledMaterialRendererDataDX9 data;
    data.compiledMaterial = &compiled;
    std::vector<D3DXMACRO> macros;
    // D3DX reads the macros up to an entry with null members, so the list has to end with one.
    data.InitMacros(&macros);
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffectCompiler(source.data(), UINT(source.size()), macros.data(), nullptr, 0, &compiler,
                                          &errors);
    // Fatal, because the compiler is used next. The message carries the errors D3DX found while
    // parsing.
    ASSERT_TRUE(SUCCEEDED(hr) && compiler) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* compileErrors = nullptr;
    // Creating the compiler only parses the source; the shaders themselves are compiled here.
    hr = compiler->CompileEffect(0, &code, &compileErrors);
    // Not fatal, so that a failure still reaches the releases below. Either buffer may be null,
    // depending on the outcome, hence the tests before each Release.
    EXPECT_TRUE(SUCCEEDED(hr)) << (compileErrors ? static_cast<const char*>(compileErrors->GetBufferPointer()) : "");
    if (code) code->Release();
    if (compileErrors) compileErrors->Release();
    if (errors) errors->Release();
    compiler->Release();
  }
}

}  // namespace
}  // namespace EditorTest
