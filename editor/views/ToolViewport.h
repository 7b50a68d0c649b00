#pragma once

#include <cstdint>

#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/Viewport.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneView.h"

namespace Tamrin {

class DefaultScenePainter;
class Gizmo;
class GraphicsScene;
class Level;
class MeshObject;
class SceneNode;
class ToolRenderingCanvas;

// The viewport of every editor 3D view: a camera placed by its camera type, the
// level painted through the scene painter, then the grid, the selection boxes, the
// rubber band, the axis tripod and the gizmo on top.
class ToolViewport : public Viewport {
 public:
  enum CameraType { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3, kFront = 4, kBack = 5, kPerspective = 6 };
  static constexpr float kNearPlane = 0.1f;
  static constexpr float kPerspectiveFar = 4000.0f;
  // The orthographic far plane reaches at least this far behind the scene's centre.
  static constexpr float kOrthographicDepth = 1000.0f;

  static ToolViewport* Create(int cameraType, GraphicsScene* scene, ToolRenderingCanvas* canvas);

  ToolViewport();
  ~ToolViewport() override;

  void Init() override;
  void Draw() override;
  void SetSize(const Vec2I& size) override;
  void OnRemove() override;
  virtual void SetCameraType(int type);

  int GetCameraType() const { return m_cameraType; }
  const RefPtr<Camera>& GetCamera() const { return m_camera; }
  SceneView& GetSceneView() { return m_view; }
  GraphicsScene* GetGridScene() const { return m_pGridScene; }
  SceneNode* GetGridNode() const { return m_gridNode.Get(); }
  MeshObject* GetAxisObject() const { return m_axisObject.Get(); }
  MeshObject* GetBoxObject() const { return m_boxObject.Get(); }
  MeshObject* GetRectangleObject() const { return m_rectangleObject.Get(); }
  const Camera& GetAxisCamera() const { return m_axisCamera; }
  // The boxes drawn by the last DrawSelectionBoxes, for inspection.
  int GetSelectionBoxesDrawn() const { return m_boxesDrawn; }

  static void GetGridAxes(int type, Vec3F& u, Vec3F& v);
  // The orthographic views' far plane: far enough to hold the whole scene seen from
  // where the camera is, so depth keeps its precision.
  void FitOrthographicDepth();

  Level* level = nullptr;
  int32_t selection[4] = {0, 0, 0, 0};  // x1, y1, x2, y2 of the rubber band; all 0 for none
  Gizmo* gizmo = nullptr;                // the canvas's, not owned
  uint32_t drawCount = 0;                // frames drawn so far

 private:
  void PlaceCamera();
  void UpdateProjection();
  // An orthographic projection one pixel to the unit.
  void SetPixelProjection(Camera& camera, float nearPlane, float farPlane) const;
  void UpdateOverlayCamera();
  void UpdateAxisCamera();
  void CreateAxisObject();
  void CreateEditorObjects();
  void CreateGrid();
  void DrawSelectionBoxes();
  void DrawSelectionRectangle();
  void DrawAxisObject();

  SceneView m_view;
  RefPtr<Camera> m_camera;
  RefPtr<MeshObject> m_axisObject;
  RefPtr<SceneNode> m_gridNode;
  Camera m_overlayCamera;
  RefPtr<MeshObject> m_rectangleObject;
  RefPtr<MeshObject> m_boxObject;
  Camera m_axisCamera;
  GraphicsScene* m_pGridScene = nullptr;
  int m_cameraType = kPerspective;
  DefaultScenePainter* m_pPainter = nullptr;
  int m_boxesDrawn = 0;
};

}  // namespace Tamrin
