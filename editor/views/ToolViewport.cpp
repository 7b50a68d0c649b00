/*
 * Draws one editor 3D view and keeps its cameras in step with the window size and the camera type.
 * Create sets the type, lets Init build the painter and the helper objects, then calls SetSize,
 * which supplies the pixel size the projections depend on. Draw paints the level and the grid
 * scene through the painter, then sends the selection boxes, rubber band and tripod straight to
 * the renderer, loading the matching camera before each pass, and ends with the gizmo. The overlay
 * and axis cameras measure in pixels from the window's centre, with y pointing up.
 */
#include "editor/views/ToolViewport.h"

#include <algorithm>

#include "editor/views/Gizmo.h"
#include "editor/views/ToolRenderingCanvas.h"
#include "engine/core/Log.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/LevelPaintSource.h"

namespace Tamrin {

namespace {

// The four bytes of a vertex colour in memory order.
constexpr uint32_t Bytes(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
  // b0 lands in the lowest byte, which a little-endian machine stores first: Bytes(255, 0, 0, 255)
  // is 0xFF0000FF and lies in memory as 255, 0, 0, 255.
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}
constexpr uint32_t kRed = Bytes(255, 0, 0, 255);
constexpr uint32_t kBlack = Bytes(0, 0, 0, 255);
constexpr uint32_t kWhite = Bytes(255, 255, 255, 255);

// kPlacements is indexed by the CameraType value, so its rows must keep the enum's order. The up
// vector must not be parallel to the viewing direction, so TOP and BOTTOM, which look along y, use
// z. gridU and gridV span the grid's plane: it faces the camera in the six axis views and is the
// ground plane y = 0 in the perspective view.
struct CameraPlacement {
  Vec3F eye;
  Vec3F up;
  Vec3F gridU;
  Vec3F gridV;
};

// Eye = -100 x the viewing direction; the perspective direction is (-1, -1, 1).
const CameraPlacement kPlacements[7] = {
    {{-100, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},   // LEFT
    {{100, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}},     // RIGHT
    {{0, 100, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},     // TOP
    {{0, -100, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 1}},   // BOTTOM
    {{0, 0, -100}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},    // FRONT
    {{0, 0, 100}, {0, 1, 0}, {-1, 0, 0}, {0, 1, 0}},    // BACK
    {{100, 100, -100}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  // PERSPECTIVE
};

// Direct draws use the matrices the renderer holds at that moment, so a pass must call this before
// its first Draw or it inherits the camera of the pass before.
void SetRendererCamera(Renderer* renderer, const Camera& camera) {
  renderer->view = camera.view;
  renderer->projection = camera.projection;
}

// Takes two points and one colour pair per line: count = 3 needs 6 points and 3 pairs.
RefPtr<MeshObject> MakeLineObject(const Vec3F* points, const uint32_t (*colors)[2], uint32_t count, bool unlit) {
  RefPtr<MeshObject> object(new MeshObject(Mesh::CreateLineList(points, colors, count)));
  if (unlit) object->flags |= SceneObject::Flag::Unlit;
  object->Update();
  return object;
}

}  // namespace

ToolViewport* ToolViewport::Create(int cameraType, GraphicsScene* scene, ToolRenderingCanvas* canvas) {
  const wxSize client = canvas->GetClientSize();
  auto* viewport = new ToolViewport;
  // No grid scene exists yet, so this cannot build a grid; Init does that for the type stored
  // here.
  viewport->SetCameraType(cameraType);
  viewport->m_view.scene = scene;
  viewport->Init();
  viewport->window = canvas;
  // Comes after Init because it also places the tripod that Init creates.
  viewport->SetSize(Vec2I(client.x, client.y));
  return viewport;
}

ToolViewport::ToolViewport() : m_camera(new Camera) { m_view.SetCamera(m_camera); }

ToolViewport::~ToolViewport() {
  delete m_pPainter;
  delete m_pGridScene;
}

void ToolViewport::Init() {
  delete m_pPainter;
  m_pPainter = new DefaultScenePainter;
  m_pPainter->Init();
  options |= 1u << Scene | 1u << Grid | 1u << Boundary;
  // Must precede UpdateAxisCamera, which skips placing the tripod while there is none.
  CreateAxisObject();
  m_axisCamera.LookAt(Vec3F(0, 0, 0), Vec3F(0, 0, -1), Vec3F(0, 1, 0));
  m_axisCamera.Update();
  UpdateAxisCamera();
  PlaceCamera();
  CreateEditorObjects();
}

void ToolViewport::SetCameraType(int type) {
  // Choosing the current type again leaves the camera where the user has moved it.
  if (type == m_cameraType) return;
  m_cameraType = type;
  PlaceCamera();
  UpdateProjection();
  CreateGrid();
}

void ToolViewport::SetSize(const Vec2I& size) {
  // Stored first, since the three updates below read width and height.
  width = size.x;
  height = size.y;
  UpdateOverlayCamera();
  UpdateAxisCamera();
  UpdateProjection();
}

void ToolViewport::OnRemove() {
  if (m_pGridScene) m_pGridScene->OnRemove();
}

void ToolViewport::GetGridAxes(int type, Vec3F& u, Vec3F& v) {
  // The range check keeps the lookup inside the table; an unknown type gets the ground plane.
  if (type < 0 || type > kPerspective) {
    u = Vec3F(1, 0, 0);
    v = Vec3F(0, 0, 1);
    return;
  }
  u = kPlacements[type].gridU;
  v = kPlacements[type].gridV;
}

void ToolViewport::PlaceCamera() {
  const CameraPlacement& placement = kPlacements[std::clamp(m_cameraType, 0, int(kPerspective))];
  m_camera->LookAt(Vec3F(0, 0, 0), placement.eye, placement.up);
  m_camera->Update();
}

void ToolViewport::UpdateProjection() {
  // A window without width would make the aspect a division by zero, so the previous projection
  // stays until a real size arrives.
  if (width == 0) return;
  CameraParams& p = m_camera->params;
  p.nearPlane = kNearPlane;
  if (m_cameraType == kPerspective) {
    p.orthographic = 0;
    p.farPlane = kPerspectiveFar;
    p.aspect = float(height) / float(width);
    p.fov = 0.785398f;
  } else {
    p.orthographic = 1;
    // Four pixels to the unit: an 800 x 600 window shows 200 x 150 units, so the 100-unit grid is
    // 400 pixels wide. The division is on integers, so 802 also gives 200.
    p.orthoWidth = float(width / 4);
    p.orthoHeight = float(height / 4);
    FitOrthographicDepth();
  }
  // Needed even after FitOrthographicDepth, which rebuilds the projection only if the far plane
  // changes; a new window size alone would otherwise have no effect.
  m_camera->UpdateProjection();
}

void ToolViewport::FitOrthographicDepth() {
  CameraParams& p = m_camera->params;
  if (!p.orthographic) return;
  const Vec3F eye = m_camera->transform.position;
  // The grid lies around the origin; the scene's bound may lie anywhere.
  float reach = Vec3Length(eye) + kOrthographicDepth;
  // With the eye 100 units from the origin, reach starts at 1100. A scene bound centred 1500 units
  // from the eye with radius 200 raises it to 1700. A bound that is still invalid after the update
  // is ignored.
  if (GraphicsScene* scene = m_view.scene) {
    if (!scene->GetBound().valid) scene->UpdateBound();
    const AABBSphereBound& bound = scene->GetBound();
    if (bound.valid) reach = std::max(reach, Vec3Length(bound.centre - eye) + bound.radius);
  }
  // Draw calls this for each frame; an unmoved camera and an unchanged bound give exactly the same
  // value, so the projection is not rebuilt.
  if (p.farPlane == reach) return;
  p.farPlane = reach;
  m_camera->UpdateProjection();
}

void ToolViewport::SetPixelProjection(Camera& camera, float nearPlane, float farPlane) const {
  CameraParams& p = camera.params;
  p.orthographic = 1;
  p.nearPlane = nearPlane;
  p.farPlane = farPlane;
  p.orthoWidth = float(width);
  p.orthoHeight = float(height);
  camera.UpdateProjection();
}

void ToolViewport::UpdateOverlayCamera() {
  SetPixelProjection(m_overlayCamera, kNearPlane, 1000.0f);
  m_overlayCamera.Update();
}

void ToolViewport::UpdateAxisCamera() {
  SetPixelProjection(m_axisCamera, kNearPlane, 1000.0f);
  const CameraParams& p = m_axisCamera.params;
  if (!m_axisObject) return;
  // Puts the tripod 40 pixels from the left and bottom edges: 800 x 600 gives (-360, -260). Its
  // lines are 30 long, so they stay inside the window at any rotation.
  m_axisObject->transform.position = Vec3F(float(40 - width / 2), float(40 - height / 2), p.nearPlane + 100.0f);
  m_axisObject->Update();
}

void ToolViewport::CreateAxisObject() {
  if (m_axisObject) return;
  const Vec3F points[6] = {{0, 0, 0}, {30, 0, 0}, {0, 0, 0}, {0, 30, 0}, {0, 0, 0}, {0, 0, 30}};
  const uint32_t red = kRed, green = Bytes(0, 255, 0, 255), blue = Bytes(0, 0, 255, 255);
  const uint32_t colors[3][2] = {{red, red}, {green, green}, {blue, blue}};
  m_axisObject = MakeLineObject(points, colors, 3, true);
}

void ToolViewport::CreateEditorObjects() {
  if (m_pGridScene) {
    m_pGridScene->OnRemove();
    delete m_pGridScene;
  }
  m_pGridScene = GraphicsScene::Create(nullptr);
  m_boxObject = RefPtr<MeshObject>(new MeshObject(Mesh::CreateWireBox(kRed)));
  m_boxObject->Update();
  // A unit square whose top left corner is the origin and which extends right and down, so
  // DrawSelectionRectangle can use the scale as the size and the position as the corner.
  const Vec3F outline[8] = {{0, 0, 10}, {1, 0, 10}, {1, 0, 10}, {1, -1, 10},
                            {1, -1, 10}, {0, -1, 10}, {0, -1, 10}, {0, 0, 10}};
  const uint32_t colors[4][2] = {{kRed, kRed}, {kRed, kRed}, {kRed, kRed}, {kRed, kRed}};
  m_rectangleObject = MakeLineObject(outline, colors, 4, true);
  SetPixelProjection(m_overlayCamera, -100.0f, 100.0f);
  m_overlayCamera.Update();
  CreateGrid();
}

void ToolViewport::CreateGrid() {
  if (!m_pGridScene) return;
  // Without this the grid of the previous camera type would remain beside the new one.
  if (m_gridNode) m_pGridScene->RemoveSceneObject(m_gridNode.Get());
  Vec3F u, v;
  GetGridAxes(m_cameraType, u, v);
  Vec3F points[44];
  uint32_t colors[22][2];
  for (int i = 0; i <= 10; ++i) {
    const float t = 10.0f * float(i) - 50.0f;
    const uint32_t color = i == 5 ? kBlack : kWhite;
    points[2 * i] = u * -50.0f + v * t;
    points[2 * i + 1] = u * 50.0f + v * t;
    points[2 * (11 + i)] = u * t - v * 50.0f;
    points[2 * (11 + i) + 1] = u * t + v * 50.0f;
    colors[i][0] = colors[i][1] = colors[11 + i][0] = colors[11 + i][1] = color;
  }
  RefPtr<MeshObject> grid = MakeLineObject(points, colors, 22, true);
  RefPtr<TopSceneNode> node(new TopSceneNode);
  node->AddChild(RefPtr<SceneObject>(grid.Get()));
  node->Update();
  m_gridNode = RefPtr<SceneNode>(node.Get());
  m_pGridScene->AddSceneObject(RefPtr<SceneObject>(node.Get()), false);
}

void ToolViewport::Draw() {
  if (!GetSwapChain()) {
    ReportAssert("m_spSwapChain", "ToolViewport", 92);
    return;
  }
  m_view.ShowHelpers = true;
  m_view.ShowCollision = IsOptionOn(Collision);
  m_view.Wireframe = IsOptionOn(Wireframe);
  m_view.Shadow = IsOptionOn(Shadow);
  m_view.SSAO = IsOptionOn(SSAO);
  m_view.ShowSkyBox = IsOptionOn(SkyBox);
  m_view.Glow = true;
  // Repeated here because the camera or the scene's bound may have changed since the last SetSize.
  FitOrthographicDepth();

  const Vec2I size(width, height);
  const RefPtr<RenderTargetGroup> target = GetSwapChain()->GetRenderTargetGroup();
  LevelPaintSource source(level);
  m_pPainter->PaintToTarget(target, backgroundColor, m_view, level ? &source : nullptr, 1.0f, size);

  // The option only flips the node's Hidden flag, so switching the grid does not rebuild it.
  if (m_gridNode) {
    if (IsOptionOn(Grid)) m_gridNode->flags &= uint8_t(~SceneObject::Flag::Hidden);
    else m_gridNode->flags |= SceneObject::Flag::Hidden;
  }
  m_pPainter->PaintSimple(backgroundColor, size, m_view, m_pGridScene, target, 1.0f);

  DrawSelectionBoxes();
  DrawSelectionRectangle();
  DrawAxisObject();
  if (gizmo) gizmo->Render(&m_view, size);
  ++drawCount;
}

void ToolViewport::DrawSelectionBoxes() {
  // Reset before the early returns, so a frame without boxes reports 0.
  m_boxesDrawn = 0;
  if (!level) return;
  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  if (!entities) {
    ReportAssert("pEntityManager", "ToolViewport", 138);
    return;
  }
  if (entities->GetSelection().empty()) return;
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  SetRendererCamera(renderer, *m_camera);
  MaterialGlobalEnvironment environment;
  environment.renderFlags = MaterialGlobalEnvironment::Flag::DepthWrite | MaterialGlobalEnvironment::Flag::DepthTest;
  for (Entity* entity : entities->GetSelection()) {
    EntityModel* model = entity->GetModel();
    if (!model || !model->GetProperty(EntityModelProperty::Type::SceneGraph)) continue;
    // An entity whose node is not built yet has no box; the others still get theirs.
    TopSceneNode* node = entity->GetSceneNode();
    if (!node) continue;
    const AABBSphereBound& bound = node->worldBound;
    // One box object serves all selected entities, stretched to each bound in turn: half extents
    // (1, 2, 3) give the scale (2, 4, 6).
    m_boxObject->transform.scale = bound.halfExtents * 2.0f;
    m_boxObject->transform.position = bound.centre;
    m_boxObject->Update();
    renderer->Draw(m_boxObject.Get(), environment);
    ++m_boxesDrawn;
  }
}

void ToolViewport::DrawSelectionRectangle() {
  const int32_t x1 = selection[0], y1 = selection[1], x2 = selection[2], y2 = selection[3];
  // Covers the all-zero "none" state and also a band that has no width or no height yet.
  if (x1 == x2 || y1 == y2) return;
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  m_rectangleObject->transform.scale = Vec3F(float(x2 - x1), float(y2 - y1), 1.0f);
  // Turns window pixels, with y down from the top left, into overlay units. In an 800 x 600 window
  // the band 100, 50, 300, 150 gets position (-300, 250) and scale (200, 100). Dragging left or up
  // makes the scale negative, which mirrors the square to the other side of the press point.
  m_rectangleObject->transform.position = Vec3F(float(x1 - width / 2), float(height / 2 - y1), 0.0f);
  m_rectangleObject->Update();
  SetRendererCamera(renderer, m_overlayCamera);
  MaterialGlobalEnvironment environment;
  // With neither depth flag set, the band is drawn over the scene whatever its depth, unlike the
  // selection boxes, which are depth tested.
  environment.renderFlags = 0;
  renderer->Draw(m_rectangleObject.Get(), environment);
}

void ToolViewport::DrawAxisObject() {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer || !m_axisObject) return;
  // Copied for each frame, so the tripod follows the view camera's turning while its own camera
  // stays fixed.
  m_axisObject->transform.rotation = m_camera->transform.rotation;
  m_axisObject->Update();
  SetRendererCamera(renderer, m_axisCamera);
  MaterialGlobalEnvironment environment;
  environment.renderFlags = 0;
  renderer->Draw(m_axisObject.Get(), environment);
}

}  // namespace Tamrin
