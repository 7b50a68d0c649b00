#pragma once

#include <cstdint>

#include "engine/core/Geometry.h"
#include "engine/core/Matrix.h"
#include "engine/render/RenderObject.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

// A left-handed perspective or orthographic view. The owner sets `params` and then
// calls UpdateProjection; nothing of it is stored.
class Camera : public SceneObject, public RenderCamera {
 public:
  Camera() = default;
  ~Camera() override = default;

  bool IsKindOf(uint32_t kind) const override;
  Type::Enum GetType() const override { return Type::Camera; }
  // The base rule, then the view matrix.
  void UpdateWorldTransform() override;
  RefPtr<SceneObject> Clone() const override;
  void CopyTo(const RefPtr<SceneObject>& target) const override;

  static Mat4F ComputeProjectionMatrix(const CameraParams& params);
  void UpdateProjection() { projection = ComputeProjectionMatrix(params); }
  void UpdateViewMatrix();
  // The screen point runs from -0.5 to 0.5 across the view, y upwards.
  void GetPickingRay(Ray& ray, float x, float y) const;

  const Mat4F& GetWorldMatrix() const override { return worldMatrix; }
  const Mat4F& GetViewMatrix() const override { return view; }
  const Mat4F& GetProjectionMatrix() const override { return projection; }
  const CameraParams& GetCameraParams() const override { return params; }

  CameraParams params;
  Mat4F projection{};
  Mat4F view{};
};

}  // namespace Tamrin
