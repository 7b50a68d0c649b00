/*
 * Integrates the motion of one body and lets it sleep once it has slowed down. IntegrateEuler
 * turns force and acceleration into velocity and velocity into a new pose, then has UpdateDerived
 * rebuild the inertia that ApplyImpulse uses. Integration skips a body that UpdateSleep has put to
 * sleep until it is woken.
 */
#include "engine/world/physics/RigidBody.h"

#include <cmath>

namespace Tamrin {

void RigidBody::SetAwake(bool awake) {
  if (awake) {
    m_Awake = true;
    // Starting at twice the threshold keeps a woken body from dropping off at once: if it stays
    // still, the average halves each second and it sleeps after about one second.
    m_Motion = 2.0f * m_SleepEpsilon;
  } else if (!m_IsStatic) {
    m_Awake = false;
    m_Velocity = Vec3F();
    m_AngularVelocity = Vec3F();
  }
}

void RigidBody::ApplyImpulse(const Vec3F& impulse, const Vec3F& lever) {
  if (m_InvMass == 0.0f) return;
  Vec3MulAdd(m_Velocity, impulse, m_InvMass);
  m_AngularVelocity += Mat3MulVec(m_InvInertiaWorld, Vec3Cross(lever, impulse));
}

void RigidBody::IntegrateEuler(float h, bool slow) {
  m_PrevPosition = m_Position;
  m_PrevOrientation = m_Orientation;
  if (m_IsStatic || !m_Awake) return;
  m_LastAcceleration = m_Acceleration;
  Vec3MulAdd(m_LastAcceleration, m_Force, m_InvMass);
  const bool slowed = slow && !m_IsMainChar && !m_IsGrabbed;
  // Acceleration here and the pose change below are both scaled to a tenth, as if h were a tenth,
  // while m_Velocity keeps its full size.
  if (slowed) m_LastAcceleration = m_LastAcceleration * 0.1f;
  Vec3MulAdd(m_Velocity, m_LastAcceleration, h);
  // The power makes damping independent of the step: 0.9 at h = 0.01 keeps about 0.99895 per step,
  // so 0.9 after 100 steps.
  m_Velocity = m_Velocity * float(std::pow(double(m_LinearDamping), double(h)));
  m_AngularVelocity = m_AngularVelocity * float(std::pow(double(m_AngularDamping), double(h)));
  if (!slowed) {
    Vec3MulAdd(m_Position, m_Velocity, h);
    if (!m_IsMainChar) QuaternionIntegrate(m_AngularVelocity, m_Orientation, h);
  } else {
    Vec3MulAdd(m_Position, m_Velocity * 0.1f, h);
    QuaternionIntegrate(m_AngularVelocity * 0.1f, m_Orientation, h);
  }
  UpdateDerived();
  m_Force = Vec3F();
}

void RigidBody::UpdateSleep(float h) {
  if (m_IsStatic || !m_CanSleep) return;
  const float bias = float(std::pow(0.5, double(h)));
  m_Motion = bias * m_Motion + (1.0f - bias) * (Vec3Length(m_Velocity) + Vec3Length(m_AngularVelocity));
  if (m_SleepEpsilon > m_Motion) {
    m_Awake = false;
    m_Velocity = Vec3F();
    m_AngularVelocity = Vec3F();
  } else if (m_Motion > 10.0f * m_SleepEpsilon) {
    m_Motion = 10.0f * m_SleepEpsilon;
  }
}

void RigidBody::UpdateDerived() {
  QuaternionNormalize(m_Orientation);
  QuaternionToMatrix3x4(m_Orientation, m_Position, m_Transform);
  TransformInverseInertia(m_Transform, m_InvInertiaLocal, m_InvInertiaWorld);
}

}  // namespace Tamrin
