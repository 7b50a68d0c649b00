#pragma once

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vec.h"
#include "engine/world/physics/PhysicsMath.h"

namespace Tamrin {

// The motion state of one simulated entity. The game runtime's script bindings read
// and write its pose, velocities and grabbed flag between steps.
// Invariant: m_Transform and m_InvInertiaWorld follow m_Orientation and m_Position
// after every integration, creation and frozen sync; m_Orientation is unit length.
class RigidBody : public MemObj {
 public:
  // true: awake with a fresh motion average; false on a dynamic body: asleep and still.
  void SetAwake(bool awake);
  void ApplyImpulse(const Vec3F& impulse, const Vec3F& lever);
  // One explicit Euler step; slow: slow motion for all but the main character and
  // grabbed bodies.
  void IntegrateEuler(float h, bool slow);
  void UpdateSleep(float h);
  // Normalises the orientation and rebuilds m_Transform and m_InvInertiaWorld.
  void UpdateDerived();

  float m_InvMass = 0.0f;
  Mat3F m_InvInertiaLocal;
  Mat3F m_InvInertiaWorld;
  Vec3F m_Position;
  Vec3F m_PrevPosition;
  QuaternionF m_Orientation;
  QuaternionF m_PrevOrientation;
  Vec3F m_Velocity;
  Vec3F m_AngularVelocity;  // world space
  Vec3F m_Force;            // cleared by each integration
  Vec3F m_Acceleration;     // the body's own gravity
  Vec3F m_LastAcceleration;
  float m_LinearDamping = 0.0f;   // share of velocity kept per second
  float m_AngularDamping = 0.0f;
  float m_Motion = 0.0f;          // running average of speed, for sleeping
  float m_SleepEpsilon = 0.0f;
  bool m_Awake = true;
  bool m_CanSleep = true;
  bool m_IsStatic = false;  // never moves; infinite mass
  float m_Restitution = 0.0f;
  float m_Friction = 0.0f;
  bool m_IsMainChar = false;
  bool m_IsGrabbed = false;  // exempts the body from slow motion
  Transform3x4 m_Transform;
  bool m_Collapsed = false;
  bool m_IsRemotePlayer = false;
};

}  // namespace Tamrin
