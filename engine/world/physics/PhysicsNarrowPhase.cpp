// Contact generation: exact tests for sphere pairs and box against sphere, Minkowski
// portal refinement for every other pair of first shapes.

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/render/Mesh.h"
#include "engine/world/Entity.h"
#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin {

namespace {

constexpr int kMaxPortalIterations = 34;
constexpr float kPortalTolerance = 1e-5f;
constexpr float kDegenerate = 1e-7f;

bool IsTriggerOnly(const PhysicsShape& s) { return s.m_TriggerType == PhysicsShape::TriggerType::NonCollision; }

Entity* EntityOf(const PhysicsBody& body) { return body.m_pEntity; }

float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The mesh corner farthest along d, through the shape's world matrix.
Vec3F ConvexSupport(const PhysicsShape& shape, const Vec3F& d) {
  const Mesh* mesh = shape.m_pMesh;
  if (!mesh || mesh->primitiveType != PrimitiveType::TriangleList) return Vec3F();
  const VertexData& vd = mesh->vertexData;
  const uint8_t offset = vd.FindElementOffset(VertexUsage::POSITION);
  const uint32_t stride = vd.decl.stride;
  const uint32_t count = vd.GetVertexCount();
  if (offset == 0xFF || stride == 0 || uint32_t(offset) + 12 > stride) return Vec3F();
  const Mat4F& m = shape.m_WorldMatrix;
  // For an affine matrix the world dot product is the mesh-space one with the
  // direction taken back through the matrix, plus a constant: only the winner is
  // transformed. A projective matrix transforms every corner.
  const bool affine = m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
  const Vec3F back(m.m[0][0] * d.x + m.m[0][1] * d.y + m.m[0][2] * d.z,
                   m.m[1][0] * d.x + m.m[1][1] * d.y + m.m[1][2] * d.z,
                   m.m[2][0] * d.x + m.m[2][1] * d.y + m.m[2][2] * d.z);
  float best = -3.4028235e38f;
  Vec3F result;
  bool found = false;
  auto visit = [&](uint32_t index) {
    if (index >= count) return;
    Vec3F local;
    std::memcpy(&local, vd.bytes.data() + size_t(index) * stride + offset, sizeof(local));
    if (affine) {
      const float dot = Vec3Dot(local, back);
      if (dot > best) {
        best = dot;
        result = local;
        found = true;
      }
      return;
    }
    Vec3F world;
    Vec3TransformCoord(world, local, m);
    const float dot = Vec3Dot(world, d);
    if (dot > best) {
      best = dot;
      result = world;
    }
  };
  if (!mesh->indices16.empty()) {
    for (uint16_t i : mesh->indices16) visit(i);
  } else if (!mesh->indices32.empty()) {
    for (uint32_t i : mesh->indices32) visit(i);
  } else {
    for (uint32_t i = 0; i < count; ++i) visit(i);
  }
  if (affine && found) Vec3TransformCoord(result, result, m);
  return result;
}

// Support of the difference B - A along n (any length).
struct SupportPair {
  Vec3F onA, onB, diff;
};

// Spheres and cones read the direction's length; the other supports only its way.
bool NeedsUnitDirection(const PhysicsBody& body) {
  const int32_t kind = body.m_Shapes[0]->m_Type;
  return kind == PhysicsShape::Type::Sphere || kind == PhysicsShape::Type::Cone;
}

SupportPair SupportOfDifference(const PhysicsBody& a, const PhysicsBody& b, Vec3F n) {
  if (NeedsUnitDirection(a) || NeedsUnitDirection(b)) Vec3Normalize(n);
  SupportPair s;
  s.onB = GetSupportPoint(b, n);
  s.onA = GetSupportPoint(a, -n);
  s.diff = s.onB - s.onA;
  return s;
}

// The reach of B - A along the unit direction n: moving A that far along n parts them.
float Reach(const PhysicsBody& a, const PhysicsBody& b, const Vec3F& n) {
  return Vec3Dot(n, SupportOfDifference(a, b, n).diff);
}

Vec3F BodyAxis(const PhysicsBody& body, int i) {
  const Transform3x4& t = body.m_pRigidBody->m_Transform;
  return Vec3F(t.m[0][i], t.m[1][i], t.m[2][i]);
}

// The portal's normal is where the ray between the centres leaves B - A. When one box
// sinks deep into a wide one (a scaled crate through a thin slab) that can be a far
// side face, hundreds of units away. Two boxes part along a face normal of either or a
// crossing of their edges: the shortest of these and the portal's own is the push.
struct WayOut {
  Vec3F normal;
  float depth;
};

WayOut ShortestWayOut(const PhysicsBody& a, const PhysicsBody& b, const WayOut& portal) {
  WayOut best = portal;
  auto consider = [&](Vec3F axis) {
    if (!Vec3Normalize(axis)) return;
    for (const Vec3F& n : {axis, -axis}) {
      const float depth = Reach(a, b, n);
      if (depth < best.depth) best = {n, depth};
    }
  };
  for (int i = 0; i < 3; ++i) {
    consider(BodyAxis(a, i));
    consider(BodyAxis(b, i));
    for (int j = 0; j < 3; ++j) {
      const Vec3F cross = Vec3Cross(BodyAxis(a, i), BodyAxis(b, j));
      if (Vec3Length(cross) > 1e-3f) consider(cross);
    }
  }
  return best;
}

// Where the smaller body meets the other along n (from B toward A): the middle of its
// face that way, so the push does not turn it.
Vec3F MeetingPoint(const PhysicsBody& a, const PhysicsBody& b, const Vec3F& n) {
  const bool aSmaller = a.m_Shapes[0]->m_WorldBound.radius < b.m_Shapes[0]->m_WorldBound.radius;
  const PhysicsBody& small = aSmaller ? a : b;
  const Vec3F toward = aSmaller ? -n : n;
  const Vec3F centre = small.m_pRigidBody->m_Position;
  const Vec3F support = GetSupportPoint(small, toward);
  return centre + toward * Vec3Dot(support - centre, toward);
}

}  // namespace

Vec3F GetSupportPoint(const PhysicsBody& body, const Vec3F& d) {
  const PhysicsShape* shape = body.FirstShape();
  if (!shape) return Vec3F();
  const Transform3x4& t = body.m_pRigidBody->m_Transform;
  const Vec3F p(t.m[0][3], t.m[1][3], t.m[2][3]);
  switch (shape->m_Type) {
    case PhysicsShape::Type::Sphere: {
      Vec3F r = p;
      Vec3MulAdd(r, d, shape->m_WorldBound.radius);
      return r;
    }
    case PhysicsShape::Type::OBB: {
      const Vec3F dl = InverseRotateVector3x4(t, d);
      const Vec3F& h = static_cast<const PhysicsShapeOBB*>(shape)->m_HalfExtents;
      return TransformPoint3x4(t, Vec3F(Sign(dl.x) * h.x, Sign(dl.y) * h.y, Sign(dl.z) * h.z));
    }
    case PhysicsShape::Type::Cylinder: {
      const auto* c = static_cast<const PhysicsShapeCylinder*>(shape);
      const Vec3F dl = InverseRotateVector3x4(t, d);
      const float l = std::sqrt(dl.x * dl.x + dl.z * dl.z);
      Vec3F s(0.0f, Sign(dl.y) * c->m_HalfHeight, 0.0f);
      if (l != 0.0f) {
        s.x = c->m_Radius * dl.x / l;
        s.z = c->m_Radius * dl.z / l;
      }
      return TransformPoint3x4(t, s);
    }
    case PhysicsShape::Type::Cone: {
      const auto* c = static_cast<const PhysicsShapeCone*>(shape);
      const Vec3F dl = InverseRotateVector3x4(t, d);
      const float r = c->m_Radius, h = c->m_Height;
      Vec3F s;
      if (r / std::sqrt(r * r + h * h) < dl.y) {
        s = Vec3F(0.0f, h / 2, 0.0f);
      } else {
        const float l = std::sqrt(dl.x * dl.x + dl.z * dl.z);
        s = Vec3F(0.0f, -h / 2, 0.0f);
        if (l != 0.0f) {
          s.x = r * dl.x / l;
          s.z = r * dl.z / l;
        }
      }
      return TransformPoint3x4(t, s);
    }
    case PhysicsShape::Type::Convex:
      return ConvexSupport(*shape, d);
    default:
      return Vec3F();
  }
}

void PhysicsScene::TestPair(PhysicsBody& a, PhysicsBody& b) {
  if (a.m_Shapes.empty() || b.m_Shapes.empty()) return;
  // Groups are kept within 0 to 31 when bodies are made.
  if (!((b.m_Mask >> (uint32_t(a.m_Group) & 31u)) & 1u) || !((a.m_Mask >> (uint32_t(b.m_Group) & 31u)) & 1u))
    return;
  if (a.m_pRigidBody->m_IsStatic && b.m_pRigidBody->m_IsStatic) return;
  PhysicsShape& sa = *a.m_Shapes[0];
  PhysicsShape& sb = *b.m_Shapes[0];
  using K = PhysicsShape::Type;
  bool overlap;
  if (sa.m_Type == K::Sphere && sb.m_Type == K::Sphere)
    overlap = CollideSphereSphere(a, b);
  else if (sa.m_Type == K::OBB && sb.m_Type == K::Sphere)
    overlap = CollideBoxSphere(a, b);
  else if (sa.m_Type == K::Sphere && sb.m_Type == K::OBB)
    overlap = CollideBoxSphere(b, a);
  else
    overlap = CollideMPR(a, b);
  if (overlap && (sa.m_TriggerType != 0 || sb.m_TriggerType != 0)) {
    sa.OnCollision(sb, Vec3F());
    sb.OnCollision(sa, Vec3F());
  }
}

void PhysicsScene::AppendContact(PhysicsBody& a, PhysicsBody& b, const Vec3F& normal, float depth,
                                 const Vec3F& point) {
  const RigidBody& ra = *a.m_pRigidBody;
  const RigidBody& rb = *b.m_pRigidBody;
  Contact c;
  c.m_pBodyA = a.m_pRigidBody;
  c.m_pBodyB = b.m_pRigidBody;
  c.m_pEntityA = EntityOf(a);
  c.m_pEntityB = EntityOf(b);
  c.m_Normal = normal;
  c.m_Depth = depth;
  if (ra.m_Restitution != 0.0f && rb.m_Restitution != 0.0f) {
    c.m_Friction = (ra.m_Friction + rb.m_Friction) / 2;
    c.m_Restitution = (ra.m_Restitution + rb.m_Restitution) / 2;
  }
  c.m_Point = point;
  c.m_IndexA = a.m_Index;
  c.m_IndexB = b.m_Index;
  m_Contacts.push_back(c);
}

bool PhysicsScene::CollideSphereSphere(PhysicsBody& a, PhysicsBody& b) {
  const Vec3F pa = a.m_pRigidBody->m_Position, pb = b.m_pRigidBody->m_Position;
  const Vec3F d = pa - pb;
  const float rsum = a.m_Shapes[0]->m_WorldBound.radius + b.m_Shapes[0]->m_WorldBound.radius;
  const float lengthSq = Vec3LengthSq(d);
  if (!(lengthSq < rsum * rsum)) return false;
  if (IsTriggerOnly(*a.m_Shapes[0]) || IsTriggerOnly(*b.m_Shapes[0])) return true;
  const float length = std::sqrt(lengthSq);
  // Coincident centres have no direction between them: push A up.
  const Vec3F normal = length > 0.0f ? d * (1.0f / length) : Vec3F(0, 1, 0);
  AppendContact(a, b, normal, rsum - length, pb + d * 0.5f);
  return true;
}

bool PhysicsScene::CollideBoxSphere(PhysicsBody& box, PhysicsBody& sphere) {
  const Transform3x4& t = box.m_pRigidBody->m_Transform;
  const Vec3F boxPos(t.m[0][3], t.m[1][3], t.m[2][3]);
  const Vec3F spherePos = sphere.m_pRigidBody->m_Position;
  const Vec3F c = InverseRotateVector3x4(t, spherePos - boxPos);
  const Vec3F h = static_cast<const PhysicsShapeOBB*>(box.m_Shapes[0])->m_HalfExtents;
  const float r = static_cast<const PhysicsShapeSphere*>(sphere.m_Shapes[0])->m_Radius;
  Vec3F q = c;
  float* qa[3] = {&q.x, &q.y, &q.z};
  const float ha[3] = {h.x, h.y, h.z};
  for (int i = 0; i < 3; ++i) {
    if (*qa[i] > ha[i]) *qa[i] = ha[i];
    if (*qa[i] < -ha[i]) *qa[i] = -ha[i];
  }
  const Vec3F e = c - q;
  const float eSq = Vec3LengthSq(e);
  if (!(eSq < r * r)) return false;
  if (IsTriggerOnly(*box.m_Shapes[0]) || IsTriggerOnly(*sphere.m_Shapes[0])) return true;

  if (eSq == 0.0f) {
    // The centre is inside the box: leave through the nearest face.
    const float ca[3] = {c.x, c.y, c.z};
    int axis = 0;
    float gap = ha[0] - std::fabs(ca[0]);
    for (int i = 1; i < 3; ++i) {
      const float g = ha[i] - std::fabs(ca[i]);
      if (g < gap) {
        gap = g;
        axis = i;
      }
    }
    const float side = Sign(ca[axis]);
    Vec3F face = c;
    float* fa[3] = {&face.x, &face.y, &face.z};
    *fa[axis] = side * ha[axis];
    Vec3F outward;
    float* oa[3] = {&outward.x, &outward.y, &outward.z};
    *oa[axis] = side;
    const Vec3F point = TransformPoint3x4(t, face);
    // The box is pushed against the way the sphere leaves.
    AppendContact(box, sphere, -RotateVector3x4(t, outward), r + gap, point);
    return true;
  }
  const Vec3F point = TransformPoint3x4(t, q);
  Vec3F normal = point - spherePos;
  Vec3Normalize(normal);
  AppendContact(box, sphere, normal, r - std::sqrt(eSq), point);
  return true;
}

bool PhysicsScene::CollideMPR(PhysicsBody& a, PhysicsBody& b) {
  // Portal vertices of the difference B - A with the support points behind them.
  Vec3F v0 = b.m_pRigidBody->m_Position - a.m_pRigidBody->m_Position;
  Vec3F a0 = a.m_pRigidBody->m_Position, b0 = b.m_pRigidBody->m_Position;
  if (Vec3Length(v0) < kDegenerate) v0 = Vec3F(1e-5f, 0.0f, 0.0f);

  Vec3F n = -v0;
  SupportPair s1 = SupportOfDifference(a, b, n);
  if (Vec3Dot(s1.diff, n) <= 0.0f) return false;
  n = Vec3Cross(s1.diff, v0);
  if (Vec3Length(n) < kDegenerate) {
    // The origin lies on the line from v0 through v1: the shapes meet along it.
    Vec3F normal = s1.diff - v0;
    if (!Vec3Normalize(normal)) return false;
    if (IsTriggerOnly(*a.m_Shapes[0]) || IsTriggerOnly(*b.m_Shapes[0])) return true;
    // The normal runs from B toward A, the way A is pushed.
    AppendContact(a, b, normal, Vec3Dot(s1.diff, normal), (s1.onA + s1.onB) * 0.5f);
    return true;
  }
  SupportPair s2 = SupportOfDifference(a, b, n);
  if (Vec3Dot(s2.diff, n) <= 0.0f) return false;
  n = Vec3Cross(s1.diff - v0, s2.diff - v0);
  if (Vec3Length(n) < kDegenerate) return false;
  if (Vec3Dot(n, v0) > 0.0f) {
    std::swap(s1, s2);
    n = -n;
  }

  SupportPair s3;
  for (int iteration = 0;; ++iteration) {
    if (iteration > kMaxPortalIterations) return false;
    s3 = SupportOfDifference(a, b, n);
    if (Vec3Dot(s3.diff, n) <= 0.0f) return false;
    if (Vec3Dot(Vec3Cross(s1.diff, s3.diff), v0) < 0.0f) {
      s2 = s3;
      n = Vec3Cross(s1.diff - v0, s3.diff - v0);
    } else if (Vec3Dot(Vec3Cross(s3.diff, s2.diff), v0) < 0.0f) {
      s1 = s3;
      n = Vec3Cross(s3.diff - v0, s2.diff - v0);
    } else {
      break;
    }
    if (Vec3Length(n) < kDegenerate) return false;
  }

  bool hit = false;
  float depth = 0.0f;
  Vec3F unit;
  for (int pass = 0;; ++pass) {
    n = Vec3Cross(s2.diff - s1.diff, s3.diff - s1.diff);
    const float length = Vec3Length(n);
    // A portal that has shrunk to a line has no normal: keep the last one.
    if (!(length > 0.0f)) {
      if (pass == 0) return false;
      break;
    }
    if (Vec3Dot(n, s1.diff) >= 0.0f) hit = true;
    // Exactly normalised: small portals are still portals.
    n = n * (1.0f / length);
    unit = n;
    const SupportPair s4 = SupportOfDifference(a, b, n);
    depth = Vec3Dot(n, s4.diff);
    if (Vec3Dot(n, s4.diff - s3.diff) <= kPortalTolerance || depth <= 0.0f || pass > kMaxPortalIterations) break;
    const float d1 = Vec3Dot(Vec3Cross(s4.diff, s1.diff), v0);
    const float d2 = Vec3Dot(Vec3Cross(s4.diff, s2.diff), v0);
    const float d3 = Vec3Dot(Vec3Cross(s4.diff, s3.diff), v0);
    if (d1 < 0.0f) {
      if (d2 < 0.0f)
        s1 = s4;
      else
        s3 = s4;
    } else {
      if (d3 < 0.0f)
        s2 = s4;
      else
        s1 = s4;
    }
  }
  if (!hit) return false;
  if (IsTriggerOnly(*a.m_Shapes[0]) || IsTriggerOnly(*b.m_Shapes[0])) return true;

  // The point from the origin's barycentric place in the tetrahedron (v0, v1, v2, v3).
  const Vec3F v1 = s1.diff, v2 = s2.diff, v3 = s3.diff;
  float w0 = Vec3Dot(Vec3Cross(v1, v2), v3);
  float w1 = Vec3Dot(Vec3Cross(v3, v2), v0);
  float w2 = Vec3Dot(Vec3Cross(v0, v1), v3);
  float w3 = Vec3Dot(Vec3Cross(v2, v1), v0);
  float sum = w0 + w1 + w2 + w3;
  if (sum <= 0.0f) {
    w0 = 0.0f;
    w1 = Vec3Dot(Vec3Cross(v2, v3), unit);
    w2 = Vec3Dot(Vec3Cross(v3, v1), unit);
    w3 = Vec3Dot(Vec3Cross(v1, v2), unit);
    sum = w1 + w2 + w3;
  }
  const float scale = 0.5f / sum;
  const Vec3F point =
      ((a0 + b0) * w0 + (s1.onA + s1.onB) * w1 + (s2.onA + s2.onB) * w2 + (s3.onA + s3.onB) * w3) * scale;
  // n points from the inside of B - A out through the portal, which is from B toward A.
  const bool boxes =
      a.m_Shapes[0]->m_Type == PhysicsShape::Type::OBB && b.m_Shapes[0]->m_Type == PhysicsShape::Type::OBB;
  const WayOut way = boxes ? ShortestWayOut(a, b, {unit, depth}) : WayOut{unit, depth};
  // A way out that only rounding makes shorter keeps the portal's contact.
  if (way.depth < 0.9f * depth) {
    AppendContact(a, b, way.normal, way.depth, MeetingPoint(a, b, way.normal));
    return true;
  }
  AppendContact(a, b, unit, depth, point);
  return true;
}

}  // namespace Tamrin
