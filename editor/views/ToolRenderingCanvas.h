#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>

#include "engine/core/Matrix.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vec.h"
#include "engine/render/RenderingCanvas.h"

class wxChoice;
class wxCommandEvent;

namespace Tamrin {

class Camera;
class Entity;
class EntityModelTransformProperty;
class Gizmo;
class Level;
class Message;
class ToolRenderingCanvas;
class ToolViewport;
struct Ray;

// The camera name in a view's corner; a right click opens the "View Config" dialog.
class ToolRenderingCanvasCameraModeText : public wxStaticText {
 public:
  explicit ToolRenderingCanvasCameraModeText(ToolRenderingCanvas* canvas);

 private:
  void OnRightDown(wxMouseEvent& event);
  ToolRenderingCanvas* m_pCanvas;
  wxDECLARE_EVENT_TABLE();
};

// Chooses a view's camera type and view options.
class ToolRenderingCanvasViewConfigPopup : public wxDialog {
 public:
  enum { kCameraTypeId = 41, kFirstOptionId = 42, kLastOptionId = 52 };
  ToolRenderingCanvasViewConfigPopup(wxWindow* parent, ToolRenderingCanvas* canvas);
  // The option bit of a check box id; Viewport::Invalid outside 42 to 52.
  static uint32_t OptionOfId(int id);

 private:
  void CreateControls();
  void OnCameraTypeSelected(wxCommandEvent& event);
  void OnViewOptionChecked(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  ToolRenderingCanvas* m_pCanvas;
  wxDECLARE_EVENT_TABLE();
};

// The editor's interactive 3D view: picking and rectangle selection, moving, turning
// and scaling the selection, copies, and the camera's orbit, pan, zoom and focus.
// Drags are computed from the values recorded at the press plus the pointer's total
// offset since then. It repaints on demand, never once per update pass.
class ToolRenderingCanvas : public RenderingCanvas {
 public:
  enum ToolMode { kSelect = 1, kMove = 2, kRotate = 3, kUniformScale = 4, kScale = 5, kOrbit = 6 };

  ToolRenderingCanvas(wxWindow* parent, Level* level);
  ~ToolRenderingCanvas() override;

  // Called by the creator right after construction.
  virtual void Init();
  void RegisterMessageHandlers() override;
  void UnregisterMessageHandlers();
  // Takes a ToolViewport.
  void SetViewport(Viewport* viewport) override;
  virtual void UpdateLabelColour();

  void SetToolMode(int mode);
  int GetToolMode() const { return m_toolMode; }
  void UpdateGizmo();
  void FocusSelection();
  void UpdateCameraModeText();
  void PickAt(int x, int y);
  void CloneEntity(Entity* entity);
  void SelectInRectangle(const wxPoint& end);
  void UpdateSelectionRectangle(const wxPoint& point);
  void MoveSelected(float dx, float dy);
  void RotateSelected(float dx, float dy);
  void ScaleSelectedUniform(float dx, float dy);
  void ScaleSelected(float dx, float dy);
  void Orbit(float dx, float dy);
  void Pan(float dx, float dy);
  Vec3F GetDropPoint(const wxPoint& point);
  // The world ray through a window pixel.
  bool GetPickingRay(int x, int y, Ray& ray) const;

  ToolViewport* GetToolViewport() const;
  Level* GetLevel() const { return m_pLevel; }
  void SetLevel(Level* level) { m_pLevel = level; }
  Entity* GetSelectedEntity() const { return m_pSelectedEntity; }
  Gizmo* GetGizmo() const { return m_pGizmo; }
  ToolRenderingCanvasCameraModeText* GetCameraLabel() const { return m_pLabel; }
  void SetAutoFocus(bool on) { m_autoFocus = on; }

  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnMiddleDown(wxMouseEvent& event);
  void OnMiddleUp(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);

 protected:
  void OnToolSize(wxSizeEvent& event);
  bool OnEntitySelected(Message* message);
  bool OnEntityDeselected(Message* message);
  bool OnEntityRemoved(Message* message);
  bool OnSceneUpdate(Message* message);
  bool OnLevelRemoved(Message* message);
  void SelectEntity(Entity* entity);
  // The selected entity's Transform, or null (the assertion when it has no model).
  EntityModelTransformProperty* SelectedTransform(int line) const;
  // A pointer offset as world distances along the camera's right and up axes, at the
  // depth of `at` for a perspective camera.
  void PixelsToWorld(const Camera& camera, const Vec3F& at, float dx, float dy, float& horizontal,
                     float& vertical) const;
  // Common tail of the drag operations on the selection.
  void AfterSelectionChange();
  Vec2I WindowSize() const;

  ToolRenderingCanvasCameraModeText* m_pLabel = nullptr;
  Level* m_pLevel = nullptr;
  wxPoint m_dragStart;
  Vec3F m_cameraStartPosition;
  Mat3F m_cameraStartRotation;
  Vec3F m_orbitCentre;
  float m_orbitDistance = 0.0f;
  Vec3F m_startTranslation;
  Vec3F m_startScale;
  QuaternionF m_startRotation;
  bool m_panning = false;
  bool m_dragging = false;
  bool m_autoFocus = false;
  Entity* m_pSelectedEntity = nullptr;
  bool m_moved = false;
  Gizmo* m_pGizmo = nullptr;
  int m_toolMode = 0;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
