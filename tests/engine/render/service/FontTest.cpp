/*
 * Checks glyph lookup, the registry of fonts and the way from a string to drawn text. A text
 * object takes glyph rectangles from its font, builds a triangle list from them and, on Draw,
 * places it through parameters of the text material. The draw tests use a fake renderer and read
 * back its camera, viewport and list of drawn objects. The font manager is found through a global
 * pointer, so one has to be alive for Draw to reach a text material.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/render/Font.h"
#include "engine/render/TextObject.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using namespace Tamrin;

// Four packed floats, matching the 16-byte stride the mesh declares, so mesh bytes can be copied
// straight in. The comparison is exact, without tolerance.
struct Vertex {
  float x, y, u, v;
  bool operator==(const Vertex&) const = default;
};

// The mesh must have been built, since GetTextMesh can be null. The copy is sized from whole
// vertices, so it stays within the bytes: 288 bytes give 18 vertices.
std::vector<Vertex> Vertices(const TextObject& text) {
  const std::vector<uint8_t>& bytes = text.GetTextMesh()->GetMesh()->vertexData.bytes;
  std::vector<Vertex> out(bytes.size() / sizeof(Vertex));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex));
  return out;
}

// A font over a 100 x 50 texture with two glyphs.
struct TestFont {
  TestFont() : font("Test") {
    RefPtr<Texture> texture(new Texture);
    texture->width = 100;
    texture->height = 50;
    font.texture = texture;
    // 20 x 35 pixels; over the 100 x 50 texture, u runs from 10/100 to 30/100 and v from 5/50 to
    // 40/50.
    font.AddGlyph('A', GlyphRect{10, 5, 30, 40});
    // Where char is signed this is -23, so a lookup finds the glyph only if it treats the
    // character as 233.
    font.AddGlyph('\xe9', GlyphRect{50, 0, 60, 10});
  }
  Font font;
};

TEST(Font, GetGlyphLeavesTheOutValueAloneForAMissingCharacter) {
  TestFont t;
  GlyphRect rect{1, 2, 3, 4};
  EXPECT_FALSE(t.font.GetGlyph('B', &rect));
  EXPECT_EQ(rect, (GlyphRect{1, 2, 3, 4}));
  // Characters are unsigned bytes.
  ASSERT_TRUE(t.font.GetGlyph('\xe9', &rect));
  EXPECT_EQ(rect, (GlyphRect{50, 0, 60, 10}));
}

TEST(FontManager, KeepsTheFirstFontOfANameAndPublishesItself) {
  EXPECT_EQ(FontManager::Get(), nullptr);
  {
    FontManager manager;
    EXPECT_EQ(FontManager::Get(), &manager);
    Font* first = new Font("Default");
    manager.AddFont(first);
    manager.AddFont(new Font("Default"));
    EXPECT_EQ(manager.FindFont("Default"), first);
    EXPECT_EQ(manager.FindFont("default"), nullptr);
    EXPECT_EQ(manager.GetTextMaterial(), nullptr);
  }
  // The destructor sets the global pointer back to null, so the next test starts without a
  // manager.
  EXPECT_EQ(FontManager::Get(), nullptr);
}

TEST(TextObject, BuildsOneQuadPerCharacterInGlyphPixels) {
  TestFont t;
  FontManager manager;
  TextObject text;
  text.font = &t.font;
  text.SetText("AzA");
  text.BuildMesh();
  ASSERT_NE(text.GetTextMesh(), nullptr);
  Mesh* mesh = text.GetTextMesh()->GetMesh();
  EXPECT_EQ(mesh->primitiveType, uint32_t(PrimitiveType::TriangleList));
  EXPECT_EQ(mesh->vertexData.decl.stride, 16u);
  ASSERT_EQ(mesh->vertexData.elements.size(), 2u);
  EXPECT_EQ(mesh->vertexData.elements[1].usage, int32_t(VertexUsage::TEXCOORD));

  const std::vector<Vertex> v = Vertices(text);
  // Each character is two triangles with no shared vertices: 3 x 6 = 18.
  ASSERT_EQ(v.size(), 18u);
  // 'A' is 20 x 35: y spans 17 to -17 (halves truncated toward zero).
  const float ul = 0.1f, ur = 0.3f, vt = 0.1f, vb = 0.8f;
  // The corners run top left, top right, bottom right, then top left, bottom right, bottom left.
  const std::vector<Vertex> first = {{0, 17, ul, vt}, {20, 17, ur, vt}, {20, -17, ur, vb},
                                     {0, 17, ul, vt}, {20, -17, ur, vb}, {0, -17, ul, vb}};
  EXPECT_EQ(std::vector<Vertex>(v.begin(), v.begin() + 6), first);
  // 'z' is missing: a degenerate quad at x 21 that moves the cursor one pixel.
  for (int i = 6; i < 12; ++i) EXPECT_EQ(v[size_t(i)], (Vertex{21, 0, 0, 0})) << i;
  // The cursor moves by the glyph width plus one: 0 + 20 + 1 = 21 after 'A', then 21 + 0 + 1 = 22
  // after the missing 'z'. The last quad's right edge is 22 + 20 = 42.
  EXPECT_EQ(v[12].x, 22.0f);
  EXPECT_EQ(v[13].x, 42.0f);
}

TEST(TextObject, WithoutATexturedFontNothingIsBuilt) {
  Font bare("Default");
  bare.AddGlyph('1', GlyphRect{0, 0, 10, 10});
  TextObject text;
  text.font = &bare;
  text.SetText("1");
  text.Draw(Vec2I(0, 0), Vec2I(64, 64));
  EXPECT_EQ(text.GetTextMesh(), nullptr);
  // The flag is cleared although no mesh came of it, so a clear flag does not prove that a mesh
  // exists.
  EXPECT_FALSE(text.dirty);
}

class TextDraw : public testing::Test {
 protected:
  void SetUp() override {
    RenderTest::EnterExeFolder();
    TestSupport::WriteFile("../Data/Shader/DX11/Text.fx", "// text");
    renderer = new RenderTest::FakeRenderer;
    // The reference keeps the raw pointer valid for the whole test body.
    keep = renderer;
    renderer->variables = {{"SourceTexture", MaterialParam::Binding::Texture, 0},
                           {"PositionScale", MaterialParam::Binding::Float4, 0},
                           {"Diffuse", MaterialParam::Binding::Float4, 0}};
  }
  RenderTest::FakeRenderer* renderer = nullptr;
  RefPtr<Renderer> keep;
};

TEST_F(TextDraw, PlacesTheTextThroughItsMaterialAndItsOwnCamera) {
  TestFont t;
  FontManager manager;
  manager.CreateTextMaterial();
  ASSERT_NE(manager.GetTextMaterial(), nullptr);
  TextObject text;
  text.font = &t.font;
  text.scale = 0.5f;
  text.color = {0.25f, 0.5f, 0.75f, 1.0f};
  text.SetText("A");
  text.Draw(Vec2I(10, 30), Vec2I(1280, 720));

  MaterialParam p;
  const MaterialParamTable& params = manager.GetTextMaterial()->params;
  ASSERT_TRUE(params.FindByName("PositionScale", &p));
  // Draw counts pixels from the top left with y down, while the camera has its origin in the
  // middle with y up: 10 - 1280/2 = -630 and 720/2 - 30 = 330. The third value is the text scale.
  EXPECT_EQ(p.value, (std::array<float, 4>{-630, 330, 0.5f, 0}));
  ASSERT_TRUE(params.FindByName("Diffuse", &p));
  EXPECT_EQ(p.value, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  ASSERT_TRUE(params.FindByName("SourceTexture", &p));
  EXPECT_EQ(p.texture.Get(), t.font.texture.Get());

  ASSERT_EQ(renderer->drawn.size(), 1u);
  EXPECT_EQ(renderer->drawn[0], text.GetTextMesh());
  EXPECT_EQ(text.GetTextMesh()->GetMaterialInstance().GetMaterial(), manager.GetTextMaterial());
  EXPECT_EQ(renderer->viewportWidth, 1280);
  EXPECT_EQ(renderer->viewportHeight, 720);
  // Orthographic over the view, looking down +z from 100 in front of the text.
  EXPECT_FLOAT_EQ(renderer->projection.m[0][0], 2.0f / 1280);
  EXPECT_FLOAT_EQ(renderer->projection.m[1][1], 2.0f / 720);
  EXPECT_FLOAT_EQ(renderer->projection.m[2][2], 1.0f / 10000);
  EXPECT_FLOAT_EQ(renderer->view.m[3][2], 100.0f);
  EXPECT_EQ(renderer->view.m[0][0], 1.0f);

  // Unchanged text is not rebuilt.
  TextMeshObject* built = text.GetTextMesh();
  text.Draw(Vec2I(10, 30), Vec2I(1280, 720));
  EXPECT_EQ(text.GetTextMesh(), built);
  EXPECT_EQ(renderer->drawn.size(), 2u);
}

TEST_F(TextDraw, WithoutATextMaterialTheMeshAndCameraAreMadeButNothingIsDrawn) {
  TestFont t;
  // CreateTextMaterial is not called, so the manager has no material to offer.
  FontManager manager;
  TextObject text;
  text.font = &t.font;
  text.SetText("A");
  text.Draw(Vec2I(0, 0), Vec2I(200, 100));
  EXPECT_NE(text.GetTextMesh(), nullptr);
  EXPECT_FLOAT_EQ(text.GetProjectionMatrix().m[0][0], 2.0f / 200);
  EXPECT_TRUE(renderer->drawn.empty());
}

}  // namespace
