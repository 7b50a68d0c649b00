#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/Mesh.h"

namespace Tamrin {

namespace {

constexpr float kPi = 3.141592f;
constexpr float kMinHalfExtent = 0.0001f;

class VertexWriter {
 public:
  explicit VertexWriter(std::vector<uint8_t>& out) : m_out(out) {}
  void Put(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put(bits);
  }
  void Put(uint32_t value) {
    for (int i = 0; i < 4; ++i) m_out.push_back(uint8_t(value >> (8 * i)));
  }
  void Put(const Vec3F& v) {
    Put(v.x);
    Put(v.y);
    Put(v.z);
  }

 private:
  std::vector<uint8_t>& m_out;
};

// The radius stays that of the unraised box, so a flat mesh keeps a useful one.
void SetBound(Mesh& mesh, const Vec3F& minimum, const Vec3F& maximum) {
  mesh.bound.SetFromPoints(minimum, maximum);
  Vec3F& h = mesh.bound.halfExtents;
  h.x = std::max(h.x, kMinHalfExtent);
  h.y = std::max(h.y, kMinHalfExtent);
  h.z = std::max(h.z, kMinHalfExtent);
}

RefPtr<Mesh> NewColoredLineMesh() {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::LineList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::COLOR, VertexFormat::Color);
  return mesh;
}

struct SphereCell {
  Vec3F p1, p2, p3, p4;
};

float Radians(float degrees) { return degrees * (kPi / 180.0f); }

// Ring u from the south pole up, segment m around the y axis.
SphereCell MakeSphereCell(uint32_t u, uint32_t m, uint32_t n) {
  float y0 = std::sin(Radians(90.0f * (2.0f * float(u) / float(n) - 1.0f)));
  float y1 = std::sin(Radians(90.0f * (2.0f * float(u + 1) / float(n) - 1.0f)));
  float r0 = std::sqrt(std::max(0.0f, 1.0f - y0 * y0));
  float r1 = std::sqrt(std::max(0.0f, 1.0f - y1 * y1));
  float a0 = Radians(360.0f * float(m) / float(n));
  float a1 = Radians(360.0f * float(m + 1) / float(n));
  SphereCell c;
  c.p1 = Vec3F(r0 * std::cos(a0), y0, r0 * std::sin(a0));
  c.p2 = Vec3F(r0 * std::cos(a1), y0, r0 * std::sin(a1));
  c.p3 = Vec3F(r1 * std::cos(a1), y1, r1 * std::sin(a1));
  c.p4 = Vec3F(r1 * std::cos(a0), y1, r1 * std::sin(a0));
  return c;
}

float ClampUnit(float v) { return std::min(1.0f, std::max(-1.0f, v)); }

}  // namespace

RefPtr<Mesh> Mesh::CreateLineList(const Vec3F* points, const uint32_t (*colors)[2], uint32_t count) {
  RefPtr<Mesh> mesh = NewColoredLineMesh();
  std::vector<uint8_t> bytes;
  // A position and a colour per end: a large list would otherwise be copied as it grows.
  bytes.reserve(size_t(count) * 2 * (sizeof(Vec3F) + sizeof(uint32_t)));
  VertexWriter out(bytes);
  MinMaxBox box;
  for (uint32_t i = 0; i < 2 * count; ++i) {
    out.Put(points[i]);
    out.Put(colors[i / 2][i % 2]);
    box.AddPoint(points[i]);
  }
  mesh->vertexData.SetData(std::move(bytes));
  if (box.valid) SetBound(*mesh, box.minimum, box.maximum);
  return mesh;
}

RefPtr<Mesh> Mesh::CreateWireBox(uint32_t color) {
  RefPtr<Mesh> mesh = NewColoredLineMesh();
  const float h = 0.5f;
  const float square[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  const float vertical[4][2] = {{h, h}, {-h, h}, {h, -h}, {-h, -h}};
  std::vector<uint8_t> bytes;
  VertexWriter out(bytes);
  auto put = [&](float x, float y, float z) {
    out.Put(Vec3F(x, y, z));
    out.Put(color);
  };
  for (float z : {-h, h})
    for (int e = 0; e < 4; ++e) {
      put(square[e][0], square[e][1], z);
      put(square[(e + 1) % 4][0], square[(e + 1) % 4][1], z);
    }
  for (const auto& corner : vertical) {
    put(corner[0], corner[1], -h);
    put(corner[0], corner[1], h);
  }
  mesh->vertexData.SetData(std::move(bytes));
  SetBound(*mesh, Vec3F(-h, -h, -h), Vec3F(h, h, h));
  return mesh;
}

RefPtr<Mesh> Mesh::CreateSphere(bool normalFrame, bool texCoords, uint32_t n) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  VertexData& vd = mesh->vertexData;
  vd.decl.cullMode = 1;
  vd.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  if (normalFrame) {
    vd.AddElement(VertexUsage::NORMAL, VertexFormat::Float3);
    vd.AddElement(VertexUsage::BINORMAL, VertexFormat::Float3);
    vd.AddElement(VertexUsage::TANGENT, VertexFormat::Float3);
  }
  if (texCoords) vd.AddElement(VertexUsage::TEXCOORD, VertexFormat::Float2);

  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(6) * n * n * vd.decl.stride);
  VertexWriter out(bytes);
  auto put = [&](const Vec3F& p) {
    out.Put(p);
    if (!normalFrame && !texCoords) return;
    Vec3F normal = p;
    Vec3Normalize(normal);
    if (normalFrame) {
      Vec3F binormal(normal.z, 0.0f, -normal.x);
      Vec3Normalize(binormal);
      Vec3F tangent = Vec3Cross(normal, binormal);
      Vec3Normalize(tangent);
      out.Put(normal);
      out.Put(binormal);
      out.Put(tangent);
    }
    if (texCoords) {
      out.Put(std::asin(ClampUnit(normal.x)) / kPi + 0.5f);
      out.Put(std::asin(ClampUnit(normal.y)) / kPi + 0.5f);
    }
  };
  for (uint32_t u = 0; u < n; ++u)
    for (uint32_t m = 0; m < n; ++m) {
      SphereCell c = MakeSphereCell(u, m, n);
      for (const Vec3F* p : {&c.p1, &c.p2, &c.p3, &c.p1, &c.p3, &c.p4}) put(*p);
    }
  vd.SetData(std::move(bytes));
  SetBound(*mesh, Vec3F(-1, -1, -1), Vec3F(1, 1, 1));
  return mesh;
}

RefPtr<Mesh> Mesh::CreateWireSphere(uint32_t color) {
  RefPtr<Mesh> mesh = NewColoredLineMesh();
  const uint32_t n = 10;
  std::vector<uint8_t> bytes;
  VertexWriter out(bytes);
  for (uint32_t u = 0; u < n; ++u)
    for (uint32_t m = 0; m < n; ++m) {
      SphereCell c = MakeSphereCell(u, m, n);
      for (const Vec3F* p : {&c.p1, &c.p2, &c.p2, &c.p3, &c.p3, &c.p4, &c.p4, &c.p1}) {
        out.Put(*p);
        out.Put(color);
      }
    }
  mesh->vertexData.SetData(std::move(bytes));
  SetBound(*mesh, Vec3F(-1, -1, -1), Vec3F(1, 1, 1));
  return mesh;
}

RefPtr<Mesh> Mesh::CreateQuad() {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::TEXCOORD, VertexFormat::Float2);
  const float v[6][5] = {{-0.5f, 0.5f, 0, 0, 0},  {0.5f, 0.5f, 0, 1, 0},   {0.5f, -0.5f, 0, 1, 1},
                         {-0.5f, 0.5f, 0, 0, 0},  {0.5f, -0.5f, 0, 1, 1},  {-0.5f, -0.5f, 0, 0, 1}};
  std::vector<uint8_t> bytes;
  VertexWriter out(bytes);
  for (const auto& vertex : v)
    for (float f : vertex) out.Put(f);
  mesh->vertexData.SetData(std::move(bytes));
  SetBound(*mesh, Vec3F(-0.5f, -0.5f, 0), Vec3F(0.5f, 0.5f, 0));
  return mesh;
}

RefPtr<Mesh> Mesh::CreateRing(float thickness) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  const float g = 1.0f - thickness;
  const float kDegree = 0.017453289f;
  std::vector<uint8_t> bytes;
  VertexWriter out(bytes);
  MinMaxBox box;
  auto outer = [&](float t) {
    return Vec3F(std::cos(t) - std::sin(t), std::cos(t) + std::sin(t), 0.0f);
  };
  for (uint32_t s = 0; s < 60; ++s) {
    Vec3F o0 = outer(6.0f * float(s) * kDegree);
    Vec3F o1 = outer(6.0f * float(s + 1) * kDegree);
    Vec3F i0 = o0 * g, i1 = o1 * g;
    for (const Vec3F* p : {&o1, &o0, &i0, &o1, &i0, &i1}) {
      out.Put(*p);
      box.AddPoint(*p);
    }
  }
  mesh->vertexData.SetData(std::move(bytes));
  SetBound(*mesh, box.minimum, box.maximum);
  return mesh;
}

}  // namespace Tamrin
