// Contact resolution: impulses with positional projection for ordinary bodies, a
// plain push-out for the players' bodies.

#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin {

namespace {

void WakeIfAsleep(RigidBody& body) {
  if (!body.m_Awake) {
    body.m_Awake = true;
    body.m_Motion = 2.0f * body.m_SleepEpsilon;
  }
}

bool IsZero(const Vec3F& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool IsPlayer(const RigidBody& body) { return body.m_IsMainChar || body.m_IsRemotePlayer; }

}  // namespace

void PhysicsScene::IndexContacts() {
  const size_t bodies = m_Bodies.size();
  m_BodyContactStart.assign(bodies + 1, 0);
  for (const Contact& c : m_Contacts) {
    ++m_BodyContactStart[c.m_IndexA + 1];
    ++m_BodyContactStart[c.m_IndexB + 1];
  }
  for (size_t i = 0; i < bodies; ++i) m_BodyContactStart[i + 1] += m_BodyContactStart[i];
  m_BodyContacts.resize(m_Contacts.size() * 2);
  // Fill from the back so each body's list keeps contact order.
  for (size_t i = m_Contacts.size(); i-- > 0;) {
    const Contact& c = m_Contacts[i];
    m_BodyContacts[--m_BodyContactStart[c.m_IndexA + 1]] = uint32_t(i);
    m_BodyContacts[--m_BodyContactStart[c.m_IndexB + 1]] = uint32_t(i);
  }
  // The decrements left each start at its body's first slot, one place up.
  for (size_t i = 0; i < bodies; ++i) m_BodyContactStart[i] = m_BodyContactStart[i + 1];
  m_BodyContactStart[bodies] = uint32_t(m_BodyContacts.size());
}

bool PhysicsScene::IsIndexed(const Contact& c) const {
  return m_BodyContacts.size() == 2 * m_Contacts.size() && m_BodyContactStart.size() == m_Bodies.size() + 1 &&
         c.m_IndexA < m_Bodies.size() && c.m_IndexB < m_Bodies.size() &&
         m_Bodies[c.m_IndexA]->m_pRigidBody == c.m_pBodyA && m_Bodies[c.m_IndexB]->m_pRigidBody == c.m_pBodyB;
}

// Only contacts that share a body with c can change, so only their lists are walked;
// the effect is that of walking the whole contact list.
void PhysicsScene::AdjustDepths(const Contact& c, const Vec3F& dA, const Vec3F& dB) {
  const RigidBody* a = c.m_pBodyA;
  const RigidBody* b = c.m_pBodyB;
  const bool moveA = !IsZero(dA), moveB = !IsZero(dB);
  // A moved by +dA and B by -dB. A first body moving along its contact's normal
  // leaves that contact, a second body moving along it goes deeper.
  auto adjust = [&](Contact& k) {
    const Vec3F& n = k.m_Normal;
    if (moveA && k.m_pBodyA == a) k.m_Depth -= Vec3Dot(dA, n);
    if (moveB && k.m_pBodyA == b) k.m_Depth += Vec3Dot(dB, n);
    if (moveA && k.m_pBodyB == a) k.m_Depth += Vec3Dot(dA, n);
    if (moveB && k.m_pBodyB == b) k.m_Depth -= Vec3Dot(dB, n);
  };
  if (!IsIndexed(c)) {
    // A contact made outside the step: walk them all.
    for (Contact& k : m_Contacts) adjust(k);
    return;
  }
  if (moveA)
    for (uint32_t s = m_BodyContactStart[c.m_IndexA]; s < m_BodyContactStart[c.m_IndexA + 1]; ++s)
      adjust(m_Contacts[m_BodyContacts[s]]);
  if (moveB)
    for (uint32_t s = m_BodyContactStart[c.m_IndexB]; s < m_BodyContactStart[c.m_IndexB + 1]; ++s) {
      Contact& k = m_Contacts[m_BodyContacts[s]];
      if (moveA && (k.m_pBodyA == a || k.m_pBodyB == a)) continue;  // done with A's list
      adjust(k);
    }
}

void PhysicsScene::SeparateBodies(Contact& c, float inverseMassSum) {
  RigidBody& a = *c.m_pBodyA;
  RigidBody& b = *c.m_pBodyB;
  const float s = c.m_Depth / inverseMassSum;
  const Vec3F dA = c.m_Normal * (a.m_InvMass * s);
  const Vec3F dB = c.m_Normal * (b.m_InvMass * s);
  if (!a.m_IsStatic) a.m_Position += dA;
  if (!b.m_IsStatic) b.m_Position -= dB;
  AdjustDepths(c, dA, dB);
}

void PhysicsScene::ResolveContact(Contact& c) {
  RigidBody& a = *c.m_pBodyA;
  RigidBody& b = *c.m_pBodyB;
  WakeIfAsleep(a);
  WakeIfAsleep(b);
  const float k = (a.m_IsStatic ? 0.0f : a.m_InvMass) + (b.m_IsStatic ? 0.0f : b.m_InvMass);
  if (k == 0.0f) return;
  SeparateBodies(c, k);

  const Vec3F n = c.m_Normal;
  const Vec3F rA = c.m_Point - a.m_Position;
  const Vec3F rB = c.m_Point - b.m_Position;
  const Vec3F u = a.m_Velocity - b.m_Velocity;
  Vec3F t = u - n * Vec3Dot(u, n);
  Vec3Normalize(t);

  float d = 0.0f, vn = 0.0f;
  if (!a.m_IsStatic) {
    d += a.m_InvMass + Vec3Dot(n, Vec3Cross(Mat3MulVec(a.m_InvInertiaWorld, Vec3Cross(rA, n)), rA));
    vn += Vec3Dot(n, a.m_Velocity + Vec3Cross(a.m_AngularVelocity, rA));
  }
  if (!b.m_IsStatic) {
    d += b.m_InvMass + Vec3Dot(n, Vec3Cross(Mat3MulVec(b.m_InvInertiaWorld, Vec3Cross(rB, n)), rB));
    vn -= Vec3Dot(n, b.m_Velocity + Vec3Cross(b.m_AngularVelocity, rB));
  }
  const float j = -vn * (1.0f + c.m_Restitution) / d;
  a.ApplyImpulse(n * j, rA);
  b.ApplyImpulse(n * -j, rB);

  float dt = k;
  if (!a.m_IsStatic) {
    const Vec3F at = Vec3Cross(rA, t);
    dt += Vec3Dot(at, Mat3MulVec(a.m_InvInertiaWorld, at));
  }
  if (!b.m_IsStatic) {
    const Vec3F bt = Vec3Cross(rB, t);
    dt += Vec3Dot(bt, Mat3MulVec(b.m_InvInertiaWorld, bt));
  }
  const float jt = -Vec3Dot(t, u) / dt;
  const Vec3F friction = t * (0.25f * c.m_Friction * jt);
  if (!a.m_IsStatic) a.m_AngularVelocity = a.m_AngularVelocity * 0.8f;
  if (!b.m_IsStatic) b.m_AngularVelocity = b.m_AngularVelocity * 0.8f;
  a.ApplyImpulse(friction, rA);
  b.ApplyImpulse(-friction, rB);
}

void PhysicsScene::ResolveCharacterContact(Contact& c) {
  RigidBody& a = *c.m_pBodyA;
  RigidBody& b = *c.m_pBodyB;
  WakeIfAsleep(a);
  WakeIfAsleep(b);
  const Vec3F d = c.m_Normal * c.m_Depth;
  if (IsPlayer(a)) {
    if (!a.m_IsStatic) a.m_Position += d;
    AdjustDepths(c, d, Vec3F());
  } else {
    if (!b.m_IsStatic) b.m_Position -= d;
    AdjustDepths(c, Vec3F(), d);
  }
  const float n[3] = {c.m_Normal.x, c.m_Normal.y, c.m_Normal.z};
  RigidBody* bodies[2] = {&a, &b};
  for (int side = 0; side < 2; ++side) {
    RigidBody& body = *bodies[side];
    const float sign = side == 0 ? -1.0f : 1.0f;
    float* v[3] = {&body.m_Velocity.x, &body.m_Velocity.y, &body.m_Velocity.z};
    for (int i = 0; i < 3; ++i) {
      // Only the share that moves the body into the contact is taken away.
      const float f = sign * *v[i] * n[i];
      if (f > 0.0f) *v[i] = *v[i] <= 0.0f ? *v[i] + f : *v[i] - f;
    }
    if (!(body.m_IsMainChar && body.m_IsRemotePlayer)) body.m_AngularVelocity = Vec3F();
  }
}

}  // namespace Tamrin
