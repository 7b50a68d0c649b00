#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/RendererData.h"

namespace Tamrin {

class Stream;

struct VertexUsage {
  enum Enum : int32_t {
    POSITION = 1, NORMAL = 2, BINORMAL = 3, TANGENT = 4,
    COLOR = 5, TEXCOORD = 6, BONE_INDEX = 7, BONE_WEIGHT = 8,
  };
};

struct VertexFormat {
  enum Enum : int32_t { Float2 = 0, Float3 = 1, Float4 = 2, Color = 3, UByte4 = 4 };
  // 0 for values outside the table.
  static uint32_t Size(int32_t format);
};

struct PrimitiveType {
  enum Enum : uint32_t {
    PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6,
  };
};

class VertexDataElement : public MemObj {
 public:
  VertexDataElement() = default;
  VertexDataElement(int32_t usage_, int32_t format_, int32_t semanticIndex_, int32_t offset_)
      : usage(usage_), format(format_), semanticIndex(semanticIndex_), offset(offset_) {}
  VertexDataElement(const VertexDataElement&) = default;
  VertexDataElement& operator=(const VertexDataElement&) = default;
  bool operator==(const VertexDataElement& o) const {
    return usage == o.usage && format == o.format && semanticIndex == o.semanticIndex && offset == o.offset;
  }

  int32_t usage = 0;
  int32_t format = 0;
  int32_t semanticIndex = 0;
  int32_t offset = 0;
};

class MeshVertexDecl : public MemObj {
 public:
  enum Flag : uint32_t {
    kNormal = 1u << 1, kBinormal = 1u << 2, kTangent = 1u << 3, kColor = 1u << 4,
    kTexCoordShift = 6, kTexCoordMask = 7u << 6, kBoneIndex = 1u << 9, kBoneWeight = 1u << 10,
  };
  MeshVertexDecl() = default;
  MeshVertexDecl(const MeshVertexDecl&) = default;
  MeshVertexDecl& operator=(const MeshVertexDecl&) = default;

  uint32_t TexCoordCount() const { return (flags & kTexCoordMask) >> kTexCoordShift; }

  uint32_t flags = 0;
  uint32_t stride = 0;
  uint32_t cullMode = 0;
};

class VertexData : public MemObj {
 public:
  // The word stored in the reserved field of every record; readers skip it.
  static constexpr uint32_t kReservedWord = 0;

  void SetData(std::vector<uint8_t> data) { bytes = std::move(data); }
  uint32_t GetByteCount() const { return uint32_t(bytes.size()); }
  // The offset of the first element of that usage with semantic index 0; 0xFF when none.
  uint8_t FindElementOffset(int32_t usage) const;
  // Appends an element at the current stride, as every mesh creator lays out vertices.
  void AddElement(int32_t usage, int32_t format);
  uint32_t GetVertexCount() const { return decl.stride ? GetByteCount() / decl.stride : 0; }

  bool Save(Stream& stream) const;
  bool Load(Stream& stream);

  std::vector<uint8_t> bytes;
  std::vector<VertexDataElement> elements;
  MeshVertexDecl decl;
};

class Mesh : public RefCounted {
 public:
  Mesh() = default;
  ~Mesh() override = default;

  bool Save(Stream& stream) const;
  bool Load(Stream& stream);
  Mesh* Clone() const;

  // Whether the back end may build buffers from this mesh: a stride that holds every
  // element, whole vertices, and indices inside the vertices. Logs why not.
  bool Validate() const;

  void SetRendererData(const RefPtr<RendererData>& data) { m_rendererData.Set(data); }
  RendererData* GetRendererData() const { return m_rendererData.Get(); }

  static RefPtr<Mesh> CreateLineList(const Vec3F* points, const uint32_t (*colors)[2], uint32_t count);
  static RefPtr<Mesh> CreateWireBox(uint32_t color);
  static RefPtr<Mesh> CreateSphere(bool normalFrame, bool texCoords, uint32_t count);
  static RefPtr<Mesh> CreateWireSphere(uint32_t color);
  static RefPtr<Mesh> CreateQuad();
  static RefPtr<Mesh> CreateRing(float thickness);

  uint32_t primitiveType = 0;
  VertexData vertexData;
  std::vector<uint16_t> indices16;
  std::vector<uint32_t> indices32;

 private:
  RendererDataHolder m_rendererData;

 public:
  AABBSphereBound bound;
};

}  // namespace Tamrin
