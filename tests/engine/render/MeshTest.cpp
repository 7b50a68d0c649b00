/*
 * Checks how a mesh lays out its vertices, saves, loads, validates and clones itself. MeshRecord
 * and TwoVertexMesh describe the same two-vertex mesh, one as a hand-written byte image and the
 * other as an object, so a change to either needs the same change in the other. Saving is compared
 * with the image byte for byte, and loading starts from the image and is compared with the object.
 * The rejection tests begin with a valid record or mesh and spoil one property at a time.
 */
#include <gtest/gtest.h>

#include "engine/render/Mesh.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

namespace {

// A bound image: reserved word, centre, half-extents, radius, valid, padding.
void BoundImage(Bytes& b, uint32_t reserved, uint8_t pad) {
  // Takes 36 bytes: the reserved word, seven floats, one byte for valid and three of padding. The
  // numbers equal the bound set in TwoVertexMesh.
  b.U32(reserved).F32(1).F32(2).F32(3).F32(0.5f).F32(0.5f).F32(0.5f).F32(0.5f).U8(1);
  b.Fill(3, pad);
}

// Two vertices of POSITION (three floats) and COLOR: stride 16.
std::vector<uint8_t> MeshRecord(uint32_t reserved, uint8_t pad, std::vector<uint16_t> i16,
                                std::vector<uint32_t> i32, uint32_t stride = 16) {
  Bytes b;
  // The cull mode follows the primitive type directly, ahead of the bound, while flags and stride
  // come after it.
  b.U32(2).U32(1);
  BoundImage(b, reserved, pad);
  // The byte count stays 32 whatever stride is passed, which lets a caller make the two disagree.
  // The vertex bytes begin right after these words, at byte 60 of the record.
  b.U32(reserved).U32(0x10).U32(32).U32(stride);
  for (int v = 0; v < 2; ++v) b.F32(float(v)).F32(0).F32(0).U32(0xFF00FF00u);
  // The element count, then four words for each element, the last being its offset: 0 for the
  // position and 12 for the colour.
  b.U32(2).I32(1).I32(1).I32(0).I32(0).I32(5).I32(3).I32(0).I32(12);
  // Counts are in indices and not bytes, and an empty list still writes its zero.
  b.U32(uint32_t(i16.size()));
  for (uint16_t i : i16) b.U16(i);
  b.U32(uint32_t(i32.size()));
  for (uint32_t i : i32) b.U32(i);
  return b.out;
}

RefPtr<Mesh> TwoVertexMesh() {
  RefPtr<Mesh> mesh(new Mesh);
  Mesh& m = *mesh;
  m.primitiveType = 2;
  m.vertexData.decl.cullMode = 1;
  // The order matters: position first puts the colour at offset 12 and makes the stride 16, as the
  // byte image has it.
  m.vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  m.vertexData.AddElement(VertexUsage::COLOR, VertexFormat::Color);
  Bytes v;
  for (int i = 0; i < 2; ++i) v.F32(float(i)).F32(0).F32(0).U32(0xFF00FF00u);
  m.vertexData.SetData(v.out);
  m.bound.centre = Vec3F(1, 2, 3);
  m.bound.halfExtents = Vec3F(0.5f, 0.5f, 0.5f);
  m.bound.radius = 0.5f;
  m.bound.valid = true;
  return mesh;
}

}  // namespace

// AddElement places an element at the current stride and then grows the stride by the size of the
// format, so the order of the calls decides the offsets.
TEST(Mesh, LayoutRule) {
  VertexData vd;
  vd.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  vd.AddElement(VertexUsage::COLOR, VertexFormat::Color);
  EXPECT_EQ(vd.decl.stride, 16u);
  EXPECT_EQ(vd.decl.flags, 0x10u);
  EXPECT_EQ(vd.elements[0].offset, 0);
  EXPECT_EQ(vd.elements[1].offset, 12);

  VertexData all;
  const std::pair<int32_t, int32_t> layout[] = {
      {VertexUsage::POSITION, VertexFormat::Float3}, {VertexUsage::NORMAL, VertexFormat::Float3},
      {VertexUsage::BINORMAL, VertexFormat::Float3}, {VertexUsage::TANGENT, VertexFormat::Float3},
      {VertexUsage::TEXCOORD, VertexFormat::Float2}, {VertexUsage::TEXCOORD, VertexFormat::Float2},
      {VertexUsage::BONE_INDEX, VertexFormat::UByte4}, {VertexUsage::BONE_WEIGHT, VertexFormat::Float4}};
  for (auto [usage, format] : layout) all.AddElement(usage, format);
  // The position sets no flag. Texture coordinates are counted from bit 6 upwards instead of
  // having a bit each, so two of them give 0x80.
  EXPECT_EQ(all.decl.flags, 0x2u | 0x4u | 0x8u | (2u << 6) | 0x200u | 0x400u);
  EXPECT_EQ(all.decl.TexCoordCount(), 2u);
  EXPECT_EQ(all.elements[4].semanticIndex, 0);
  // The semantic index counts earlier elements of the same usage, so the second TEXCOORD gets 1.
  // Its offset is four Float3 plus one Float2, 48 + 8 = 56.
  EXPECT_EQ(all.elements[5].semanticIndex, 1);
  EXPECT_EQ(all.elements[5].offset, 56);
  EXPECT_EQ(all.decl.stride, 12u * 4 + 8 * 2 + 4 + 16);
}

TEST(Mesh, FindElementOffset) {
  VertexData vd;
  vd.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  vd.AddElement(VertexUsage::NORMAL, VertexFormat::Float3);
  // Pushed directly because AddElement would number the first colour 0, and the test needs a
  // colour that has index 1 alone.
  vd.elements.push_back(VertexDataElement(VertexUsage::COLOR, VertexFormat::Color, 1, 24));
  EXPECT_EQ(vd.FindElementOffset(VertexUsage::POSITION), 0);
  EXPECT_EQ(vd.FindElementOffset(VertexUsage::NORMAL), 12);
  EXPECT_EQ(vd.FindElementOffset(VertexUsage::COLOR), 0xFF) << "only semantic index 1";
  // 0xFF is the answer for an absent usage, so callers must compare with it before using the
  // result as an offset.
  EXPECT_EQ(vd.FindElementOffset(VertexUsage::TANGENT), 0xFF);
}

TEST(Mesh, RecordIsWrittenFieldByField) {
  RefPtr<Mesh> mRef = TwoVertexMesh();
  Mesh& m = *mRef;
  // Both lists are filled at once to fix their order in the record: 16-bit indices first, then
  // 32-bit.
  m.indices16 = {0, 1};
  m.indices32 = {1};
  ByteStream out;
  ASSERT_TRUE(m.Save(out));
  EXPECT_EQ(out.data, MeshRecord(VertexData::kReservedWord, 0, {0, 1}, {1}));
}

TEST(Mesh, EmptyIndexListsWriteTwoZeroCounts) {
  RefPtr<Mesh> mRef = TwoVertexMesh();
  Mesh& m = *mRef;
  ByteStream out;
  ASSERT_TRUE(m.Save(out));
  EXPECT_EQ(out.data, MeshRecord(VertexData::kReservedWord, 0, {}, {}));
  ByteStream in(out.data);
  Mesh loaded;
  // A leftover index shows that loading replaces the old list even when the record holds none.
  loaded.indices16 = {1};
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_TRUE(loaded.indices16.empty());
  EXPECT_TRUE(loaded.indices32.empty());
}

TEST(Mesh, ReservedWordsAndPaddingAreIgnored) {
  // Odd values in the reserved words and padding must not affect the result, although saving
  // writes a fixed word and zeros there.
  ByteStream in(MeshRecord(0xDEADBEEFu, 0xAB, {1, 0}, {0, 1, 1}));
  // Declared before the mesh and so destroyed after it, which keeps the renderer alive while the
  // mesh holds device data.
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  Mesh loaded;
  loaded.SetRendererData(RefPtr<RendererData>(new FakeRendererData));
  ASSERT_TRUE(loaded.Load(in));
  // Nothing may be left over, or whatever follows a mesh in a longer stream would be read from the
  // wrong place.
  EXPECT_EQ(in.Left(), 0u);
  RefPtr<Mesh> expectedRef = TwoVertexMesh();
  Mesh& expected = *expectedRef;
  EXPECT_EQ(loaded.primitiveType, 2u);
  EXPECT_EQ(loaded.vertexData.decl.cullMode, 1u);
  EXPECT_EQ(loaded.vertexData.decl.flags, 0x10u);
  EXPECT_EQ(loaded.vertexData.decl.stride, 16u);
  EXPECT_EQ(loaded.vertexData.bytes, expected.vertexData.bytes);
  EXPECT_EQ(loaded.vertexData.elements, expected.vertexData.elements);
  EXPECT_EQ(loaded.indices16, (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(loaded.indices32, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(loaded.bound.centre, Vec3F(1, 2, 3));
  EXPECT_TRUE(loaded.bound.valid);
  EXPECT_EQ(loaded.GetRendererData(), nullptr) << "a load drops the old device buffers";
  EXPECT_TRUE(renderer->GetRendererDataList().empty());
}

TEST(Mesh, NoVertexBytesCanNeitherBeSavedNorLoaded) {
  Mesh m;
  ByteStream out;
  // Has to come before the failing calls, because their messages are read back below.
  StartLog();
  EXPECT_FALSE(m.Save(out));
  Bytes b;
  b.U32(4).U32(0);
  BoundImage(b, 0, 0);
  // The stride is 12 and the counts are zero, so the missing vertex bytes are what this record is
  // refused for, not a zero stride.
  b.U32(0).U32(0).U32(0).U32(12).U32(0).U32(0).U32(0);
  ByteStream in(b.out);
  EXPECT_FALSE(m.Load(in));
  std::string log = LogText();
  EXPECT_NE(log.find("[VertexData::Save] Save DataBuffer Failed."), std::string::npos);
  EXPECT_NE(log.find("[Mesh::Save] Save VertexData Failed"), std::string::npos);
  EXPECT_NE(log.find("[Mesh::Load] Load VertexData Failed"), std::string::npos);
  Log::Close();
}

TEST(Mesh, DamagedRecordsAreRejected) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
  };
  std::vector<uint8_t> full = MeshRecord(0, 0, {0, 1}, {1});
  std::vector<uint8_t> hugeIndexCount = MeshRecord(0, 0, {}, {});
  // The 16-bit index count sits eight bytes before the end.
  hugeIndexCount[hugeIndexCount.size() - 8] = 0xFF;
  hugeIndexCount[hugeIndexCount.size() - 5] = 0x7F;
  // Stride 8 divides 32 evenly but ends before the colour at 12 to 16, whereas 20 leaves 12 bytes
  // over. Cutting two bytes halves the last 32-bit index, and 70 bytes stop 10 into the vertex
  // data.
  Case cases[] = {
      {"index beyond the vertices (16-bit)", MeshRecord(0, 0, {0, 2}, {})},
      {"index beyond the vertices (32-bit)", MeshRecord(0, 0, {}, {7})},
      {"stride 0", MeshRecord(0, 0, {}, {}, 0)},
      {"stride smaller than the elements", MeshRecord(0, 0, {}, {}, 8)},
      {"bytes not whole vertices", MeshRecord(0, 0, {}, {}, 20)},
      {"truncated indices", std::vector<uint8_t>(full.begin(), full.end() - 2)},
      {"truncated vertex bytes", std::vector<uint8_t>(full.begin(), full.begin() + 70)},
      {"huge index count", hugeIndexCount},
  };
  for (const Case& c : cases) {
    ByteStream in(c.record);
    // A new mesh for each case, so nothing loaded earlier can influence the outcome.
    Mesh loaded;
    EXPECT_FALSE(loaded.Load(in)) << c.what;
  }
}

TEST(Mesh, ValidateAtCreation) {
  RefPtr<Mesh> goodRef = TwoVertexMesh();
  Mesh& good = *goodRef;
  EXPECT_TRUE(good.Validate());
  RefPtr<Mesh> badFormatRef = TwoVertexMesh();
  Mesh& badFormat = *badFormatRef;
  badFormat.vertexData.elements[1].format = 9;
  EXPECT_FALSE(badFormat.Validate());
  RefPtr<Mesh> badIndexRef = TwoVertexMesh();
  Mesh& badIndex = *badIndexRef;
  // Two vertices allow indices 0 and 1, so 2 is the first value out of range.
  badIndex.indices32 = {0, 1, 2};
  EXPECT_FALSE(badIndex.Validate());
  RefPtr<Mesh> negativeOffsetRef = TwoVertexMesh();
  Mesh& negativeOffset = *negativeOffsetRef;
  // Offsets are signed, so a negative one must be refused as well as one past the stride.
  negativeOffset.vertexData.elements[0].offset = -4;
  EXPECT_FALSE(negativeOffset.Validate());
}

TEST(Mesh, CloneCopiesEverythingButDeviceData) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  RefPtr<Mesh> mRef = TwoVertexMesh();
  Mesh& m = *mRef;
  // Differs from the 1 that TwoVertexMesh sets, so the check below follows a value changed after
  // the mesh was built.
  m.vertexData.decl.cullMode = 2;
  m.indices16 = {0, 1};
  m.indices32 = {1, 0};
  m.SetRendererData(RefPtr<RendererData>(new FakeRendererData));
  RefPtr<Mesh> copy(m.Clone());
  EXPECT_EQ(copy->primitiveType, 2u);
  EXPECT_EQ(copy->vertexData.bytes, m.vertexData.bytes);
  // Equal contents at a different address: the clone owns its own buffer, and editing one mesh
  // leaves the other alone.
  EXPECT_NE(copy->vertexData.bytes.data(), m.vertexData.bytes.data());
  EXPECT_EQ(copy->vertexData.elements, m.vertexData.elements);
  EXPECT_EQ(copy->vertexData.decl.flags, 0x10u);
  EXPECT_EQ(copy->vertexData.decl.stride, 16u);
  EXPECT_EQ(copy->vertexData.decl.cullMode, 2u);
  EXPECT_EQ(copy->indices16, m.indices16);
  EXPECT_EQ(copy->indices32, m.indices32);
  EXPECT_EQ(copy->bound.centre, m.bound.centre);
  EXPECT_EQ(copy->bound.radius, 0.5f);
  EXPECT_EQ(copy->GetRendererData(), nullptr);
}

TEST(Mesh, NewMeshIsEmpty) {
  Mesh m;
  EXPECT_EQ(m.primitiveType, 0u);
  EXPECT_EQ(m.vertexData.GetByteCount(), 0u);
  // The OR is zero only when all three fields are zero.
  EXPECT_EQ(m.vertexData.decl.flags | m.vertexData.decl.stride | m.vertexData.decl.cullMode, 0u);
  EXPECT_FALSE(m.bound.valid);
  EXPECT_EQ(m.bound.radius, 0.0f);
}
