#pragma once

#include <cstdint>

#include "engine/core/MemObj.h"
#include "engine/core/Quaternion.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class Entity;
class Material;
class MeshObject;
class SceneNode;
class SceneView;
struct Ray;

// An on-screen handle on the selected entity. It gets every press, release and motion
// of its canvas first and writes the entity's Transform directly while a handle is
// held; the release reports the change once (message 14).
class Gizmo : public MemObj {
 public:
  enum Axis : int32_t { kX = 0, kY = 1, kZ = 2, kNone = 4 };
  static constexpr float kSize = 20.0f;

  ~Gizmo() override;
  // Each returns true when the gizmo consumed the event.
  virtual bool OnMouseDown(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) = 0;
  virtual bool OnMouseUp(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize);
  virtual bool OnMouseMove(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize);
  virtual void Render(SceneView* view, const Vec2I& viewportSize);

  Entity* target = nullptr;  // not owned
  int32_t GetSelectedAxis() const { return m_selectedAxis; }
  MeshObject* GetAxisObject(int i) const { return m_axisObjects[i].Get(); }
  SceneNode* GetRootNode() const { return m_rootNode.Get(); }

 protected:
  virtual void CreateResources() = 0;
  virtual void SelectAxis(int32_t axis) = 0;
  virtual void DragTo(const Vec2I& mouse) = 0;
  // Whether the environment keeps its default depth flags.
  virtual bool UsesDepth() const = 0;
  void CreateMaterialAndNodes();
  void Recolour();
  void PostSceneUpdate() const;
  bool MouseRay(const Vec2I& mouse, Ray& ray) const;

  RefPtr<MeshObject> m_axisObjects[3];
  RefPtr<SceneNode> m_axisNode;
  RefPtr<SceneNode> m_rootNode;
  int32_t m_selectedAxis = kNone;
  Vec2I m_pressPosition;
  Vec3F m_startTranslation;
  Material* m_pMaterial = nullptr;  // owned
  // The view and size of the event being handled.
  SceneView* m_pView = nullptr;
  Vec2I m_canvasSize;
};

// Slides the entity along one world axis.
class MoveGizmo : public Gizmo {
 public:
  bool OnMouseDown(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) override;
  float ComputeAxisOffset(const Vec2I& mouse) const;
  // False for a pointer whose ray runs parallel to the drag plane.
  bool ComputeAxisOffset(const Vec2I& mouse, float& offset) const;

 protected:
  void CreateResources() override;
  void SelectAxis(int32_t axis) override;
  void DragTo(const Vec2I& mouse) override;
  bool UsesDepth() const override { return false; }
  bool IsNearAxis(const Vec2I& mouse, int axis) const;

  float m_startOffset = 0.0f;
};

// Turns the entity about one world axis.
class RotateGizmo : public Gizmo {
 public:
  bool OnMouseDown(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) override;
  void Render(SceneView* view, const Vec2I& viewportSize) override;
  float ComputeAngle(const Vec2I& mouse) const;
  bool ComputeAngle(const Vec2I& mouse, float& angle) const;

 protected:
  void CreateResources() override;
  void SelectAxis(int32_t axis) override;
  void DragTo(const Vec2I& mouse) override;
  bool UsesDepth() const override { return true; }
  float PickRing(const Ray& ray, int ring) const;

  QuaternionF m_startRotation{0, 0, 0, 1};
  float m_startAngle = 0.0f;
};

}  // namespace Tamrin
