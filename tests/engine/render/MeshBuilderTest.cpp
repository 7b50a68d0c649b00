/*
 * Builds ready-made line, box, sphere, quad and ring meshes and checks the finished vertex bytes,
 * layout and bound of the results. The small readers turn a vertex number and a byte offset into a
 * value, taking the stride from the mesh itself, so each test must use the offsets its layout
 * gives. One table-driven test covers layouts and vertex counts for the factories, and the later
 * tests pin corner order, shared corners and bounds. The meshes carry no indices, so a corner used
 * by two triangles or lines is stored twice and must match exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/render/Mesh.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

namespace {

// Reads at vertex * stride + byteOffset: with stride 16, vertex 3 and offset 12 give byte 60.
// There is no range check, so the four bytes must lie inside the buffer. The memcpy avoids an
// unaligned or wrongly typed read.
float FloatAt(const Mesh& m, uint32_t vertex, uint32_t byteOffset) {
  float f;
  std::memcpy(&f, m.vertexData.bytes.data() + vertex * m.vertexData.decl.stride + byteOffset, 4);
  return f;
}

// Same address as FloatAt, but the bits stay an integer so that packed colours compare exactly.
uint32_t WordAt(const Mesh& m, uint32_t vertex, uint32_t byteOffset) {
  uint32_t w;
  std::memcpy(&w, m.vertexData.bytes.data() + vertex * m.vertexData.decl.stride + byteOffset, 4);
  return w;
}

// Relies on the position being the first element, three floats at offset 0.
Vec3F PositionAt(const Mesh& m, uint32_t vertex) {
  return {FloatAt(m, vertex, 0), FloatAt(m, vertex, 4), FloatAt(m, vertex, 8)};
}

// The cases below fill this by position, so the field order must not change without them.
struct Layout {
  uint32_t primitive, stride, flags, cull, vertices;
  size_t elements;
};

void ExpectLayout(const Mesh& m, const Layout& l) {
  EXPECT_EQ(m.primitiveType, l.primitive);
  EXPECT_EQ(m.vertexData.decl.stride, l.stride);
  EXPECT_EQ(m.vertexData.decl.flags, l.flags);
  EXPECT_EQ(m.vertexData.decl.cullMode, l.cull);
  EXPECT_EQ(m.vertexData.GetVertexCount(), l.vertices);
  EXPECT_EQ(m.vertexData.GetByteCount(), l.vertices * l.stride);
  EXPECT_EQ(m.vertexData.elements.size(), l.elements);
  EXPECT_TRUE(m.indices16.empty());
  EXPECT_TRUE(m.indices32.empty());
  EXPECT_TRUE(m.Validate());
  // One reference means the caller's RefPtr is the sole owner. Copying that pointer before this
  // check would make it fail.
  EXPECT_EQ(m.GetRefCount(), 1u);
}

}  // namespace

// The counts follow from the cells: a solid sphere has 6 * n * n vertices (n = 10 gives 600), a
// box 12 edges of 2, the wire sphere 100 cells of 8, the ring 60 segments of 6. A frame adds three
// Float3 to the 12-byte position, giving 48, and uv adds 8 more.
TEST(MeshBuilder, LayoutsAndVertexCounts) {
  const Vec3F points[] = {{0, 0, 0}, {1, 2, 3}, {-1, -2, -3}, {4, 0, 0}};
  const uint32_t colors[][2] = {{1, 2}, {3, 4}};
  struct Case {
    const char* name;
    RefPtr<Mesh> mesh;
    Layout layout;
  } cases[] = {
      {"line list", Mesh::CreateLineList(points, colors, 2), {2, 16, 0x10, 0, 4, 2}},
      {"wire box", Mesh::CreateWireBox(0xFF00FF00u), {2, 16, 0x10, 0, 24, 2}},
      {"wire sphere", Mesh::CreateWireSphere(0xFF00FF00u), {2, 16, 0x10, 0, 800, 2}},
      {"sphere", Mesh::CreateSphere(false, false, 10), {4, 12, 0, 1, 600, 1}},
      {"sphere frame", Mesh::CreateSphere(true, false, 30), {4, 48, 0x0E, 1, 5400, 4}},
      {"sphere uv", Mesh::CreateSphere(false, true, 3), {4, 20, 0x40, 1, 54, 2}},
      {"sphere both", Mesh::CreateSphere(true, true, 50), {4, 56, 0x4E, 1, 15000, 5}},
      {"quad", Mesh::CreateQuad(), {4, 20, 0x40, 0, 6, 2}},
      {"ring", Mesh::CreateRing(0.1f), {4, 12, 0, 0, 360, 1}},
  };
  // Taken by reference, since a copied Case would raise the reference count that ExpectLayout
  // checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLayout(*c.mesh, c.layout);
  }
}

TEST(MeshBuilder, LineListCopiesPointsAndColourPairs) {
  const Vec3F points[] = {{0, 0, 0}, {1, 2, 3}, {-1, -2, -3}, {4, 0, 0}};
  const uint32_t colors[][2] = {{0x11, 0x22}, {0x33, 0x44}};
  RefPtr<Mesh> m = Mesh::CreateLineList(points, colors, 2);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(PositionAt(*m, i), points[i]);
    // Two vertices per line, each with its own colour: vertex 3 takes colors[1][1], 0x44.
    EXPECT_EQ(WordAt(*m, i, 12), colors[i / 2][i % 2]);
  }
  // x runs from -1 to 4, so the centre is 1.5 and the half-extent 2.5. The radius is the largest
  // half-extent, 3, and not the length of the diagonal.
  EXPECT_EQ(m->bound.centre, Vec3F(1.5f, 0, 0));
  EXPECT_EQ(m->bound.halfExtents, Vec3F(2.5f, 2, 3));
  EXPECT_EQ(m->bound.radius, 3.0f);
  EXPECT_TRUE(m->bound.valid);
}

TEST(MeshBuilder, WireBoxEdgeOrder) {
  RefPtr<Mesh> m = Mesh::CreateWireBox(0xAABBCCDDu);
  EXPECT_EQ(PositionAt(*m, 0), Vec3F(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(PositionAt(*m, 1), Vec3F(0.5f, -0.5f, -0.5f));
  // Vertex 7 returns to vertex 0, closing the loop at z = -0.5 before the one at z = 0.5 begins.
  // Vertices 16-17 and 22-23 are edges along z that join the two.
  EXPECT_EQ(PositionAt(*m, 7), Vec3F(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(PositionAt(*m, 8), Vec3F(-0.5f, -0.5f, 0.5f));
  EXPECT_EQ(PositionAt(*m, 16), Vec3F(0.5f, 0.5f, -0.5f));
  EXPECT_EQ(PositionAt(*m, 17), Vec3F(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(PositionAt(*m, 22), Vec3F(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(PositionAt(*m, 23), Vec3F(-0.5f, -0.5f, 0.5f));
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(WordAt(*m, i, 12), 0xAABBCCDDu);
  EXPECT_EQ(m->bound.halfExtents, Vec3F(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(m->bound.radius, 0.5f);
}

TEST(MeshBuilder, SphereRunsFromSouthToNorthPoleAndStaysFiniteAtThePoles) {
  const uint32_t n = 8;
  RefPtr<Mesh> m = Mesh::CreateSphere(true, true, n);
  const uint32_t count = 6 * n * n;
  EXPECT_NEAR(PositionAt(*m, 0).y, -1.0f, 1e-6f);
  EXPECT_NEAR(PositionAt(*m, count - 1).y, 1.0f, 1e-6f);
  for (uint32_t i = 0; i < count; ++i) {
    Vec3F p = PositionAt(*m, i);
    EXPECT_NEAR(Vec3Length(p), 1.0f, 1e-5f) << i;
    // Offsets 12 to 52 cover normal, binormal, tangent and uv. Dividing by a zero length at a pole
    // would show up here as NaN or infinity.
    for (uint32_t off = 12; off < 56; off += 4) ASSERT_TRUE(std::isfinite(FloatAt(*m, i, off))) << i;
  }
  // First vertex: the south pole, whose binormal (0,1,0) x n has no length.
  Vec3F binormal(FloatAt(*m, 0, 24), FloatAt(*m, 0, 28), FloatAt(*m, 0, 32));
  EXPECT_LT(Vec3Length(binormal), 0.00001f);
  // A vertex on the equator ring: n = p, binormal (n.z, 0, -n.x) normalised, tangent n x b.
  const uint32_t v = 6 * n * (n / 2) + 6 * 1;  // ring n/2, segment 1, corner P1
  // v is 6 * 8 * 4 + 6 = 198, at 45 degrees round the equator. There x and z are both about 0.707,
  // so a swapped or missing component cannot pass as zero.
  Vec3F p = PositionAt(*m, v);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  Vec3F b(FloatAt(*m, v, 24), FloatAt(*m, v, 28), FloatAt(*m, v, 32));
  EXPECT_NEAR(b.x, p.z, 1e-5f);
  EXPECT_NEAR(b.z, -p.x, 1e-5f);
  Vec3F t(FloatAt(*m, v, 36), FloatAt(*m, v, 40), FloatAt(*m, v, 44));
  EXPECT_NEAR(t.y, 1.0f, 1e-5f);
  // With p.x about 0.707 the arcsine is a quarter of pi, so u is 0.75.
  EXPECT_NEAR(FloatAt(*m, v, 48), std::asin(p.x) / 3.141592f + 0.5f, 1e-5f);
  EXPECT_NEAR(FloatAt(*m, v, 52), 0.5f, 1e-5f);
  EXPECT_EQ(m->bound.centre, Vec3F(0, 0, 0));
  EXPECT_EQ(m->bound.halfExtents, Vec3F(1, 1, 1));
}

TEST(MeshBuilder, SphereCellVertexOrder) {
  RefPtr<Mesh> m = Mesh::CreateSphere(false, false, 4);
  // Cell (ring 1, segment 0): P1 P2 P3 P1 P3 P4.
  const uint32_t base = 6 * 4;
  // Since sin 45 equals cos 45, r serves as both the height of the lower ring and its radius.
  const float r = std::sqrt(0.5f);  // ring 1 of 4 runs from y = -sin 45 to 0
  float y0 = -r, y1 = 0.0f;
  EXPECT_NEAR(PositionAt(*m, base).y, y0, 1e-6f);
  EXPECT_NEAR(PositionAt(*m, base + 2).y, y1, 1e-6f);
  // P1 and P3 are the ends of the diagonal that the cell's two triangles share.
  EXPECT_EQ(PositionAt(*m, base), PositionAt(*m, base + 3));
  EXPECT_EQ(PositionAt(*m, base + 2), PositionAt(*m, base + 4));
  EXPECT_NEAR(PositionAt(*m, base).x, r, 1e-6f);      // P1 at angle 0
  EXPECT_NEAR(PositionAt(*m, base + 1).z, r, 1e-6f);  // P2 at 90 degrees
  EXPECT_NEAR(PositionAt(*m, base + 2).z, 1.0f, 1e-6f);  // P3 on the upper ring
  EXPECT_NEAR(PositionAt(*m, base + 5).z, 0.0f, 1e-6f);  // P4 at angle 0
}

TEST(MeshBuilder, WireSphereBoundIsTheUnitBox) {
  for (uint32_t colour : {0u, 0xFF00FF00u}) {
    RefPtr<Mesh> m = Mesh::CreateWireSphere(colour);
    EXPECT_EQ(m->bound.centre, Vec3F(0, 0, 0));
    EXPECT_EQ(m->bound.halfExtents, Vec3F(1, 1, 1));
    EXPECT_EQ(m->bound.radius, 1.0f);
    // Vertex 799 is the last one, so the colour must reach the end of the buffer.
    EXPECT_EQ(WordAt(*m, 799, 12), colour);
    // Per cell four lines: P1-P2, P2-P3, P3-P4, P4-P1.
    EXPECT_EQ(PositionAt(*m, 1), PositionAt(*m, 2));
    EXPECT_EQ(PositionAt(*m, 0), PositionAt(*m, 7));
  }
}

TEST(MeshBuilder, FlatMeshesGetAMinimumThicknessButKeepTheirRadius) {
  RefPtr<Mesh> quad = Mesh::CreateQuad();
  // The quad has no depth, so z gets the minimum of 0.0001 while the radius stays at the in-plane
  // 0.5.
  EXPECT_EQ(quad->bound.halfExtents, Vec3F(0.5f, 0.5f, 0.0001f));
  EXPECT_EQ(quad->bound.radius, 0.5f);
  EXPECT_EQ(quad->bound.centre, Vec3F(0, 0, 0));
  EXPECT_EQ(PositionAt(*quad, 2), Vec3F(0.5f, -0.5f, 0));
  EXPECT_EQ(FloatAt(*quad, 2, 12), 1.0f);
  EXPECT_EQ(FloatAt(*quad, 5, 16), 1.0f);

  RefPtr<Mesh> ring = Mesh::CreateRing(0.1f);
  EXPECT_FLOAT_EQ(ring->bound.halfExtents.z, 0.0001f);
  // The outer corners nearest 135 degrees lie at 132 and 138: 3 degrees short.
  const float reach = std::sqrt(2.0f) * std::cos(3.0f * 3.141592f / 180.0f);
  // Counted from O0, the axes lie at odd multiples of 45 degrees, and 45 / 6 = 7.5 puts each
  // midway between two corners. The extent is therefore about 1.4123 and not the full 1.4142.
  EXPECT_NEAR(ring->bound.halfExtents.x, reach, 1e-5f);
  EXPECT_NEAR(ring->bound.radius, reach, 1e-5f);
  // Segment 0: O1, O0, I0, ... with O0 = (1, 1) and I0 = 0.9 O0.
  EXPECT_NEAR(PositionAt(*ring, 1).x, 1.0f, 1e-6f);
  EXPECT_NEAR(PositionAt(*ring, 1).y, 1.0f, 1e-6f);
  EXPECT_NEAR(PositionAt(*ring, 2).x, 0.9f, 1e-6f);
  EXPECT_EQ(PositionAt(*ring, 0), PositionAt(*ring, 3));
}
