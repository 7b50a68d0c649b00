/*
 * Keeps a mesh's vertex layout, vertex bytes and indices consistent while they are built, stored,
 * loaded and copied. AddElement grows the layout one element at a time; Save and Load pass the
 * same fields through a stream in the same order, with Mesh handling the header and indices around
 * VertexData's own block. Loading ends in Validate, which checks layout and indices against the
 * bytes before success is reported. A change to either side of a Save and Load pair must be
 * mirrored in the other.
 */
#include "engine/render/Mesh.h"

#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/render/RecordIO.h"

namespace Tamrin {

// Size in bytes of one element. The 0 for an unknown format is what lets Validate refuse such an
// element.
uint32_t VertexFormat::Size(int32_t format) {
  switch (format) {
    case Float2: return 8;
    case Float3: return 12;
    case Float4: return 16;
    case Color: return 4;
    case UByte4: return 4;
    default: return 0;
  }
}

// Finds only the element with semantic index 0, so for texture coordinates the first set. 0xFF
// means the usage is absent.
uint8_t VertexData::FindElementOffset(int32_t usage) const {
  for (const VertexDataElement& element : elements)
    if (element.usage == usage && element.semanticIndex == 0) return uint8_t(element.offset);
  return 0xFF;
}

// Places the element at the current end of the vertex, then grows the stride, so the order of
// calls is the memory layout. Float3, Float3 and Float2 land at offsets 0, 12 and 24 with a stride
// of 32. The vertex bytes are not touched.
void VertexData::AddElement(int32_t usage, int32_t format) {
  VertexDataElement element(usage, format, 0, int32_t(decl.stride));
  decl.stride += VertexFormat::Size(format);
  switch (usage) {
    case VertexUsage::NORMAL: decl.flags |= MeshVertexDecl::kNormal; break;
    case VertexUsage::BINORMAL: decl.flags |= MeshVertexDecl::kBinormal; break;
    case VertexUsage::TANGENT: decl.flags |= MeshVertexDecl::kTangent; break;
    case VertexUsage::COLOR: decl.flags |= MeshVertexDecl::kColor; break;
    case VertexUsage::BONE_INDEX: decl.flags |= MeshVertexDecl::kBoneIndex; break;
    case VertexUsage::BONE_WEIGHT: decl.flags |= MeshVertexDecl::kBoneWeight; break;
    case VertexUsage::TEXCOORD: {
      // The number of sets so far becomes the new element's semantic index, so it must be read
      // before the count in the flags is raised: the first set gets 0, the second 1.
      uint32_t sets = decl.TexCoordCount();
      element.semanticIndex = int32_t(sets);
      decl.flags = (decl.flags & ~uint32_t(MeshVertexDecl::kTexCoordMask)) |
                   (((sets + 1) & 7u) << MeshVertexDecl::kTexCoordShift);
      break;
    }
    default: break;
  }
  elements.push_back(element);
}

// Writes a reserved word, flags, byte count, stride, the bytes, then the element count and four
// fields per element. The cull mode is not part of this block; Mesh writes it.
bool VertexData::Save(Stream& stream) const {
  StreamWrite(stream, kReservedWord);
  StreamWrite(stream, decl.flags);
  StreamWrite(stream, GetByteCount());
  StreamWrite(stream, decl.stride);
  if (!stream.PushBack(bytes.data(), GetByteCount())) {
    Log::Error("[VertexData::Save] Save DataBuffer Failed.[%x,%u]",
               uint32_t(reinterpret_cast<uintptr_t>(bytes.data())), GetByteCount());
    return false;
  }
  bool ok = StreamWrite(stream, uint32_t(elements.size()));
  // Once a write fails, `ok` short-circuits and no further field is written.
  for (const VertexDataElement& e : elements)
    ok = ok && StreamWrite(stream, e.usage) && StreamWrite(stream, e.format) &&
         StreamWrite(stream, e.semanticIndex) && StreamWrite(stream, e.offset);
  return ok;
}

// Flags and stride are assigned before the rest is read, while bytes and elements are replaced
// only once each has been read whole. After false the object can therefore mix old and new content
// and should not be used.
bool VertexData::Load(Stream& stream) {
  uint32_t reserved = 0, flags = 0, byteCount = 0, stride = 0;
  if (!StreamRead(stream, &reserved) || !StreamRead(stream, &flags) ||
      !StreamRead(stream, &byteCount) || !StreamRead(stream, &stride)) {
    Log::Error("[VertexData::Load] Load Header Failed");
    return false;
  }
  decl.flags = flags;
  decl.stride = stride;
  std::vector<uint8_t> data;
  // An empty vertex buffer counts as a failed load.
  if (byteCount == 0 || !StreamReadArray(stream, byteCount, data)) {
    Log::Error("[VertexData::Load] Load DataBuffer Failed.[%x,%u]", 0u, byteCount);
    return false;
  }
  bytes = std::move(data);
  uint32_t count = 0;
  if (!StreamRead(stream, &count)) {
    Log::Error("[VertexData::Load] Load Element Failed");
    return false;
  }
  // Grown one element at a time: the count is not trusted with an allocation.
  std::vector<VertexDataElement> read;
  for (uint32_t i = 0; i < count; ++i) {
    VertexDataElement e;
    if (!StreamRead(stream, &e.usage) || !StreamRead(stream, &e.format) ||
        !StreamRead(stream, &e.semanticIndex) || !StreamRead(stream, &e.offset)) {
      Log::Error("[VertexData::Load] Load Element Failed");
      return false;
    }
    read.push_back(e);
  }
  elements = std::move(read);
  return true;
}

bool Mesh::Save(Stream& stream) const {
  StreamWrite(stream, primitiveType);
  StreamWrite(stream, vertexData.decl.cullMode);
  bound.WriteImage(stream);
  if (!vertexData.Save(stream)) {
    Log::Error("[Mesh::Save] Save VertexData Failed");
    return false;
  }
  // Both index arrays are written, each behind its own count, so an unused one is stored as a zero
  // count that Load still expects.
  StreamWrite(stream, uint32_t(indices16.size()));
  if (!StreamWriteArray(stream, indices16)) {
    Log::Error("[Mesh::Save]PushBack Index16 Data Failed.[%u]", uint32_t(indices16.size()));
    return false;
  }
  StreamWrite(stream, uint32_t(indices32.size()));
  if (!StreamWriteArray(stream, indices32)) {
    Log::Error("[Mesh::Save]PushBack Index32 Data Failed.[%u]", uint32_t(indices32.size()));
    return false;
  }
  return true;
}

bool Mesh::Load(Stream& stream) {
  uint32_t primitive = 0, cull = 0;
  if (!StreamRead(stream, &primitive) || !StreamRead(stream, &cull) || !bound.ReadImage(stream)) {
    Log::Error("[Mesh::Load] Load Header Failed");
    return false;
  }
  primitiveType = primitive;
  if (!vertexData.Load(stream)) {
    Log::Error("[Mesh::Load] Load VertexData Failed");
    return false;
  }
  // VertexData::Load does not set the cull mode, so the value from the mesh header is put in place
  // here.
  vertexData.decl.cullMode = cull;
  uint32_t count = 0;
  if (!StreamRead(stream, &count) || !StreamReadArray(stream, count, indices16)) {
    Log::Error("[Mesh::Load] Load Index16 Data Failed.[%u]", count);
    return false;
  }
  if (!StreamRead(stream, &count) || !StreamReadArray(stream, count, indices32)) {
    Log::Error("[Mesh::Load] Load Index32 Data Failed.[%u]", count);
    return false;
  }
  // Has to wait until everything is read, because the indices are checked against the number of
  // vertices loaded.
  if (!Validate()) {
    Log::Error("[Mesh::Load] Invalid Mesh Data");
    return false;
  }
  // What the renderer built from the former contents no longer matches the new data, so it is
  // released.
  m_rendererData.Set(nullptr);
  return true;
}

// Checks run from layout to bytes to indices, each relying on the one before: a zero stride must
// be ruled out before the remainder below divides by it.
bool Mesh::Validate() const {
  const uint32_t stride = vertexData.decl.stride;
  if (stride == 0) {
    Log::Error("[Mesh::Validate] Stride Is Zero");
    return false;
  }
  for (const VertexDataElement& e : vertexData.elements) {
    uint32_t size = VertexFormat::Size(e.format);
    // The whole element must fit in the vertex: a Float3 at offset 24 ends at 36 and is refused
    // for a stride of 32. The sum is taken in 64 bits so that it cannot wrap.
    if (size == 0 || e.offset < 0 || uint64_t(e.offset) + size > stride) {
      Log::Error("[Mesh::Validate] Element Outside Stride[%d,%d,%d,%u]", e.usage, e.format,
                 e.offset, stride);
      return false;
    }
  }
  // Rules out a partial last vertex: 100 bytes with a stride of 32 leave 4 over and fail.
  if (vertexData.GetByteCount() % stride != 0) {
    Log::Error("[Mesh::Validate] Byte Count Not A Multiple Of Stride[%u,%u]",
               vertexData.GetByteCount(), stride);
    return false;
  }
  const uint32_t vertices = vertexData.GetVertexCount();
  // Valid indices run from 0 to vertices - 1. A mesh without indices passes both loops.
  for (uint16_t index : indices16)
    if (index >= vertices) {
      Log::Error("[Mesh::Validate] Index Out Of Range[%u,%u]", uint32_t(index), vertices);
      return false;
    }
  for (uint32_t index : indices32)
    if (index >= vertices) {
      Log::Error("[Mesh::Validate] Index Out Of Range[%u,%u]", index, vertices);
      return false;
    }
  return true;
}

// Returns a newly allocated mesh with its own copies of the bytes, elements and indices. Renderer
// data is not carried over, so the copy starts without any. Fields are copied one by one: one
// added to the mesh, its declaration or its bound reaches clones only if it is added here.
Mesh* Mesh::Clone() const {
  Mesh* copy = new Mesh;
  copy->primitiveType = primitiveType;
  copy->vertexData.bytes = vertexData.bytes;
  copy->vertexData.elements = vertexData.elements;
  copy->vertexData.decl.flags = vertexData.decl.flags;
  copy->vertexData.decl.stride = vertexData.decl.stride;
  // Deep clones of a tree (working copies, entity models) must draw and save alike.
  copy->vertexData.decl.cullMode = vertexData.decl.cullMode;
  copy->indices16 = indices16;
  copy->indices32 = indices32;
  copy->bound.centre = bound.centre;
  copy->bound.halfExtents = bound.halfExtents;
  copy->bound.radius = bound.radius;
  copy->bound.valid = bound.valid;
  return copy;
}

}  // namespace Tamrin
