/*
 * Turns mouse, key and message input on one level view into selection, entity transforms and
 * camera movement. A press records the mouse position and the starting camera and entity state;
 * each motion event then recomputes the result from that state and the total offset, so errors do
 * not build up, and the release announces the change. The gizmo, when there is one, is offered
 * left-button and motion events first and can swallow them. Selection is held locally in
 * m_pSelectedEntity and also announced through posted messages, whose replies come back to the
 * handlers here. Camera changes end with Camera::Update and a repaint.
 */
#include "editor/views/ToolRenderingCanvas.h"

#include <algorithm>
#include <cmath>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "editor/views/AssetDragDrop.h"
#include "editor/views/EditorMath.h"
#include "editor/views/Gizmo.h"
#include "editor/views/KeyState.h"
#include "editor/views/ToolViewport.h"
#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

// Indexed by camera type, so the order must match the numeric cases below: 0 and 1 look along x, 2
// and 3 along y, 4 and 5 along z, and 6 is the perspective view. The popup's choice list is filled
// in the same order.
const char* const kCameraNames[7] = {"LEFT", "RIGHT", "TOP", "BOTTOM", "FRONT", "BACK", "PERSPECTIVE"};

using PT = EntityModelProperty::Type;

// Null when the entity, its model or its Transform property is missing, so callers need just one
// check.
EntityModelTransformProperty* TransformOf(Entity* entity) {
  if (!entity || !entity->GetModel()) return nullptr;
  return static_cast<EntityModelTransformProperty*>(entity->GetModel()->GetProperty(PT::Transform));
}

EntityManager* EntitiesOf(Level* level) {
  return level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
}

GraphicsScene* SceneOf(Level* level) {
  return level ? dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene)) : nullptr;
}

// The point a view turns about or focuses on: the Translation, or the centre of the
// scene-graph node's bound when the entity has one.
bool EntityCentre(Entity* entity, Vec3F& centre) {
  // Entity must not be null. A missing model is the one failure; a model with neither Transform
  // nor scene node returns true and leaves centre as the caller set it.
  if (EntityModelTransformProperty* transform = TransformOf(entity)) centre = transform->translation;
  else if (!entity->GetModel()) return false;
  if (TopSceneNode* node = entity->GetSceneNode()) centre = node->worldBound.centre;
  return true;
}

// Distance along the viewing direction, not straight-line distance. Perspective scaling needs this
// one, because the visible width grows with depth.
float ViewDepth(const Camera& camera, const Vec3F& point) {
  Vec3F p;
  Vec3TransformCoord(p, point, camera.view);
  return p.z;
}

}  // namespace

// ---- label and view configuration

wxBEGIN_EVENT_TABLE(ToolRenderingCanvasCameraModeText, wxStaticText)
  EVT_RIGHT_DOWN(ToolRenderingCanvasCameraModeText::OnRightDown)
wxEND_EVENT_TABLE()

ToolRenderingCanvasCameraModeText::ToolRenderingCanvasCameraModeText(ToolRenderingCanvas* canvas)
    : wxStaticText(canvas, wxID_ANY, "Camera Mode", wxPoint(10, 10), wxDefaultSize, 0, "staticText"),
      m_pCanvas(canvas) {}

// The popup lives on the stack, which works because ShowModal does not return until it is closed.
// Move expects screen coordinates, hence the conversion from the label's own.
void ToolRenderingCanvasCameraModeText::OnRightDown(wxMouseEvent& event) {
  ToolRenderingCanvasViewConfigPopup popup(this, m_pCanvas);
  popup.Move(ClientToScreen(event.GetPosition()));
  popup.ShowModal();
}

wxBEGIN_EVENT_TABLE(ToolRenderingCanvasViewConfigPopup, wxDialog)
  EVT_CHOICE(ToolRenderingCanvasViewConfigPopup::kCameraTypeId, ToolRenderingCanvasViewConfigPopup::OnCameraTypeSelected)
  EVT_COMMAND_RANGE(ToolRenderingCanvasViewConfigPopup::kFirstOptionId, ToolRenderingCanvasViewConfigPopup::kLastOptionId,
                    wxEVT_CHECKBOX, ToolRenderingCanvasViewConfigPopup::OnViewOptionChecked)
wxEND_EVENT_TABLE()

namespace {

struct OptionRow {
  int id;
  const char* label;
  Viewport::Option option;
};

// Rows are in display order, not id order. Each id must lie between kFirstOptionId and
// kLastOptionId, or the event table will not route its checkbox to OnViewOptionChecked.
const OptionRow kOptionRows[] = {
    {42, "Scene", Viewport::Scene},           {47, "Wireframe", Viewport::Wireframe},
    {43, "Navigation Mesh", Viewport::NavigationMesh}, {44, "Grid", Viewport::Grid},
    {46, "Boundary", Viewport::Boundary},     {45, "Collision", Viewport::Collision},
    {48, "Hiding Spots", Viewport::HidingSpots}, {49, "SkyBox", Viewport::SkyBox},
    {50, "Shadow", Viewport::Shadow},         {51, "SSAO", Viewport::SSAO},
    {52, "UI", Viewport::UI},
};

}  // namespace

ToolRenderingCanvasViewConfigPopup::ToolRenderingCanvasViewConfigPopup(wxWindow* parent, ToolRenderingCanvas* canvas)
    : wxDialog(parent, wxID_ANY, "View Config", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_pCanvas(canvas) {
  CreateControls();
  // The dialog has no Cancel button for wxWidgets to press on Escape.
  Bind(wxEVT_CHAR_HOOK, &ToolRenderingCanvasViewConfigPopup::OnCharHook, this);
}

void ToolRenderingCanvasViewConfigPopup::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_ESCAPE) {
    // Skipping passes other keys on, so the choice and the checkboxes can still be worked from the
    // keyboard.
    event.Skip();
    return;
  }
  // EndModal is valid just for a dialog run by ShowModal; one shown modelessly has to be closed
  // instead.
  if (IsModal()) EndModal(wxID_CANCEL);
  else Close();
}

// An id without a row gives Invalid.
uint32_t ToolRenderingCanvasViewConfigPopup::OptionOfId(int id) {
  for (const OptionRow& row : kOptionRows)
    if (row.id == id) return row.option;
  return Viewport::Invalid;
}

// Reads the current state from the viewport as the controls are made. Without a viewport the first
// camera type is shown and all boxes are clear. Setting the values from code sends no events, so
// filling the dialog does not call the handlers below.
void ToolRenderingCanvasViewConfigPopup::CreateControls() {
  ToolViewport* viewport = m_pCanvas->GetToolViewport();
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* cameraBox = new wxStaticBoxSizer(wxVERTICAL, panel, "Camera Type");
  wxArrayString names;
  for (const char* name : kCameraNames) names.Add(name);
  auto* choice = new wxChoice(panel, kCameraTypeId, wxDefaultPosition, wxDefaultSize, names);
  choice->SetSelection(viewport ? viewport->GetCameraType() : 0);
  cameraBox->Add(choice, 0, wxALL, 2);
  sizer->Add(cameraBox, 0, wxALL | wxEXPAND, 2);
  auto* optionBox = new wxStaticBoxSizer(wxVERTICAL, panel, "View Option");
  for (const OptionRow& row : kOptionRows) {
    auto* box = new wxCheckBox(panel, row.id, row.label);
    box->SetValue(viewport && viewport->IsOptionOn(row.option));
    optionBox->Add(box, 0, wxALL, 2);
  }
  sizer->Add(optionBox, 0, wxALL | wxEXPAND, 2);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  Fit();
}

void ToolRenderingCanvasViewConfigPopup::OnCameraTypeSelected(wxCommandEvent& event) {
  ToolViewport* viewport = m_pCanvas->GetToolViewport();
  if (!viewport) return;
  // The type is set first because the label text is read back from the viewport and FocusSelection
  // places the camera along its current axes.
  viewport->SetCameraType(event.GetSelection());
  m_pCanvas->UpdateCameraModeText();
  m_pCanvas->FocusSelection();
  m_pCanvas->Refresh(false);
}

void ToolRenderingCanvasViewConfigPopup::OnViewOptionChecked(wxCommandEvent& event) {
  ToolViewport* viewport = m_pCanvas->GetToolViewport();
  if (!viewport) return;
  const uint32_t option = OptionOfId(event.GetId());
  if (option == Viewport::Invalid) ReportAssert("option != Viewport::Invalid", "ToolRenderingCanvas", 227);
  viewport->SetOption(Viewport::Option(option), event.IsChecked());
  m_pCanvas->Refresh(false);
}

// ---- the canvas

wxBEGIN_EVENT_TABLE(ToolRenderingCanvas, RenderingCanvas)
  EVT_PAINT(ToolRenderingCanvas::OnPaint)
  EVT_MOUSEWHEEL(ToolRenderingCanvas::OnMouseWheel)
  EVT_MIDDLE_DOWN(ToolRenderingCanvas::OnMiddleDown)
  EVT_MIDDLE_UP(ToolRenderingCanvas::OnMiddleUp)
  EVT_MOTION(ToolRenderingCanvas::OnMotion)
  EVT_LEFT_DOWN(ToolRenderingCanvas::OnLeftDown)
  EVT_LEFT_UP(ToolRenderingCanvas::OnLeftUp)
  EVT_KEY_DOWN(ToolRenderingCanvas::OnKeyDown)
  EVT_SIZE(ToolRenderingCanvas::OnToolSize)
wxEND_EVENT_TABLE()

ToolRenderingCanvas::ToolRenderingCanvas(wxWindow* parent, Level* level)
    : RenderingCanvas(parent), m_pLevel(level), m_cameraStartRotation(Mat3F::Identity()) {}

// Handlers are removed first so no message reaches a half-destroyed canvas. The viewport holds a
// plain pointer to the gizmo, so it is cleared before the gizmo is deleted.
ToolRenderingCanvas::~ToolRenderingCanvas() {
  UnregisterMessageHandlers();
  if (ToolViewport* viewport = GetToolViewport()) viewport->gizmo = nullptr;
  delete m_pGizmo;
  m_pGizmo = nullptr;
}

// Creates what the constructor leaves out. Until it runs m_pLabel is null, which is why the label
// methods test for it. The label is a child window and the drop target passes to wxWidgets, so
// neither is deleted by this class.
void ToolRenderingCanvas::Init() {
  RegisterMessageHandlers();
  m_pLabel = new ToolRenderingCanvasCameraModeText(this);
  SetDropTarget(new ToolRenderingCanvasDNDText(this));
  m_startTranslation = Vec3F();
  m_startScale = Vec3F();
}

// Every type registered here with the postal service must also be in the list in
// UnregisterMessageHandlers, or the service would keep a pointer to this canvas after its
// destruction.
void ToolRenderingCanvas::RegisterMessageHandlers() {
  RenderingCanvas::RegisterMessageHandlers();
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->AddHandler<ToolRenderingCanvas, &ToolRenderingCanvas::OnEntitySelected>(MessageType::EntitySelected, this);
  post->AddHandler<ToolRenderingCanvas, &ToolRenderingCanvas::OnEntityDeselected>(MessageType::EntityDeselected,
                                                                                  this);
  post->AddHandler<ToolRenderingCanvas, &ToolRenderingCanvas::OnEntityRemoved>(MessageType::EntityRemoved, this);
  post->AddHandler<ToolRenderingCanvas, &ToolRenderingCanvas::OnSceneUpdate>(MessageType::SceneUpdateNotify, this);
  post->AddHandler<ToolRenderingCanvas, &ToolRenderingCanvas::OnLevelRemoved>(MessageType::LevelRemoved, this);
}

void ToolRenderingCanvas::UnregisterMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  for (int32_t type : {MessageType::EntitySelected, MessageType::EntityDeselected, MessageType::EntityRemoved,
                       MessageType::SceneUpdateNotify, MessageType::LevelRemoved})
    post->RemoveHandler(type, this);
}

void ToolRenderingCanvas::SetViewport(Viewport* viewport) {
  // The label shows the viewport's camera type, so it is refreshed once the new viewport is in
  // place.
  RenderingCanvas::SetViewport(viewport);
  UpdateCameraModeText();
}

// The cast is unchecked: whatever is passed to SetViewport must be a ToolViewport or null.
ToolViewport* ToolRenderingCanvas::GetToolViewport() const { return static_cast<ToolViewport*>(m_pViewport); }

Vec2I ToolRenderingCanvas::WindowSize() const {
  const wxSize size = GetSize();
  return Vec2I(size.x, size.y);
}

void ToolRenderingCanvas::UpdateLabelColour() {
  if (!m_pLabel) return;
  m_pLabel->SetForegroundColour(wxColour(0, 0, 0, 255));
  m_pLabel->Refresh(true);
}

void ToolRenderingCanvas::UpdateCameraModeText() {
  ToolViewport* viewport = GetToolViewport();
  if (m_pLabel && viewport) {
    const int type = viewport->GetCameraType();
    // A type outside 0 to 6 would read past kCameraNames, so the old text is kept. The colour is
    // refreshed in either case.
    if (type >= 0 && type <= ToolViewport::kPerspective) m_pLabel->SetLabel(kCameraNames[type]);
  }
  UpdateLabelColour();
}

void ToolRenderingCanvas::SetToolMode(int mode) {
  if (!m_pViewport) ReportAssert("pViewport", "ToolRenderingCanvas", 1454);
  m_toolMode = mode;
  UpdateGizmo();
}

// Replaces the gizmo to suit the tool mode. Modes other than move and rotate have none, so the
// viewport's pointer becomes null. The canvas owns the gizmo and the viewport borrows it, so the
// two pointers must change together.
void ToolRenderingCanvas::UpdateGizmo() {
  Gizmo* gizmo = nullptr;
  if (m_toolMode == kMove) gizmo = new MoveGizmo;
  else if (m_toolMode == kRotate) gizmo = new RotateGizmo;
  delete m_pGizmo;
  m_pGizmo = gizmo;
  if (ToolViewport* viewport = GetToolViewport()) viewport->gizmo = gizmo;
  Refresh(false);
  // A new gizmo starts without this canvas's selection, so a mode change made while an entity is
  // selected has to hand it over.
  if (m_pGizmo && m_pSelectedEntity) m_pGizmo->target = m_pSelectedEntity;
}

// Changes local state and posts nothing, so the message handlers can call it without setting off
// another round of messages.
void ToolRenderingCanvas::SelectEntity(Entity* entity) {
  m_pSelectedEntity = entity;
  if (m_pGizmo) m_pGizmo->target = entity;
}

// Fails without a viewport or while the window has no area, since the pixel position could not be
// scaled to the view. The ray is then left untouched.
bool ToolRenderingCanvas::GetPickingRay(int x, int y, Ray& ray) const {
  ToolViewport* viewport = GetToolViewport();
  const Vec2I size = WindowSize();
  if (!viewport || size.x <= 0 || size.y <= 0) return false;
  PixelRay(*viewport->GetCamera(), x, y, size.x, size.y, ray);
  return true;
}

// ---- messages

bool ToolRenderingCanvas::OnEntitySelected(Message* message) {
  auto* msg = dynamic_cast<EntityMsg*>(message);
  if (!msg || !m_pLevel || msg->levelGuid != m_pLevel->GetGuid()) return false;
  // An entity already held here is kept, so when several are reported in turn the first remains
  // the target of the gizmo and of drags. It also means the entity PickAt has already chosen is
  // not looked up again.
  if (!m_pSelectedEntity) {
    auto* levels = GetService<LevelService>();
    Level* level = levels ? levels->FindLevel(msg->levelGuid) : nullptr;
    if (!level) {
      ReportAssert("pLevel", "ToolRenderingCanvas", 1579);
      return false;
    }
    EntityManager* entities = EntitiesOf(level);
    if (!entities) {
      ReportAssert("pEntityManager", "ToolRenderingCanvas", 1582);
      return false;
    }
    SelectEntity(entities->FindEntityByGuid(msg->entityGuid));
  }
  Refresh(false);
  return false;
}

bool ToolRenderingCanvas::OnEntityDeselected(Message* message) {
  auto* msg = dynamic_cast<EntityMsg*>(message);
  if (!msg || !m_pLevel || msg->levelGuid != m_pLevel->GetGuid()) return false;
  // Any deselection in this level empties the local selection; the entity guid is not compared,
  // unlike in OnEntityRemoved.
  SelectEntity(nullptr);
  Refresh(false);
  return false;
}

bool ToolRenderingCanvas::OnEntityRemoved(Message* message) {
  auto* msg = dynamic_cast<EntityMsg*>(message);
  if (!msg || !m_pLevel || msg->levelGuid != m_pLevel->GetGuid()) return false;
  // Drops the pointer so that later drags and the gizmo do not use a removed entity. Removing some
  // other entity leaves the selection alone.
  if (m_pSelectedEntity && m_pSelectedEntity->GetGuid() == msg->entityGuid) {
    SelectEntity(nullptr);
    Refresh(false);
  }
  return false;
}

bool ToolRenderingCanvas::OnSceneUpdate(Message* message) {
  auto* msg = dynamic_cast<SceneUpdateNotify*>(message);
  // AfterSelectionChange posts this message during a drag, so each canvas showing the same level
  // repaints, including the one being dragged in.
  if (msg && m_pLevel && msg->guid == m_pLevel->GetGuid()) Refresh(false);
  return false;
}

bool ToolRenderingCanvas::OnLevelRemoved(Message*) {
  // Clears the selection whichever level the message names.
  SelectEntity(nullptr);
  return false;
}

// ---- mouse and keys

void ToolRenderingCanvas::OnLeftDown(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  ToolViewport* viewport = GetToolViewport();
  // If the gizmo takes the press, nothing below runs: focus, selection and the drag state stay as
  // they were.
  if (m_pGizmo && viewport &&
      m_pGizmo->OnMouseDown(Vec2I(at.x, at.y), &viewport->GetSceneView(), WindowSize()))
    return;
  // Focus is needed for OnKeyDown to receive the Delete key.
  SetFocus();
  // Picking comes before the start values are recorded, so the drag works on the entity just
  // clicked. Orbit mode skips it, so turning the view does not change the selection.
  if (m_toolMode != kOrbit) PickAt(at.x, at.y);
  m_dragStart = at;
  if (viewport) {
    Camera& camera = *viewport->GetCamera();
    m_cameraStartPosition = camera.transform.position;
    m_cameraStartRotation = camera.transform.rotation;
    Vec3F right, up, forward;
    CameraAxes(camera, right, up, forward);
    // With nothing selected, the orbit distance is the camera's distance from the world origin. A
    // camera at (0, 0, -10) looking along +z orbits the origin itself.
    m_orbitDistance = Vec3Length(m_cameraStartPosition);
    m_orbitCentre = m_cameraStartPosition + forward * m_orbitDistance;
    if (m_pSelectedEntity) {
      Vec3F target;
      if (EntityModelTransformProperty* transform = TransformOf(m_pSelectedEntity)) {
        m_startTranslation = transform->translation;
        m_startScale = transform->scale;
        m_startRotation = transform->orientation;
        target = transform->translation;
      }
      if (TopSceneNode* node = m_pSelectedEntity->GetSceneNode()) target = node->worldBound.centre;
      // The distance is measured along the view direction, and the centre stays on the view axis
      // rather than moving to the target, so the view does not jump when orbiting starts. From (0,
      // 0, -10) looking along +z, a target at (3, 0, 0) gives distance 10 and centre (0, 0, 0).
      m_orbitDistance = std::fabs(Vec3Dot(forward, target - m_cameraStartPosition));
      m_orbitCentre = m_cameraStartPosition + forward * m_orbitDistance;
    }
  }
  m_dragging = true;
  // Set later by AfterSelectionChange; a click that transforms nothing therefore announces no
  // change on release.
  m_moved = false;
}

void ToolRenderingCanvas::PickAt(int x, int y) {
  if (!m_pLevel) return;
  Ray ray;
  if (!GetPickingRay(x, y, ray)) return;
  EntityManager* entities = EntitiesOf(m_pLevel);
  if (!entities) {
    ReportAssert("pEntityManager", "ToolRenderingCanvas", 1280);
    return;
  }
  Entity* hit = entities->PickEntity(ray);
  // Left Control with a hit clones instead of selecting. With no hit, the click is handled like a
  // plain one.
  if (IsEditorKeyDown(EditorKey::LeftControl) && hit) {
    CloneEntity(hit);
    return;
  }
  if (m_pSelectedEntity) {
    float distance = -1.0f;
    // If the ray still meets the selected entity it stays selected, even when PickEntity returned
    // another. That lets an entity be dragged while something overlaps it.
    if (m_pSelectedEntity->Pick(ray, distance, true)) return;
  }
  // Also covers a click on empty space with nothing selected, where both are null and no message
  // is needed.
  if (hit == m_pSelectedEntity) return;
  // Selected locally at once because OnLeftDown reads m_pSelectedEntity straight after this call,
  // without waiting for a message. A miss passes null, and then just the clear message is posted.
  SelectEntity(hit);
  const Guid level = m_pLevel->GetGuid();
  PostMsg(LevelGuidMsg::Create(MessageType::ClearEntitySelection, level));
  if (hit) PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, hit->GetGuid(), level));
}

void ToolRenderingCanvas::CloneEntity(Entity* entity) {
  if (!entity) return;
  // EntitiesOf returns null for a null level, so getting past this check also proves m_pLevel can
  // be used below.
  EntityManager* entities = EntitiesOf(m_pLevel);
  if (!entities) {
    ReportAssert("pEntityManager", "ToolRenderingCanvas", 1327);
    return;
  }
  Entity* copy = entity->Duplicate(*entities);
  if (!copy) ReportAssert("pNewEntity", "ToolRenderingCanvas", 1330);
  // The copy becomes the selection, so a drag in progress carries on with the copy and leaves the
  // original behind.
  SelectEntity(copy);
  const Guid level = m_pLevel->GetGuid();
  PostMsg(LevelGuidMsg::Create(MessageType::ClearEntitySelection, level));
  if (copy) PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, copy->GetGuid(), level));
}

void ToolRenderingCanvas::OnMotion(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  ToolViewport* viewport = GetToolViewport();
  if (m_pGizmo && viewport &&
      m_pGizmo->OnMouseMove(Vec2I(at.x, at.y), &viewport->GetSceneView(), WindowSize()))
    return;
  // Offsets run from the drag's start, not from the previous event, to match the start values the
  // tools build on.
  float dx = float(at.x - m_dragStart.x), dy = float(at.y - m_dragStart.y);
  const bool leftShift = IsEditorKeyDown(EditorKey::LeftShift);
  const bool rightControl = IsEditorKeyDown(EditorKey::RightControl);
  const bool rightShift = IsEditorKeyDown(EditorKey::RightShift);
  if (leftShift) {
    // Left Shift locks the drag to its larger axis: (30, -12) becomes (30, 0). A tie keeps the
    // vertical part.
    if (std::fabs(dy) >= std::fabs(dx)) dx = 0.0f;
    else dy = 0.0f;
  }
  // Panning is done before the m_dragging test because it belongs to the middle button and needs
  // no left press.
  if (m_panning) Pan(dx, dy);
  if (!m_dragging) return;

  if (rightControl) {
    // Stamping: a row of copies spaced by the entity's width along the drag.
    if (!m_pSelectedEntity) return;
    EntityModel* model = m_pSelectedEntity->GetModel();
    if (!model) {
      ReportAssert("pModel", "ToolRenderingCanvas", 1092);
      return;
    }
    auto* physics = model->GetProperty(PT::Physics);
    EntityModelTransformProperty* transform = TransformOf(m_pSelectedEntity);
    if (!physics || !transform || !viewport) return;
    // Distance travelled since the press or since the last stamped copy, whichever came later.
    float moved = Vec3Length(m_startTranslation - transform->translation);
    float a = 0.0f, b = 0.0f;
    const int type = viewport->GetCameraType();
    std::vector<MeshObject*> objects;
    if (TopSceneNode* node = m_pSelectedEntity->GetSceneNode()) CollectMeshObjects(node, objects, true);
    // Finds the half-size across (a) and up (b) the view. A sphere gives its radius for both; a
    // box gives the extents on the two axes the view shows, such as z and y for LEFT. Later shapes
    // overwrite earlier ones.
    for (MeshObject* object : objects) {
      const PhysicsShape* shape = object->GetCollisionShape();
      if (!shape) continue;
      const AABBSphereBound& bound = shape->m_WorldBound;
      if (shape->m_Type == PhysicsShape::Type::Sphere) {
        a = b = bound.radius;
      } else if (shape->m_Type == PhysicsShape::Type::OBB) {
        if (type == 0 || type == 1) a = bound.halfExtents.z, b = bound.halfExtents.y;
        else if (type == 2 || type == 3) a = bound.halfExtents.x, b = bound.halfExtents.z;
        else if (type == 4 || type == 5) a = bound.halfExtents.x, b = bound.halfExtents.y;
      }
    }
    float extent;
    if (std::fabs(dy) < std::fabs(dx)) dy = 0.0f, extent = a;
    else dx = 0.0f, extent = b;
    // Right Shift makes the next copy come half a unit sooner, so neighbouring copies overlap by
    // that much.
    if (rightShift) moved += 0.5f;
    // A copy is made once the entity has moved its full width. With a half-size of 1 that is after
    // 2 units, or 1.5 with Right Shift held.
    if (2.0f * extent <= moved) {
      // The mouse start and the start translation must be reset together; resetting one alone
      // would make the next move jump by the distance already covered.
      m_dragStart = at;
      m_startTranslation = transform->translation;
      CloneEntity(m_pSelectedEntity);
      return;
    }
  }

  // Reached with the offsets as narrowed above, so Left Shift and stamping constrain these tools
  // too.
  switch (m_toolMode) {
    case kSelect: UpdateSelectionRectangle(at); break;
    case kMove: MoveSelected(dx, dy); break;
    case kRotate: RotateSelected(dx, dy); break;
    case kUniformScale: ScaleSelectedUniform(dx, dy); break;
    case kScale: ScaleSelected(dx, dy); break;
    case kOrbit: Orbit(dx, dy); break;
    default: break;
  }
}

void ToolRenderingCanvas::UpdateSelectionRectangle(const wxPoint& point) {
  if (ToolViewport* viewport = GetToolViewport()) {
    // Stored as the start corner and then the current one, in window pixels and unsorted;
    // SelectInRectangle does the sorting.
    viewport->selection[0] = m_dragStart.x;
    viewport->selection[1] = m_dragStart.y;
    viewport->selection[2] = point.x;
    viewport->selection[3] = point.y;
  }
  Refresh(false);
}

// Guards the transform tools: null means nothing can be edited. The line argument is just passed
// on to the assert report.
EntityModelTransformProperty* ToolRenderingCanvas::SelectedTransform(int line) const {
  if (!m_pSelectedEntity) return nullptr;
  if (!m_pSelectedEntity->GetModel()) {
    ReportAssert("m_pSelectedEntity->GetModel()", "ToolRenderingCanvas", line);
    return nullptr;
  }
  return TransformOf(m_pSelectedEntity);
}

void ToolRenderingCanvas::PixelsToWorld(const Camera& camera, const Vec3F& at, float dx, float dy, float& horizontal,
                                        float& vertical) const {
  const Vec2I size = WindowSize();
  // A parallel view has the same scale at any depth, so the point is ignored. With orthoWidth 20
  // in an 800 pixel window, a 40 pixel drag is 1 unit.
  if (camera.params.orthographic) {
    horizontal = camera.params.orthoWidth * dx / float(size.x);
    vertical = camera.params.orthoHeight * dy / float(size.y);
    return;
  }
  // At depth z the view is 2 * z * tan(fov / 2) wide, and aspect scales that to its height. With a
  // 90 degree fov, depth 10 and 800 pixels across, 40 pixels is 1 unit. Using the dragged point's
  // own depth keeps it under the mouse.
  const float z = ViewDepth(camera, at);
  const float t = std::tan(camera.params.fov / 2.0f);
  horizontal = t * z * 2.0f * dx / float(size.x);
  vertical = t * z * 2.0f * camera.params.aspect * dy / float(size.y);
}

// Needs a selected entity with a model, which a non-null result from SelectedTransform guarantees.
// The posted message brings the repaint, and m_moved makes OnLeftUp announce the finished change.
void ToolRenderingCanvas::AfterSelectionChange() {
  m_pSelectedEntity->GetModel()->Update();
  if (m_pLevel) PostMsg(SceneUpdateNotify::Create(m_pLevel->GetGuid()));
  m_moved = true;
}

void ToolRenderingCanvas::MoveSelected(float dx, float dy) {
  EntityModelTransformProperty* transform = SelectedTransform(558);
  ToolViewport* viewport = GetToolViewport();
  if (!transform || !viewport) return;
  const Camera& camera = *viewport->GetCamera();
  float horizontal, vertical;
  PixelsToWorld(camera, transform->translation, dx, dy, horizontal, vertical);
  Vec3F right, up, forward;
  CameraAxes(camera, right, up, forward);
  // Up is subtracted because window y grows downwards. A drag worth 2 units right and 1 down adds
  // 2 * right and takes away 1 * up.
  transform->translation = m_startTranslation + right * horizontal - up * vertical;
  // Each tool marks its own bit beside the value it writes: 0 for rotation, 1 for translation, 2
  // for scale.
  transform->overrideMask |= 1u << 1;
  AfterSelectionChange();
}

void ToolRenderingCanvas::RotateSelected(float dx, float dy) {
  EntityModelTransformProperty* transform = SelectedTransform(616);
  ToolViewport* viewport = GetToolViewport();
  if (!transform || !viewport) return;
  Vec3F right, up, forward;
  CameraAxes(*viewport->GetCamera(), right, up, forward);
  // Normalizing keeps the quaternion at unit length, so it stays a pure rotation when multiplied.
  auto turn = [](const Vec3F& axis, float angle) {
    QuaternionF q = AxisAngle(axis, angle);
    Vec4F v(q.x, q.y, q.z, q.w);
    Vec4Normalize(v);
    return QuaternionF(v.x, v.y, v.z, v.w);
  };
  QuaternionF increment, result;
  // Thirty pixels make one radian, about 57.3 degrees. Horizontal movement turns about the
  // camera's up axis and vertical movement about its right axis, so the entity turns as seen on
  // screen whatever its own orientation.
  QuaternionMultiply(increment, turn(up, dx / 30.0f), turn(right, dy / 30.0f));
  QuaternionMultiply(result, m_startRotation, increment);
  // The new rotation is handed to the property as Euler angles in degrees; 57.29579 is 180 / pi.
  const Vec3F degrees = QuaternionToEuler(result) * 57.29579f;
  transform->SetValueVec3F(0, &degrees);
  transform->overrideMask |= 1u << 0;
  AfterSelectionChange();
}

void ToolRenderingCanvas::ScaleSelectedUniform(float, float dy) {
  EntityModelTransformProperty* transform = SelectedTransform(663);
  if (!transform) return;
  // Horizontal movement is ignored. Dragging up 100 pixels doubles the starting scale, and
  // dragging down 50 halves it.
  const float factor = 1.0f - dy / 100.0f;
  transform->scale = m_startScale * factor;
  // Dragging down more than 100 pixels makes the factor negative, which would mirror the entity;
  // the scale stops at zero instead.
  Vec3Maximize(transform->scale, Vec3F(0, 0, 0));
  transform->overrideMask |= 1u << 2;
  AfterSelectionChange();
}

void ToolRenderingCanvas::ScaleSelected(float dx, float dy) {
  EntityModelTransformProperty* transform = SelectedTransform(695);
  ToolViewport* viewport = GetToolViewport();
  if (!transform || !viewport) return;
  const float fx = 1.0f + dx / 100.0f, fy = 1.0f - dy / 100.0f;
  Vec3F& scale = transform->scale;
  const Vec3F& start = m_startScale;
  // Screen axes map to the two world axes the view shows: z and y from the sides, x and z from
  // above or below, x and y otherwise. The third axis keeps its current scale.
  switch (viewport->GetCameraType()) {
    case 0: case 1: scale.z = fx * start.z; scale.y = fy * start.y; break;
    case 2: case 3: scale.x = fx * start.x; scale.z = fy * start.z; break;
    case 4: case 5: case 6: scale.x = fx * start.x; scale.y = fy * start.y; break;
    default: break;
  }
  Vec3Maximize(scale, Vec3F(0, 0, 0));
  transform->overrideMask |= 1u << 2;
  AfterSelectionChange();
}

void ToolRenderingCanvas::Orbit(float dx, float dy) {
  ToolViewport* viewport = GetToolViewport();
  if (!viewport) return;
  Camera& camera = *viewport->GetCamera();
  // Fixed-axis views would no longer match their label if turned, so orbiting is limited to
  // perspective cameras.
  if (camera.params.orthographic) return;
  // Quaternions take half the angle, hence the extra division by 2; the full turn is one radian
  // per 30 pixels.
  const float yawHalf = -dx / 30.0f / 2.0f, pitchHalf = -dy / 30.0f / 2.0f;
  const QuaternionF yaw(0, std::sin(yawHalf), 0, std::cos(yawHalf));
  const QuaternionF pitch(std::sin(pitchHalf), 0, 0, std::cos(pitchHalf));
  QuaternionF q;
  QuaternionMultiply(q, yaw, pitch);
  const Mat3F m = QuaternionToMatrix3(q);
  Mat3Multiply(camera.transform.rotation, m_cameraStartRotation, m);
  const Mat3F& r = camera.transform.rotation;
  // The third column of the rotation is the viewing direction. The position must be derived from
  // the new rotation, stepping back from the centre, so the centre stays straight ahead at an
  // unchanged distance.
  const Vec3F forward(r.m[0][2], r.m[1][2], r.m[2][2]);
  camera.transform.position = m_orbitCentre - forward * m_orbitDistance;
  camera.Update();
  Refresh(false);
}

void ToolRenderingCanvas::Pan(float dx, float dy) {
  ToolViewport* viewport = GetToolViewport();
  if (!viewport) return;
  Camera& camera = *viewport->GetCamera();
  float horizontal, vertical;
  if (camera.params.orthographic) {
    // Depth plays no part in an orthographic view, so any point will do here.
    PixelsToWorld(camera, Vec3F(), dx, dy, horizontal, vertical);
  } else if (m_pSelectedEntity) {
    EntityModelTransformProperty* transform = TransformOf(m_pSelectedEntity);
    if (!transform) return;
    // Scaling by the selected entity's depth makes that entity follow the mouse exactly.
    PixelsToWorld(camera, transform->translation, dx, dy, horizontal, vertical);
  } else {
    // With no entity to give a depth, a fixed rate applies: 10 pixels move the camera 1 unit.
    horizontal = dx / 10.0f;
    vertical = dy / 10.0f;
  }
  Vec3F right, up, forward;
  CameraAxes(camera, right, up, forward);
  // The signs are the reverse of those in MoveSelected: the camera goes against the drag, so the
  // scene appears to go with it.
  camera.transform.position = m_cameraStartPosition - right * horizontal + up * vertical;
  camera.Update();
  Refresh(false);
}

void ToolRenderingCanvas::OnMiddleDown(wxMouseEvent& event) {
  m_panning = true;
  // Pan changes position alone, so the starting rotation is not recorded here.
  if (ToolViewport* viewport = GetToolViewport()) m_cameraStartPosition = viewport->GetCamera()->transform.position;
  m_dragStart = event.GetPosition();
}

void ToolRenderingCanvas::OnMiddleUp(wxMouseEvent&) { m_panning = false; }

void ToolRenderingCanvas::OnMouseWheel(wxMouseEvent& event) {
  ToolViewport* viewport = GetToolViewport();
  if (!viewport) return;
  // A wheel notch is 120 units, so 120 gives 1.1 and -120 gives 0.9. In both projections 1.1 shows
  // more of the scene.
  const float factor = event.GetWheelRotation() / 120 > 0 ? 1.1f : 0.9f;
  Camera& camera = *viewport->GetCamera();
  if (camera.params.orthographic) {
    float distance = 10.0f;
    Vec3F centre;
    if (GraphicsScene* scene = SceneOf(m_pLevel)) {
      // The scene's bound is computed on demand. If it is still not valid, the defaults stand:
      // distance 10 around the origin.
      if (!scene->GetBound().valid) scene->UpdateBound();
      if (scene->GetBound().valid) {
        distance = scene->GetBound().radius;
        centre = scene->GetBound().centre;
      }
    }
    // Zooming an orthographic view means changing its size, since moving the camera does not
    // change how large things look. Both sides scale alike to keep the proportions.
    camera.params.orthoWidth *= factor;
    camera.params.orthoHeight *= factor;
    camera.UpdateProjection();
    // The camera is also moved along its viewing axis to just outside the scene: a bound radius of
    // 50 puts it 60 from the centre. The other two coordinates keep their values, so the view does
    // not shift sideways.
    distance *= 1.2f;
    Vec3F& p = camera.transform.position;
    switch (viewport->GetCameraType()) {
      case 0: p.x = centre.x - distance; break;
      case 1: p.x = centre.x + distance; break;
      case 2: p.y = centre.y + distance; break;
      case 3: p.y = centre.y - distance; break;
      case 4: p.z = centre.z - distance; break;
      case 5: p.z = centre.z + distance; break;
      default: break;
    }
  } else {
    // With nothing selected the zoom is relative to the world origin.
    Vec3F target;
    if (m_pSelectedEntity) {
      if (!m_pSelectedEntity->GetModel()) ReportAssert("pModel", "ToolRenderingCanvas", 489);
      else EntityCentre(m_pSelectedEntity, target);
    }
    const float z = ViewDepth(camera, target);
    Vec3F right, up, forward;
    CameraAxes(camera, right, up, forward);
    // The step is proportional to the depth, so zooming slows as the target nears. At depth 11 a
    // factor of 1.1 gives 11 - 10 = 1, moving the camera back to depth 12.
    camera.transform.position = camera.transform.position - forward * (z - z / factor);
  }
  camera.Update();
  Refresh(false);
}

void ToolRenderingCanvas::OnLeftUp(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  ToolViewport* viewport = GetToolViewport();
  if (m_pGizmo && viewport && m_pGizmo->OnMouseUp(Vec2I(at.x, at.y), &viewport->GetSceneView(), WindowSize()))
    return;
  m_dragging = false;
  // Announced once per drag, on release, and just when a tool really changed the transform. Motion
  // events post the lighter SceneUpdateNotify instead.
  if (m_pSelectedEntity && m_moved)
    PostMsg(EntityMsg::Create(MessageType::EntityTransformChanged, m_pSelectedEntity->GetGuid(),
                              m_pLevel ? m_pLevel->GetGuid() : Guid{}));
  m_moved = false;
  if (m_toolMode == kSelect) SelectInRectangle(at);
}

void ToolRenderingCanvas::SelectInRectangle(const wxPoint& end) {
  ToolViewport* viewport = GetToolViewport();
  // Clears the drawn rectangle before any early return, so it does not stay on screen after the
  // button is released.
  if (viewport) std::fill(std::begin(viewport->selection), std::end(viewport->selection), 0);
  EntityManager* entities = EntitiesOf(m_pLevel);
  if (!entities || !viewport) return;
  const int left = std::min(m_dragStart.x, end.x), right = std::max(m_dragStart.x, end.x);
  const int top = std::min(m_dragStart.y, end.y), bottom = std::max(m_dragStart.y, end.y);
  // A plain click has no area. Returning here keeps the selection PickAt made on the press, which
  // the clear message below would otherwise undo.
  if (left == right || top == bottom) return;
  const wxPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  Vec3F o[4], f[4];
  // The corners go clockwise from the top left. Each contributes the start of its ray and a point
  // 1,000,000 units along it, and those eight points span the selection volume.
  for (int i = 0; i < 4; ++i) {
    Ray ray;
    GetPickingRay(corners[i].x, corners[i].y, ray);
    o[i] = ray.origin;
    f[i] = ray.origin + ray.direction * 1000000.0f;
  }
  // The normal's direction depends on the order of the two edges, so swapping u and v would turn a
  // plane to face out. For the near plane, right cross up points forward, into the volume.
  auto plane = [](const Vec3F& u, const Vec3F& v, const Vec3F& p) {
    Vec3F n = Vec3Cross(u, v);
    Vec3Normalize(n);
    PlaneF out;
    PlaneFromPointNormal(out, n, p);
    return out;
  };
  // Corners 1 to 4 are o[0] to o[3]; with the left-handed cameras the normals point in.
  const PlaneF planes[6] = {
      plane(o[2] - o[3], o[1] - o[2], o[1]),  // near
      plane(f[0] - f[3], f[1] - f[0], f[0]),  // far
      plane(f[0] - o[0], f[3] - f[0], f[3]),  // left
      plane(f[2] - o[2], f[1] - f[2], f[1]),  // right
      plane(f[1] - o[1], f[0] - f[1], f[0]),  // top
      plane(f[3] - o[3], f[2] - f[3], f[2]),  // bottom
  };
  std::vector<Entity*> inside;
  entities->CollectEntitiesInFrustum(planes, inside);
  const Guid level = m_pLevel->GetGuid();
  // The clear goes before the requests, so the rectangle replaces the old selection instead of
  // adding to it. An empty rectangle deselects everything.
  PostMsg(LevelGuidMsg::Create(MessageType::ClearEntitySelection, level));
  for (Entity* entity : inside) PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, entity->GetGuid(), level));
  Refresh(false);
}

// Moves the camera back along its current direction until the selected entity, or the whole scene
// when nothing is selected, fits in view. The rotation is unchanged.
void ToolRenderingCanvas::FocusSelection() {
  ToolViewport* viewport = GetToolViewport();
  if (!viewport) return;
  float r = 10.0f;
  Vec3F c;
  if (m_pSelectedEntity) {
    EntityModel* model = m_pSelectedEntity->GetModel();
    if (!model) {
      ReportAssert("pModel", "ToolRenderingCanvas", 790);
      return;
    }
    // An entity without a SceneGraph property is not framed and the camera stays put.
    if (!model->GetProperty(PT::SceneGraph)) return;
    if (EntityModelTransformProperty* transform = TransformOf(m_pSelectedEntity)) c = transform->translation;
    if (TopSceneNode* node = m_pSelectedEntity->GetSceneNode()) {
      // The length of the half extents is the radius of a sphere around the box, so the box fits
      // from any direction: (3, 4, 0) gives 5. Without a node the radius stays 10.
      r = Vec3Length(node->worldBound.halfExtents);
      c = node->worldBound.centre;
    }
  } else {
    GraphicsScene* scene = SceneOf(m_pLevel);
    if (!scene) return;
    if (!scene->GetBound().valid) scene->UpdateBound();
    if (!scene->GetBound().valid) return;
    r = Vec3Length(scene->GetBound().halfExtents);
    c = scene->GetBound().centre;
  }
  Camera& camera = *viewport->GetCamera();
  Vec3F right, up, forward;
  CameraAxes(camera, right, up, forward);
  CameraParams& p = camera.params;
  if (p.orthographic) {
    const float distance = 2.0f * r + p.nearPlane;
    camera.transform.position = c - forward * distance;
    const Vec2I size = WindowSize();
    // The height covers the diameter plus a tenth as margin, and the width follows the window's
    // shape. A radius of 5 gives a height of 11, and a width of 22 in an 800 by 400 window. A
    // zero-height window falls back to a square.
    p.orthoHeight = 2.0f * r * 1.1f;
    p.orthoWidth = size.y > 0 ? p.orthoHeight * float(size.x) / float(size.y) : p.orthoHeight;
    camera.UpdateProjection();
  } else {
    // The distance must satisfy both the horizontal and the vertical angle, so the larger wins.
    // With a 90 degree fov, aspect 0.5 and radius 5, the two are 5 and about 12.07, and the camera
    // backs off 12.07 plus the near plane.
    const float distance =
        p.nearPlane + std::max(r / std::tan(p.fov / 2.0f), r / std::tan(p.aspect * p.fov / 2.0f));
    camera.transform.position = c - forward * distance;
  }
  camera.Update();
  viewport->FitOrthographicDepth();
  Refresh(false);
}

void ToolRenderingCanvas::OnKeyDown(wxKeyEvent& event) {
  // This just posts the request. m_pSelectedEntity stays set until a removal or deselection
  // message clears it.
  if (event.GetKeyCode() == WXK_DELETE && m_pLevel)
    PostMsg(LevelGuidMsg::Create(MessageType::DeleteSelectedEntities, m_pLevel->GetGuid()));
}

void ToolRenderingCanvas::OnToolSize(wxSizeEvent& event) {
  // The base class handles the size first. Refocusing afterwards refits the orthographic width to
  // the new window shape, but replaces the user's own camera position, so it depends on
  // m_autoFocus.
  RenderingCanvas::OnSize(event);
  if (m_autoFocus) FocusSelection();
}

// Finds where a dropped item lands: the first scene hit under the mouse, else the ground plane y =
// 0. Without a level or a picking ray the result is the world origin.
Vec3F ToolRenderingCanvas::GetDropPoint(const wxPoint& point) {
  if (!m_pLevel) return Vec3F();
  Ray ray;
  if (!GetPickingRay(point.x, point.y, ray)) return Vec3F();
  GraphicsScene* scene = SceneOf(m_pLevel);
  if (!scene) ReportAssert("pGraphicsScene", "ToolRenderingCanvas", 338);
  // A t of -1 stands for a miss, and a missing scene is treated the same way, so both go on to the
  // ground plane.
  float t = scene ? scene->Pick(ray) : -1.0f;
  if (t == -1.0f && !IntersectRayPlane(ray, PlaneF(0, 1, 0, -0.0f), t)) {
    // A ray parallel to the ground meets it nowhere: land in front of the camera, at
    // the depth of the world's origin (or a little way ahead when that is behind).
    const Camera& camera = *GetToolViewport()->GetCamera();
    Vec3F right, up, forward;
    CameraAxes(camera, right, up, forward);
    const float depth = Vec3Dot(forward, Vec3F() - ray.origin);
    // Dividing by the cosine between the ray and the view direction turns depth into length along
    // the ray: depth 8 with a cosine of 0.8 gives t = 10. The lower limit prevents division by
    // zero.
    t = depth > 0.0f ? depth / std::max(Vec3Dot(forward, ray.direction), 1e-6f) : 10.0f;
  }
  return ray.origin + ray.direction * t;
}

}  // namespace Tamrin
