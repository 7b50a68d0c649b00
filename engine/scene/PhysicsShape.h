#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Bound.h"
#include "engine/core/Guid.h"
#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class Mesh;
class Stream;

// What a shape needs of the entity that owns it. The world's entities implement it;
// the scene layer cannot see them.
class PhysicsShapeEntity {
 public:
  virtual ~PhysicsShapeEntity() = default;
  virtual const Guid& GetGuid() const = 0;
};

// The geometry the physics scene tests for contact. Owned by one mesh object.
class PhysicsShape : public MemObj {
 public:
  struct Type {
    enum Enum : int32_t {
      AABB = 3, OBB = 4, Sphere = 5, Cylinder = 6, Cone = 7, Convex = 8,
    };
  };
  struct TriggerType {
    enum Enum : int32_t { None = 0, Collision = 1, NonCollision = 2 };
  };

  // The fixed part of the record before the name.
  static constexpr uint32_t kRecordHeadSize = 152;

  PhysicsShape() = default;
  PhysicsShape(int32_t type, int32_t param, int32_t triggerType, Mesh* mesh);
  ~PhysicsShape() override = default;

  virtual void SetWorldTransform(const Mat4F& world);
  virtual bool Save(Stream& stream) const;
  // False when the record is cut short; the shape then keeps what was read.
  virtual bool Load(Stream& stream);
  virtual PhysicsShape* Clone() const = 0;
  virtual void CopyTo(PhysicsShape& target) const;

  // Derives the kind's sizes from the scale of the world matrix.
  virtual void UpdateShapeExtents() {}

  // Posts TriggerNotify: the other shape's entity, then this shape's, then the point.
  void OnCollision(const PhysicsShape& other, const Vec3F& point) const;

  int32_t m_Type = 0;
  int32_t m_Param = 0;
  int32_t m_TriggerType = 0;
  Mat4F m_WorldMatrix = Mat4F::Identity();
  AABBSphereBound m_LocalBound;
  AABBSphereBound m_WorldBound;
  std::string m_Name;
  PhysicsShapeEntity* m_pEntity = nullptr;
  Mesh* m_pMesh = nullptr;

 protected:
  // The scale of the world matrix: the lengths of its first three rows.
  Vec3F WorldScale() const;
};

class PhysicsShapeAABB : public PhysicsShape {
 public:
  PhysicsShapeAABB() = default;
  PhysicsShapeAABB(int32_t param, int32_t triggerType, Mesh* mesh)
      : PhysicsShape(Type::AABB, param, triggerType, mesh) {}
  PhysicsShape* Clone() const override;
};

class PhysicsShapeOBB : public PhysicsShape {
 public:
  PhysicsShapeOBB() = default;
  PhysicsShapeOBB(int32_t param, int32_t triggerType, Mesh* mesh)
      : PhysicsShape(Type::OBB, param, triggerType, mesh) {}
  PhysicsShape* Clone() const override;
  void UpdateShapeExtents() override;
  // Corner i has the signs of the half-extents in the fixed corner order.
  void UpdateLocalCorners();

  Vec3F m_LocalCorners[8];
  Vec3F m_WorldCorners[8];
  Vec3F m_HalfExtents;
};

class PhysicsShapeSphere : public PhysicsShape {
 public:
  PhysicsShapeSphere() = default;
  PhysicsShapeSphere(int32_t param, int32_t triggerType, Mesh* mesh)
      : PhysicsShape(Type::Sphere, param, triggerType, mesh) {}
  // Scale and translation only: a sphere does not turn.
  void SetWorldTransform(const Mat4F& world) override;
  PhysicsShape* Clone() const override;
  void UpdateShapeExtents() override;

  float m_Radius = 0.0f;
};

class PhysicsShapeCylinder : public PhysicsShape {
 public:
  PhysicsShapeCylinder() = default;
  PhysicsShapeCylinder(int32_t param, int32_t triggerType, Mesh* mesh)
      : PhysicsShape(Type::Cylinder, param, triggerType, mesh) {}
  PhysicsShape* Clone() const override;
  void UpdateShapeExtents() override;

  float m_Radius = 0.0f;
  float m_HalfHeight = 0.0f;
};

class PhysicsShapeCone : public PhysicsShape {
 public:
  PhysicsShapeCone() = default;
  PhysicsShapeCone(int32_t param, int32_t triggerType, Mesh* mesh)
      : PhysicsShape(Type::Cone, param, triggerType, mesh) {}
  PhysicsShape* Clone() const override;
  void UpdateShapeExtents() override;

  float m_Radius = 0.0f;
  float m_Height = 0.0f;  // full height
};

// Its geometry is the vertices of its mesh.
class PhysicsShapeConvex : public PhysicsShape {
 public:
  PhysicsShapeConvex() = default;
  PhysicsShapeConvex(int32_t param, int32_t triggerType, Mesh* mesh)
      : PhysicsShape(Type::Convex, param, triggerType, mesh) {}
  PhysicsShape* Clone() const override;
};

// One creator per kind 3 to 8; an unregistered kind throws the factory's exception.
PhysicsShape* CreatePhysicsShape(int32_t type);
void RegisterPhysicsShapeFactory();

}  // namespace Tamrin
