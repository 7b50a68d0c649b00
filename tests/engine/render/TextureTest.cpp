#include <gtest/gtest.h>

#include "engine/render/Texture.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

namespace {

// name "ab", format 1, 2 x 1 x 0, surface 1, path "p.png", kind 2, [dynamic 1], 8 bytes.
std::vector<uint8_t> SourceRecord(bool withDynamic) {
  Bytes b;
  b.Str("ab").U32(1).U32(2).U32(1).U32(0).U32(1).Str("p.png").U32(2);
  if (withDynamic) b.U32(1);
  b.U32(8);
  for (uint8_t i = 1; i <= 8; ++i) b.U8(i);
  return b.out;
}

}  // namespace

TEST(Texture, SourceRecordIsWrittenFieldByField) {
  SourceTexture t;
  t.name = "ab";
  t.format = 1;
  t.width = 2;
  t.height = 1;
  t.surfaceType = 1;
  t.path = "p.png";
  t.sourceKind = 2;
  t.dynamic = 1;
  t.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteStream out;
  out.SetVersion(26);
  ASSERT_TRUE(t.Save(out));
  EXPECT_EQ(out.data, SourceRecord(true));

  ByteStream in(out.data, 26);
  SourceTexture loaded;
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(in.Left(), 0u);
  EXPECT_EQ(loaded.name, "ab");
  EXPECT_EQ(loaded.path, "p.png");
  EXPECT_EQ(loaded.dynamic, 1u);
  EXPECT_EQ(loaded.bytes, t.bytes);
  EXPECT_EQ(loaded.width, 2u);
}

TEST(Texture, OldRecordHasNoDynamicField) {
  std::vector<uint8_t> record = SourceRecord(false);
  record.push_back(0xEE);  // the next record's first byte
  ByteStream in(record, 24);
  SourceTexture loaded;
  loaded.dynamic = 7;
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(loaded.dynamic, 0u);
  EXPECT_EQ(loaded.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(in.Left(), 1u);
}

TEST(Texture, TextureWithoutBytesWritesNothingAfterTheCount) {
  SourceTexture t;
  ByteStream out;
  out.SetVersion(26);
  ASSERT_TRUE(t.Save(out));
  Bytes expected;
  expected.U32(0).U32(0).U32(0).U32(0).U32(0).U32(1).U32(0).U32(0).U32(0).U32(0);
  EXPECT_EQ(out.data, expected.out);
  ByteStream in(out.data, 26);
  SourceTexture loaded;
  loaded.bytes = {9};
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_TRUE(loaded.bytes.empty());
}

TEST(Texture, TruncatedRecordsFailToLoad) {
  const std::vector<uint8_t> full = SourceRecord(true);
  for (size_t cut : {size_t(0), size_t(3), size_t(10), size_t(30), full.size() - 1}) {
    ByteStream in(std::vector<uint8_t>(full.begin(), full.begin() + long(cut)), 26);
    SourceTexture loaded;
    EXPECT_FALSE(loaded.Load(in)) << "cut at " << cut;
  }
}

TEST(Texture, HugePixelCountFailsWithoutReservingIt) {
  Bytes b;
  b.Str("").U32(0).U32(0).U32(0).U32(0).U32(1).Str("").U32(1).U32(0).U32(0xFFFFFFF0u).U8(1);
  ByteStream in(b.out, 26);
  SourceTexture loaded;
  EXPECT_FALSE(loaded.Load(in));
}

TEST(Texture, ColorBufferRecordMustFillItsSurface) {
  // 2 x 1 in format 1 needs 8 bytes; the record carries 4.
  Bytes b;
  b.Str("").U32(1).U32(2).U32(1).U32(0).U32(1).Str("").U32(2).U32(0).U32(4).U32(0);
  ByteStream in(b.out, 26);
  SourceTexture loaded;
  StartLog();
  EXPECT_FALSE(loaded.Load(in));
  EXPECT_NE(LogText().find("[SourceTexture::Load] Buffer Size Mismatch"), std::string::npos);
  Log::Close();
}

TEST(Texture, CreateFromColorBufferChecksTheByteCount) {
  struct Case {
    Vec2I size;
    size_t bytes;
    bool ok;
  } cases[] = {{{2, 2}, 16, true}, {{2, 2}, 15, false}, {{2, 2}, 17, false},
               {{0, 0}, 0, false}, {{-1, 4}, 16, false}, {{1, 1}, 4, true}};
  StartLog();
  for (const Case& c : cases) {
    RefPtr<SourceTexture> t(SourceTexture::CreateFromColorBuffer(c.size, std::vector<uint8_t>(c.bytes, 0), 1));
    EXPECT_EQ(bool(t), c.ok) << c.size.x << "x" << c.size.y << " " << c.bytes;
    if (!t) continue;
    EXPECT_EQ(t->sourceKind, 2u);
    EXPECT_EQ(t->format, 1u);
    EXPECT_EQ(t->surfaceType, 1u);
    EXPECT_EQ(t->width, uint32_t(c.size.x));
    EXPECT_EQ(t->dynamic, 1u);
    EXPECT_EQ(t->bytes.size(), c.bytes);
  }
  EXPECT_NE(LogText().find("[SourceTexture::CreateFromColorBuffer] Buffer Size Mismatch[2,2,15]"),
            std::string::npos);
  Log::Close();
}

TEST(Texture, CreateReadsTheImageFileWhole) {
  TestSupport::WriteFile("img.png", std::string("\x89PNG\0rest", 9));
  RefPtr<SourceTexture> t(SourceTexture::Create("img.png"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetRefCount(), 1u);
  EXPECT_EQ(t->sourceKind, 1u);
  EXPECT_EQ(t->format, 0u);
  EXPECT_EQ(t->surfaceType, 1u);
  EXPECT_EQ(t->path, "img.png");
  EXPECT_EQ(t->bytes.size(), 9u);
  EXPECT_EQ(t->bytes[4], 0);
  EXPECT_EQ(t->width, 0u);
}

TEST(Texture, CreateFailures) {
  TestSupport::WriteFile("empty.png", "");
  StartLog();
  EXPECT_EQ(SourceTexture::Create("empty.png"), nullptr);
  EXPECT_EQ(SourceTexture::Create("missing.png"), nullptr);
  std::string log = LogText();
  EXPECT_NE(log.find("[SourceTexture::Create] File Size Is Zero[empty.png]"), std::string::npos);
  EXPECT_NE(log.find("[SourceTexture::Create] File Open Failed[missing.png]"), std::string::npos);
  Log::Close();
}

TEST(Texture, TypesAndClones) {
  RefPtr<RenderTargetTexture> target = RenderTargetTexture::Create({64, 32, 0}, 2);
  EXPECT_EQ(target->GetType(), Texture::Type::RenderTargetTexture);
  EXPECT_EQ(target->Clone(), nullptr);
  EXPECT_EQ(target->width, 64u);
  EXPECT_EQ(target->height, 32u);
  EXPECT_EQ(target->format, 2u);
  EXPECT_EQ(target->surfaceType, 1u);
  EXPECT_EQ(target->cubeFace, 0u);
  EXPECT_EQ(target->GetRefCount(), 1u);

  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  SourceTexture source;
  source.name = "n";
  source.path = "a.dds";
  source.sourceKind = 1;
  source.dynamic = 1;
  source.format = 3;
  source.width = 4;
  source.height = 5;
  source.depth = 6;
  source.surfaceType = 2;
  source.bytes = {1, 2, 3};
  source.SetRendererData(RefPtr<RendererData>(new FakeRendererData));
  EXPECT_EQ(source.GetType(), Texture::Type::SourceTexture);
  RefPtr<Texture> clone(source.Clone());
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->GetType(), Texture::Type::SourceTexture);
  auto* copy = static_cast<SourceTexture*>(clone.Get());
  EXPECT_EQ(copy->name, "n");
  EXPECT_EQ(copy->path, "a.dds");
  EXPECT_EQ(copy->dynamic, 1u);
  EXPECT_EQ(copy->format, 3u);
  EXPECT_EQ(copy->depth, 6u);
  EXPECT_EQ(copy->surfaceType, 2u);
  EXPECT_EQ(copy->bytes, source.bytes);
  EXPECT_NE(copy->bytes.data(), source.bytes.data());
  EXPECT_EQ(copy->GetRendererData(), nullptr);
  EXPECT_EQ(Texture().Clone(), nullptr);
}

TEST(Texture, GroupFlagsAndTargets) {
  RenderTargetGroup both(257), none(0), depthOnly(1);
  EXPECT_TRUE(both.useDepthStencil);
  EXPECT_TRUE(both.depthStencilSupplied);
  EXPECT_FALSE(none.useDepthStencil);
  EXPECT_FALSE(none.depthStencilSupplied);
  EXPECT_TRUE(depthOnly.useDepthStencil);
  EXPECT_FALSE(depthOnly.depthStencilSupplied);

  RefPtr<Texture> a = RenderTargetTexture::Create({8, 8, 0}, 2);
  RefPtr<Texture> d1 = RenderTargetTexture::Create({8, 8, 0}, 4);
  RefPtr<Texture> d2 = RenderTargetTexture::Create({8, 8, 0}, 4);
  none.renderTargets.push_back(a);
  none.SetDepthStencil(d1);
  EXPECT_FALSE(none.useDepthStencil) << "setting a target does not make the group use it";
  EXPECT_EQ(none.GetRenderTarget(0), a);
  none.SetDepthStencil(d2);
  EXPECT_EQ(d1->GetRefCount(), 1u);
  EXPECT_EQ(none.GetDepthStencil(), d2);
  EXPECT_FALSE(none.GetRenderTarget(1)) << "past the colour targets";
}

TEST(Texture, ReleaseDeviceObjectsResetsTargetsInOrder) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  RenderTargetGroup group(257);
  EXPECT_TRUE(group.ReleaseDeviceObjects());  // nothing to release

  std::vector<std::string> calls;
  RefPtr<Texture> withData = RenderTargetTexture::Create({8, 8, 0}, 2);
  RefPtr<Texture> withoutData = RenderTargetTexture::Create({8, 8, 0}, 2);
  RefPtr<Texture> depth = RenderTargetTexture::Create({8, 8, 0}, 4);
  RefPtr<FakeRendererData> colourData(new FakeRendererData(&calls));
  RefPtr<FakeRendererData> depthData(new FakeRendererData(&calls));
  withData->SetRendererData(colourData);
  depth->SetRendererData(depthData);
  group.renderTargets = {withoutData, withData};
  EXPECT_TRUE(group.ReleaseDeviceObjects());
  EXPECT_EQ(colourData->beforeResets, 1);
  EXPECT_EQ(depthData->beforeResets, 0);
  group.SetDepthStencil(depth);
  EXPECT_TRUE(group.ReleaseDeviceObjects());
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(depthData->beforeResets, 1);
  EXPECT_EQ(colourData->beforeResets, 2);
}

TEST(Texture, DestroyingATextureUnlistsItsData) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  RefPtr<Texture> t = RenderTargetTexture::Create({8, 8, 0}, 2);
  t->SetRendererData(RefPtr<RendererData>(new FakeRendererData));
  EXPECT_EQ(renderer->GetRendererDataList().size(), 1u);
  t.Reset();
  EXPECT_TRUE(renderer->GetRendererDataList().empty());
}
