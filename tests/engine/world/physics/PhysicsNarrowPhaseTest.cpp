// The portal routine against a penetration measure of its own: for convex A and B,
// min over unit d of h_B(d) + h_A(-d) (h the support distance) is the penetration
// depth when positive and shows a separating direction when negative.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using K = PhysicsShape::Type;

struct Solid {
  int32_t kind;
  Vec3F half;
  Vec3F position;
  float axes[3][3];  // world directions of the body's x, y, z
};

Vec3F Axis(const Solid& s, int i) { return Vec3F(s.axes[i][0], s.axes[i][1], s.axes[i][2]); }

// Support distance along the unit direction d, from the shape's geometry.
double SupportDistance(const Solid& s, const Vec3F& d) {
  const double local[3] = {Vec3Dot(d, Axis(s, 0)), Vec3Dot(d, Axis(s, 1)), Vec3Dot(d, Axis(s, 2))};
  const double centre = Vec3Dot(d, s.position);
  const double lxz = std::sqrt(local[0] * local[0] + local[2] * local[2]);
  switch (s.kind) {
    case K::OBB:
      return centre + std::fabs(local[0]) * s.half.x + std::fabs(local[1]) * s.half.y + std::fabs(local[2]) * s.half.z;
    case K::Sphere:
      return centre + s.half.x;
    case K::Cylinder:  // radius half.x, half-height half.y, axis y
      return centre + s.half.x * lxz + s.half.y * std::fabs(local[1]);
    case K::Cone: {  // apex up at +half.y, base radius half.x at -half.y
      const double apex = local[1] * s.half.y;
      const double rim = s.half.x * lxz - local[1] * s.half.y;
      return centre + std::max(apex, rim);
    }
    default:
      return centre;
  }
}

double Difference(const Solid& a, const Solid& b, const Vec3F& d) {
  return SupportDistance(b, d) + SupportDistance(a, -d);
}

// The smallest support distance of B - A over all directions, by a dense sweep of
// directions and a shrinking local search around the best.
double Penetration(const Solid& a, const Solid& b) {
  const int count = 3000;
  double best = 1e30;
  Vec3F bestDir;
  for (int i = 0; i < count; ++i) {
    const double y = 1.0 - 2.0 * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - y * y);
    const double phi = i * 2.399963229728653;
    const Vec3F d(float(r * std::cos(phi)), float(y), float(r * std::sin(phi)));
    const double v = Difference(a, b, d);
    if (v < best) {
      best = v;
      bestDir = d;
    }
  }
  std::mt19937 random(7);
  std::normal_distribution<float> jitter(0.0f, 1.0f);
  for (float step = 0.05f; step > 1e-5f; step *= 0.7f)
    for (int k = 0; k < 40; ++k) {
      Vec3F d = bestDir + Vec3F(jitter(random), jitter(random), jitter(random)) * step;
      Vec3Normalize(d);
      const double v = Difference(a, b, d);
      if (v < best) {
        best = v;
        bestDir = d;
      }
    }
  return best;
}

class PhysicsNarrowPhaseTest : public PhysicsFixture {
 protected:
  // A body of the scene posed as the solid; its first shape has the solid's size.
  Entity* Place(const char* name, const Solid& solid, const QuaternionF& q) {
    BodySpec spec;
    spec.kind = solid.kind;
    spec.half = solid.kind == K::Sphere ? Vec3F(solid.half.x, solid.half.x, solid.half.x) : solid.half;
    spec.position = solid.position;
    Entity* e = AddBody(name, spec);
    RigidBody& rb = RigidOf(e);
    rb.m_Orientation = q;
    rb.UpdateDerived();
    return e;
  }
};

QuaternionF RandomRotation(std::mt19937& random) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  QuaternionF q(n(random), n(random), n(random), n(random));
  QuaternionNormalize(q);
  return q;
}

// The world axes of the rotation q, from its column-vector matrix.
void AxesOf(const QuaternionF& q, float axes[3][3]) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float m[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
                         {2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x},
                         {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y}};
  for (int i = 0; i < 3; ++i)
    for (int r = 0; r < 3; ++r) axes[i][r] = m[r][i];
}

TEST_F(PhysicsNarrowPhaseTest, PortalAgreesWithAnIndependentPenetrationOnRandomConvexPairs) {
  std::mt19937 random(20261226);
  std::uniform_real_distribution<float> size(0.3f, 1.5f);
  std::uniform_real_distribution<float> offset(-2.2f, 2.2f);
  // Pairs that go through the portal routine (not sphere-sphere, not box-sphere).
  const int32_t kinds[][2] = {{K::OBB, K::OBB},      {K::Cylinder, K::OBB}, {K::Cone, K::Cylinder},
                              {K::Sphere, K::Cone}, {K::Cylinder, K::Sphere}, {K::Cone, K::Cone}};
  int hits = 0, misses = 0, close = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int32_t* pair = kinds[trial % 6];
    Solid a{pair[0], Vec3F(size(random), size(random), size(random)), Vec3F(), {}};
    Solid b{pair[1], Vec3F(size(random), size(random), size(random)),
            Vec3F(offset(random), offset(random), offset(random)), {}};
    const QuaternionF qa = RandomRotation(random), qb = RandomRotation(random);
    AxesOf(qa, a.axes);
    AxesOf(qb, b.axes);
    Entity* ea = Place("A", a, qa);
    Entity* eb = Place("B", b, qb);
    if (a.kind == K::Sphere) a.half.x = BodyOf(ea)->m_Shapes[0]->m_WorldBound.radius;
    if (b.kind == K::Sphere) b.half.x = BodyOf(eb)->m_Shapes[0]->m_WorldBound.radius;

    const double depth = Penetration(a, b);
    scene->m_Contacts.clear();
    scene->TestPair(*BodyOf(ea), *BodyOf(eb));
    SCOPED_TRACE(testing::Message() << "trial " << trial << " kinds " << a.kind << "," << b.kind << " depth " << depth);
    if (depth > 0.01) {
      ++hits;
      ASSERT_EQ(scene->m_Contacts.size(), 1u);
      const Contact& c = scene->m_Contacts[0];
      EXPECT_NEAR(Vec3Length(c.m_Normal), 1.0f, 1e-4f);
      // The depth is the difference's reach along the normal: pushing A by it along
      // the normal separates the pair, and it can be no less than the true depth.
      EXPECT_NEAR(Difference(a, b, c.m_Normal), c.m_Depth, 2e-3);
      EXPECT_GE(c.m_Depth, depth - 1e-2);
      // The portal's way out is not always the shortest, but seldom far from it.
      close += c.m_Depth <= 1.5 * depth + 0.05;
      // The normal runs from B toward A: B's centre lies behind it.
      EXPECT_LT(Vec3Dot(b.position - a.position, c.m_Normal), 1e-3f);
    } else if (depth < -0.01) {
      ++misses;
      EXPECT_TRUE(scene->m_Contacts.empty());
    }
    ea->SetPendingDeletion();
    eb->SetPendingDeletion();
    entities->Update();
  }
  // Both outcomes were exercised in earnest.
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 100);
  EXPECT_GE(close, hits * 95 / 100);
}

TEST_F(PhysicsNarrowPhaseTest, AlignedShapesMeetAlongTheirAxis) {
  // The first portal normal vanishes when the support lies on the centre line.
  BodySpec spec;
  spec.kind = K::Cylinder;
  spec.half = Vec3F(0.5f, 1.0f, 0.5f);
  spec.isStatic = true;
  Entity* pillar = AddBody("Pillar", spec);
  spec.kind = K::Sphere;
  spec.half = Vec3F(0.5f, 0.5f, 0.5f);
  spec.isStatic = false;
  spec.position = Vec3F(0, 1.4f, 0);
  Entity* ball = AddBody("Ball", spec);
  scene->TestPair(*BodyOf(pillar), *BodyOf(ball));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  ExpectNear(scene->m_Contacts[0].m_Normal, Vec3F(0, -1, 0));
  EXPECT_NEAR(scene->m_Contacts[0].m_Depth, 0.1f, 1e-5f);
}

TEST_F(PhysicsNarrowPhaseTest, IdenticalCentresStartFromASmallOffset) {
  BodySpec spec;
  spec.kind = K::OBB;
  Entity* a = AddBody("A", spec);
  spec.kind = K::Cylinder;
  spec.half = Vec3F(0.25f, 0.25f, 0.25f);
  Entity* b = AddBody("B", spec);
  scene->TestPair(*BodyOf(a), *BodyOf(b));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  const Contact& c = scene->m_Contacts[0];
  // From (1e-5, 0, 0) the portal finds a way out through one of the faces.
  const float largest = std::max({std::fabs(c.m_Normal.x), std::fabs(c.m_Normal.y), std::fabs(c.m_Normal.z)});
  EXPECT_NEAR(largest, 1.0f, 1e-3f);
  EXPECT_NEAR(c.m_Depth, 0.75f, 1e-3f);
}

TEST_F(PhysicsNarrowPhaseTest, ConvexMeshSupportIsItsFarthestCorner) {
  // A tetrahedron as an indexed triangle list.
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<uint8_t> bytes(sizeof(corners));
  std::memcpy(bytes.data(), corners, sizeof(corners));
  mesh->vertexData.SetData(bytes);
  mesh->indices16 = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
  BodySpec spec;
  spec.kind = K::Convex;
  Entity* e = AddBody("Rock", spec);
  PhysicsShape* shape = BodyOf(e)->m_Shapes[0];
  shape->m_pMesh = mesh.Get();
  shape->m_WorldMatrix = Mat4F::Identity();
  shape->m_WorldMatrix.m[3][0] = 10;
  ExpectNear(GetSupportPoint(*BodyOf(e), Vec3F(0, 1, 0)), Vec3F(10, 1, 0));
  ExpectNear(GetSupportPoint(*BodyOf(e), Vec3F(-1, 0, 0)), Vec3F(10, 0, 0));
  // An index past the vertices is not read; a mesh without triangles has no support.
  mesh->indices16.push_back(9);
  ExpectNear(GetSupportPoint(*BodyOf(e), Vec3F(0, 0, 1)), Vec3F(10, 0, 1));
  mesh->primitiveType = PrimitiveType::LineList;
  EXPECT_EQ(GetSupportPoint(*BodyOf(e), Vec3F(0, 0, 1)), Vec3F());
  shape->m_pMesh = nullptr;
}

}  // namespace
}  // namespace PhysicsTest
