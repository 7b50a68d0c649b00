/*
 * Checks the device resources of the Direct3D 9 renderer: mesh buffers, textures, cube faces,
 * render target groups and pixel formats, and then draws that use them. Resources are made either
 * through the static Create functions or by binding and drawing, and are judged by their fields,
 * by the renderer's running counters and by pixels read back. Counter tests compare with a value
 * taken beforehand, because other resources of the renderer may be alive. Draw tests clear to
 * black, draw between BeginScene and EndScene, and read one pixel in each half of the 64 x 64
 * view.
 */
#include <cstring>
#include <fstream>

#include "engine/render/dx9/MaterialDX9.h"
#include "tests/engine/render/dx9/Dx9TestSupport.h"

namespace {

using namespace Dx9Test;

class Resources : public Dx9Fixture {
 protected:
  // A fatal failure inside OpenDevice returns only from that call, so it is asked for before the
  // renderer is used. The target group and viewport size are set by hand because these tests clear
  // and draw directly, not through a viewport's Render.
  void SetUp() override {
    Dx9Fixture::SetUp();
    if (IsSkipped()) return;
    viewport = new SceneViewport;
    OpenDevice(viewport);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Dx9()->SetRenderTargetGroup(Dx9()->GetDefaultRenderTargetGroup()));
    ASSERT_TRUE(Dx9()->SetViewportSize(Vec2I(64, 64)));
  }
  SceneViewport* viewport = nullptr;
};

// Positions only, `count` vertices.
RefPtr<Mesh> Points(uint32_t primitiveType, uint32_t count) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = primitiveType;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  // Twelve bytes are three floats. All positions may be zero, since the meshes made here serve
  // checks of counts and sizes and not of pixels.
  mesh->vertexData.SetData(std::vector<uint8_t>(size_t(count) * 12, 0));
  return mesh;
}

// A quad over x in -1..0 (the left half of the view), coloured through D3DCOLOR words.
RefPtr<Mesh> ColouredQuad(uint32_t argb) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::COLOR, VertexFormat::Color);
  // The order is bottom left, top left, bottom right, top right, as the indices below expect.
  const float xy[4][2] = {{-1, -1}, {-1, 1}, {0, -1}, {0, 1}};
  std::vector<uint8_t> bytes;
  for (const auto& p : xy) {
    const float v[3] = {p[0], p[1], 0.5f};
    const uint8_t* f = reinterpret_cast<const uint8_t*>(v);
    bytes.insert(bytes.end(), f, f + 12);
    // The word goes in low byte first, which is B, G, R, A: 0xFF00FF00 becomes 00, FF, 00, FF.
    // With the position before it, a vertex takes 16 bytes.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(argb >> (8 * i)));
  }
  mesh->vertexData.SetData(bytes);
  // The two triangles share the edge between vertices 1 and 2 and both wind clockwise, so culling
  // treats them alike.
  mesh->indices16 = {0, 1, 2, 2, 1, 3};
  return mesh;
}

TEST_F(Resources, PrimitiveCountsFollowThePrimitiveType) {
  // Strips and fans lose their starting vertices: 6 - 2 = 4 triangles, 5 - 1 = 4 lines. Lists drop
  // an incomplete rest: 7 / 3 = 2 and 5 / 2 = 2. A strip of one vertex must give 0, where an
  // unsigned 1 - 2 would wrap to a huge count.
  const struct {
    uint32_t type;
    uint32_t vertices;
    uint32_t primitives;
  } cases[] = {{PrimitiveType::TriangleStrip, 6, 4}, {PrimitiveType::LineStrip, 5, 4},
               {PrimitiveType::TriangleList, 7, 2},  {PrimitiveType::LineList, 5, 2},
               {PrimitiveType::PointList, 3, 3},     {PrimitiveType::TriangleFan, 5, 3},
               {PrimitiveType::TriangleStrip, 1, 0}};
  for (const auto& c : cases) {
    RefPtr<Mesh> mesh = Points(c.type, c.vertices);
    RefPtr<MeshRendererDataDX9> data = MeshRendererDataDX9::Create(mesh.Get(), Dx9()->GetDevice());
    EXPECT_TRUE(data->initialised);
    EXPECT_EQ(data->vertexCount, c.vertices);
    EXPECT_EQ(data->primitiveCount, c.primitives) << "type " << c.type << ", " << c.vertices << " vertices";
    EXPECT_EQ(data->fvf, uint32_t(D3DFVF_XYZ));
  }
}

TEST_F(Resources, AMeshWithAnIndexPastItsVerticesGetsNoBuffers) {
  RefPtr<Mesh> mesh = Points(PrimitiveType::TriangleList, 3);
  // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
  mesh->indices16 = {0, 1, 3};
  const uint32_t before = Dx9()->vertexBufferBytes;
  RefPtr<MeshRendererDataDX9> data = MeshRendererDataDX9::Create(mesh.Get(), Dx9()->GetDevice());
  EXPECT_FALSE(data->initialised);
  EXPECT_EQ(data->vertexBuffer, nullptr);
  // A refused mesh must not be counted either, or the byte total would drift away from the live
  // buffers.
  EXPECT_EQ(Dx9()->vertexBufferBytes, before);
  TestMeshObject object(mesh);
  ASSERT_TRUE(Dx9()->BeginScene());
  // The same mesh has to be refused when it arrives through an ordinary draw, with the scene still
  // ending normally.
  EXPECT_FALSE(Dx9()->Draw(&object, MaterialGlobalEnvironment()));
  ASSERT_TRUE(Dx9()->EndScene());
}

TEST_F(Resources, BufferCountersFollowTheLiveMeshBuffers) {
  const uint32_t vertexBefore = Dx9()->vertexBufferBytes, indexBefore = Dx9()->indexBufferBytes;
  RefPtr<Mesh> mesh = Points(PrimitiveType::TriangleList, 9);
  // Nine 32-bit indices take 36 bytes and nine vertices of 12 bytes take 108; three indices a
  // triangle make 3 primitives.
  mesh->indices32 = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  {
    RefPtr<MeshRendererDataDX9> data = MeshRendererDataDX9::Create(mesh.Get(), Dx9()->GetDevice());
    ASSERT_NE(data->indexBuffer, nullptr);
    D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(data->indexBuffer->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, 36u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
    EXPECT_EQ(data->primitiveCount, 3u);
    EXPECT_EQ(Dx9()->indexBufferBytes, indexBefore + 36);
    EXPECT_EQ(Dx9()->vertexBufferBytes, vertexBefore + 108);
    // A reset takes the buffers off the counters and puts them back.
    data->OnBeforeDeviceReset();
    EXPECT_EQ(Dx9()->indexBufferBytes, indexBefore);
    EXPECT_TRUE(data->OnAfterDeviceReset());
    EXPECT_EQ(Dx9()->indexBufferBytes, indexBefore + 36);
  }
  // The end of the block dropped the last reference to the data, and with it the buffers and their
  // bytes in the counters.
  EXPECT_EQ(Dx9()->indexBufferBytes, indexBefore);
  EXPECT_EQ(Dx9()->vertexBufferBytes, vertexBefore);
}

TEST_F(Resources, ColourBufferTexturesCountWhileTheyLive) {
  const uint32_t before = Dx9()->sourceTextureCount;
  // 2 x 2 pixels of 4 bytes need exactly the 16 bytes given.
  RefPtr<SourceTexture> pixels(SourceTexture::CreateFromColorBuffer(Vec2I(2, 2), std::vector<uint8_t>(16, 255), 0));
  ASSERT_NE(pixels.Get(), nullptr);
  {
    RefPtr<SourceTextureRendererDataDX9> data = SourceTextureRendererDataDX9::Create(pixels.Get());
    ASSERT_NE(data.Get(), nullptr);
    EXPECT_NE(data->deviceTexture, nullptr);
    EXPECT_EQ(Dx9()->sourceTextureCount, before + 1);
  }
  // The count falls again when the data object goes at the end of the block.
  EXPECT_EQ(Dx9()->sourceTextureCount, before);
  // A buffer shorter than its texture is refused rather than read past its end.
  IDirect3DTexture9* texture = nullptr;
  const uint8_t few[4] = {};
  // Four bytes are offered where 2 x 2 pixels need 16. The call fails and leaves the output
  // pointer null.
  EXPECT_TRUE(FAILED(DX9Renderer::CreateTextureFromColorBuffer(TextureFormat::R8G8B8A8, Vec2I(2, 2), Dx9(), few, 4,
                                                                &texture)));
  EXPECT_EQ(texture, nullptr);
}

TEST_F(Resources, ColourBufferBytesLandAsStored) {
  // Format word 1 is B, G, R, A in memory on this back end.
  const std::vector<uint8_t> bytes = {10, 20, 30, 255, 40, 50, 60, 255};
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(DX9Renderer::CreateTextureFromColorBuffer(TextureFormat::R8G8B8A8, Vec2I(2, 1), Dx9(), bytes.data(),
                                                      uint32_t(bytes.size()), &texture),
            S_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
  // In this device format blue lies lowest in memory, so the eight bytes are stored in the order
  // given, with no channel swapped, whatever the name of the engine's format suggests.
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  std::vector<uint8_t> px;
  ASSERT_TRUE(gl::Device::Get()->Read(d3d9::BackingOf(texture)->ForSampling(), 0, 0, px));
  EXPECT_EQ(px, bytes);
  texture->Release();
  // Released by hand here, not through its data, so the count is taken back by hand too.
  --Dx9()->sourceTextureCount;
}

TEST_F(Resources, ACubeTargetBindsTheSurfaceOfItsCurrentFace) {
  RefPtr<RenderTargetTexture> cube = RenderTargetTexture::Create({4, 4, 0}, TextureFormat::R8G8B8A8);
  // The surface type is changed before the first bind, so the device texture is made as a cube
  // with six faces.
  cube->surfaceType = TextureSurface::Cube;
  RefPtr<RenderTargetGroup> group(new RenderTargetGroup(0));
  group->renderTargets.push_back(RefPtr<Texture>(cube.Get()));
  cube->cubeFace = 1;
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(group));
  ASSERT_TRUE(Dx9()->Clear(Renderer::kClearColor, 0xFFFF0000u, 1.0f, 0));
  // The face is picked when the group is bound, so the same group is bound again after the change;
  // the second clear would otherwise land on face 1.
  cube->cubeFace = 2;
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(group));
  ASSERT_TRUE(Dx9()->Clear(Renderer::kClearColor, 0xFF0000FFu, 1.0f, 0));
  auto* data = dynamic_cast<RenderTargetTextureRendererDataDX9*>(cube->GetRendererData());
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->surfaces[1], data->surfaces[2]);
  gl::Texture* t = d3d9::BackingOf(data->baseTexture)->ForSampling();
  std::vector<uint8_t> face1, face2;
  ASSERT_TRUE(gl::Device::Get()->Read(t, 1, 0, face1));
  ASSERT_TRUE(gl::Device::Get()->Read(t, 2, 0, face2));
  // Byte 2 is red and byte 0 is blue. Face 1 must still be red after face 2 was cleared to blue,
  // which shows that the clears went to separate surfaces.
  EXPECT_EQ(face1[2], 255);
  EXPECT_EQ(face1[0], 0);
  EXPECT_EQ(face2[0], 255);
  EXPECT_EQ(face2[2], 0);
  // Goes back to the default group, so that the renderer does not end the test with this local
  // target bound.
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(Dx9()->GetDefaultRenderTargetGroup()));
}

TEST_F(Resources, AGroupOfItsOwnGetsADepthSurfaceSizedLikeItsTarget) {
  RefPtr<RenderTargetTexture> target = RenderTargetTexture::Create({16, 8, 0}, TextureFormat::R8G8B8A8);
  // Flag value 1 asks for a depth surface of the group's own; binding the group creates it.
  RefPtr<RenderTargetGroup> group(new RenderTargetGroup(1));
  group->renderTargets.push_back(RefPtr<Texture>(target.Get()));
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(group));
  RefPtr<Texture> depth = group->GetDepthStencil();
  ASSERT_NE(depth.Get(), nullptr);
  auto* data = dynamic_cast<DepthStencilTextureRendererDataDX9*>(depth->GetRendererData());
  ASSERT_NE(data, nullptr);
  // Taken from the 16 x 8 target and not from the 64 x 64 back buffer.
  EXPECT_EQ(data->desc.Width, 16u);
  EXPECT_EQ(data->desc.Height, 8u);
  EXPECT_TRUE(Dx9()->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xFF00FF00u, 1.0f, 0));
  // A supplied group takes the default group's depth surface, so depth clears work on it.
  RefPtr<RenderTargetGroup> supplied(new RenderTargetGroup(0x0101));
  supplied->renderTargets.push_back(Dx9()->GetDefaultRenderTargetGroup()->GetRenderTarget(0));
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(supplied));
  // The borrowed surface is not stored in the group: its own slot stays empty while the depth
  // clear still works.
  EXPECT_EQ(supplied->GetDepthStencil().Get(), nullptr);
  EXPECT_TRUE(Dx9()->Clear(Renderer::kClearDepth, 0, 1.0f, 0));
  // Five colour targets: the first four are bound and the call still succeeds.
  RefPtr<RenderTargetGroup> five(new RenderTargetGroup(0));
  for (int i = 0; i < 5; ++i)
    five->renderTargets.push_back(RefPtr<Texture>(RenderTargetTexture::Create({8, 8, 0}, TextureFormat::R8G8B8A8).Get()));
  EXPECT_TRUE(Dx9()->SetRenderTargetGroup(five));
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(Dx9()->GetDefaultRenderTargetGroup()));
}

TEST_F(Resources, AMeshObjectWithoutMaterialIsDrawnUnlitWithItsVertexColours) {
  TestMeshObject object(ColouredQuad(0xFF00FF00u));
  ASSERT_TRUE(Dx9()->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xFF000000u, 1.0f, 0));
  ASSERT_TRUE(Dx9()->BeginScene());
  EXPECT_TRUE(Dx9()->Draw(&object, MaterialGlobalEnvironment()));
  ASSERT_TRUE(Dx9()->EndScene());
  // The quad covers x from -1 to 0, which is columns 0 to 31. Column 16 lies inside it and column
  // 48 shows the clear colour.
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 16, 32), {0, 255, 0, 255}));
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 48, 32), {0, 0, 0, 255}));
  auto* data = dynamic_cast<MeshRendererDataDX9*>(object.GetMesh()->GetRendererData());
  ASSERT_NE(data, nullptr);
  // The vertex format is derived from the mesh's declaration: position plus diffuse colour, where
  // a mesh of positions alone gives just D3DFVF_XYZ.
  EXPECT_EQ(data->fvf, uint32_t(D3DFVF_XYZ | D3DFVF_DIFFUSE));
}

TEST_F(Resources, AMaterialDrawUsesItsEffectAndTheVertexColour) {
  Material* material = new Material(AssetLocation::MakeEmpty(0));
  material->SetShaderCodePath("Default.fx");
  TestMeshObject object(ColouredQuad(0xFFFF0000u));
  object.instance.AssignMaterial(material);
  // Row 3 of the matrix holds the translation, so x from -1..0 becomes 0..1.
  object.world.m[3][0] = 1.0f;  // to the right half
  MaterialParam diffuse;
  // FindByName fills a copy, so the changed value takes effect only once SetParam writes it back.
  ASSERT_TRUE(material->params.FindByName("Diffuse", &diffuse));
  diffuse.value = {0.5f, 1.0f, 1.0f, 1.0f};
  material->params.SetParam(diffuse);
  ASSERT_TRUE(Dx9()->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xFF000000u, 1.0f, 0));
  ASSERT_TRUE(Dx9()->BeginScene());
  EXPECT_TRUE(Dx9()->Draw(&object, MaterialGlobalEnvironment()));
  ASSERT_TRUE(Dx9()->EndScene());
  // Without normals the light factor is 0.25 + 0.75 * 0.78; red times half the diffuse red.
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 48, 32), {0, 0, 106, 255}, 3));
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 16, 32), {0, 0, 0, 255}));
  CompiledMaterial* compiled = object.instance.GetCompiledMaterial();
  ASSERT_NE(compiled, nullptr);
  EXPECT_NE(compiled->key & (1u << 6), 0u) << "the key says the vertices carry colour";
  // The instance lets go of the material before it is deleted, so no pointer to it is left behind.
  object.instance.AssignMaterial(nullptr);
  delete material;
}

TEST_F(Resources, ABatchDrawCommitsEachObjectsWorldMatrix) {
  Material* material = new Material(AssetLocation::MakeEmpty(0));
  material->SetShaderCodePath("Default.fx");
  TestMeshObject left(ColouredQuad(0xFFFFFFFFu)), right(ColouredQuad(0xFFFFFFFFu));
  right.world.m[3][0] = 1.0f;
  left.instance.AssignMaterial(material);
  right.instance.AssignMaterial(material);
  // Effect defaults are not read on this back end: the colour must be given.
  MaterialParam diffuse;
  ASSERT_TRUE(material->params.FindByName("Diffuse", &diffuse));
  EXPECT_EQ(diffuse.value, (std::array<float, 4>{0, 0, 0, 0}));
  diffuse.value = {1, 1, 1, 1};
  material->params.SetParam(diffuse);
  const MaterialGlobalEnvironment environment;
  // SetMaterial picks the compiled variant for the environment and vertex declaration. Both quads
  // have the same declaration and material, so they share one variant, which is what lets them go
  // into one batch.
  left.instance.SetMaterial(environment, left.GetMesh()->vertexData.decl, &left);
  right.instance.SetMaterial(environment, right.GetMesh()->vertexData.decl, &right);
  CompiledMaterial* compiled = left.instance.GetCompiledMaterial();
  ASSERT_NE(compiled, nullptr);
  ASSERT_EQ(compiled, right.instance.GetCompiledMaterial());
  MeshMaterialSorter batch;
  batch.owner = compiled;
  batch.objects = {&left, &right};
  ASSERT_TRUE(Dx9()->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xFF000000u, 1.0f, 0));
  ASSERT_TRUE(Dx9()->BeginScene());
  EXPECT_TRUE(Dx9()->DrawWithMaterial(&batch, environment));
  ASSERT_TRUE(Dx9()->EndScene());
  // The quads differ only in their world matrix. If the matrix of one were used for both, they
  // would cover the same half and the other pixel would stay black.
  const std::vector<int> a = BackBufferPixel(Dx9(), 16, 32), b = BackBufferPixel(Dx9(), 48, 32);
  // White times the light factor without normals: 0.835 * 255 is about 213.
  EXPECT_TRUE(Near(a, {213, 213, 213, 255}, 3)) << a[0] << "," << a[1] << "," << a[2] << "," << a[3];
  EXPECT_TRUE(Near(b, {213, 213, 213, 255}, 3)) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
  // Both instances give up the shared material before it is deleted.
  left.instance.AssignMaterial(nullptr);
  right.instance.AssignMaterial(nullptr);
  delete material;
}

}  // namespace

namespace {

TEST_F(Resources, TheDebugStatisticsReadTheseCountsWhileThisRendererLives) {
  // The renderer is itself the current set of counts, so the statistics read its fields directly.
  ASSERT_EQ(DeviceResourceCounts::GetCurrent(), static_cast<DeviceResourceCounts*>(Dx9()));
  RefPtr<Mesh> mesh = Points(PrimitiveType::TriangleList, 3);
  mesh->indices16 = {0, 1, 2};
  RefPtr<MeshRendererDataDX9> data = MeshRendererDataDX9::Create(mesh.Get(), Dx9()->GetDevice());
  VertexBufferUsage vertex;
  IndexBufferUsage index;
  vertex.Sample();
  index.Sample();
  ASSERT_EQ(vertex.GetSampleCount(), 1u);
  EXPECT_EQ(vertex.GetSample(0), Dx9()->vertexBufferBytes);
  // Three vertices of 12 bytes take 36 bytes and three 16-bit indices take 6. These are lower
  // bounds, since other live meshes may add to the totals.
  EXPECT_GE(vertex.GetSample(0), 36u);
  ASSERT_EQ(index.GetSampleCount(), 1u);
  EXPECT_EQ(index.GetSample(0), Dx9()->indexBufferBytes);
  EXPECT_GE(index.GetSample(0), 6u);
}

}  // namespace

namespace {

// Red where the direction points along +x, green along +y, else blue.
class AxisFill : public CubeTextureFill {
 public:
  // Writes red, green, blue and alpha for the direction d. A component counts as pointing along
  // its axis above 0.5, and blue is set only where neither x nor y does, so directions along -x,
  // -y and both ways along z come out blue.
  void Fill(float out[4], const float d[3]) override {
    ++calls;
    out[0] = d[0] > 0.5f ? 1.0f : 0.0f;
    out[1] = d[1] > 0.5f ? 1.0f : 0.0f;
    out[2] = d[0] <= 0.5f && d[1] <= 0.5f ? 1.0f : 0.0f;
    out[3] = 1.0f;
  }
  int calls = 0;
};

TEST_F(Resources, ACubeFilledByAFillObjectHoldsItsColourPerDirection) {
  AxisFill fill;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(DX9Renderer::CreateCubeTextureFromFillFunc(TextureFormat::R8G8B8A8, Dx9(), 4.0f, &fill, &cube), S_OK);
  // Six faces of 4 x 4 texels: the fill object is asked once for each texel.
  EXPECT_EQ(fill.calls, 6 * 16);
  gl::Texture* t = d3d9::BackingOf(cube)->ForSampling();
  // Faces 0, 2 and 5 are +x, +y and -z in Direct3D's order. Bytes 20 to 23 are the texel at column
  // 1, row 1: (1 * 4 + 1) * 4 = 20. Such an inner texel points nearly along the axis of its face,
  // so the other components stay below the 0.5 threshold.
  std::vector<uint8_t> plusX, plusY, minusZ;
  ASSERT_TRUE(gl::Device::Get()->Read(t, 0, 0, plusX));
  ASSERT_TRUE(gl::Device::Get()->Read(t, 2, 0, plusY));
  ASSERT_TRUE(gl::Device::Get()->Read(t, 5, 0, minusZ));
  // B, G, R, A in memory.
  EXPECT_EQ(std::vector<int>(plusX.begin() + 20, plusX.begin() + 24), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<int>(plusY.begin() + 20, plusY.begin() + 24), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(std::vector<int>(minusZ.begin() + 20, minusZ.begin() + 24), (std::vector<int>{255, 0, 0, 255}));
  cube->Release();
  RenderTest::StartLog();
  EXPECT_TRUE(FAILED(DX9Renderer::CreateCubeTextureFromFillFunc(TextureFormat::R8G8B8A8, Dx9(), 0.0f, &fill, &cube)));
  // An edge length of 0 is refused by the device. The message carries the size, the device format
  // as a number (21 is D3DFMT_A8R8G8B8) and the result in hex, where 8876086c is
  // D3DERR_INVALIDCALL.
  EXPECT_NE(RenderTest::LogText().find("[DX9Renderer::CreateCubeTextureFromFillFunc] D3DXCreateCubeTexture Failed. "
                                       "Size:0 D3DFormat:21 Result:8876086c"),
            std::string::npos)
      << RenderTest::LogText();
}

TEST_F(Resources, PixelFormatWordsMapToTheirDeviceFormats) {
  // The second number is the D3DFORMAT value the word must turn into. Words 0 and 10 lie outside
  // the range and give 0.
  const struct {
    uint32_t word, format;
  } cases[] = {{1, 21}, {2, 113}, {3, 116}, {4, 114}, {5, 111}, {6, 112}, {7, 115}, {9, 28}, {0, 0}, {10, 0}};
  for (const auto& c : cases) EXPECT_EQ(PixelFormatDX9(c.word), c.format) << c.word;
  RenderTest::StartLog();
  // Word 8 also gives 0, but here the refusal has to appear in the log.
  EXPECT_EQ(PixelFormatDX9(8), 0u);
  EXPECT_NE(RenderTest::LogText().find("Unsupported Pixel Format"), std::string::npos);
}

}  // namespace
