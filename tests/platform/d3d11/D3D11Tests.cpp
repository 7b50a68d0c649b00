/*
 * Exercises a Direct3D 11 style API, running over GL, from device creation to pixels read back
 * from render targets. The early tests check result codes, out-pointers and reported sizes; the
 * later ones compile effect text, bind resources and compare single pixels with values worked out
 * by hand. The drawing tests share one order: create resources and views, bind targets and
 * geometry, set effect variables, apply a pass, draw, then read back. The fixture supplies the
 * device, the context and the helpers, and each test releases the COM references it takes,
 * unbinding its render targets first.
 */
#include "tests/platform/d3d11/Fixture.h"

namespace {

// Each rejected call differs from the accepted one at the end in a single respect (SDK version,
// feature level list or driver type), so a failure points at one check.
TEST_F(D3D11Test, DeviceCreationChecksItsArguments) {
  ID3D11Device* d = nullptr;
  ID3D11DeviceContext* c = nullptr;
  D3D_FEATURE_LEVEL level = 0;
  // Neither entry is an 11.x level, so there is no level the device can be created at.
  const D3D_FEATURE_LEVEL tenOnly[] = {D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6, &d, &level, &c),
            E_INVALIDARG);
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, tenOnly, 2, D3D11_SDK_VERSION, &d,
                              &level, &c),
            E_INVALIDARG);
  // Checked after two failed calls: the device pointer must still be null, so a caller that tests
  // the pointer rather than the result is not misled.
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_NULL, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d, &level, &c),
            DXGI_ERROR_UNSUPPORTED);
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d, &level, &c),
            S_OK);
  // 0xb000 is the value of D3D_FEATURE_LEVEL_11_0, the level expected when the caller passes no
  // list.
  EXPECT_EQ(d->GetFeatureLevel(), 0xb000u);
  ID3D11Device* parent = nullptr;
  // GetDevice hands out an added reference, which is why parent is released as well as d although
  // both are the same object.
  c->GetDevice(&parent);
  EXPECT_EQ(parent, d);
  parent->Release();
  c->Release();
  d->Release();
}

// Walks from device to adapter to factory through GetParent, then follows swap chains through
// creation, clearing, presenting, resizing and fullscreen. The first chain has a window that
// cannot be drawn to, the second a real pbuffer, so both results of Present are covered.
TEST_F(D3D11Test, DxgiChainReachesTheFactory) {
  IDXGIDevice* dxgi = nullptr;
  ASSERT_EQ(device_->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi)), S_OK);
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(dxgi->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter)), S_OK);
  IDXGIFactory* factory = nullptr;
  ASSERT_EQ(adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Starts as a non-null value so that the null check below proves the failing call cleared it;
  // starting from null would prove nothing.
  void* nothing = reinterpret_cast<void*>(1);
  EXPECT_EQ(adapter->GetParent(IID_ID3D11Texture2D, &nothing), E_NOINTERFACE);
  EXPECT_EQ(nothing, nullptr);

  // Its address serves as a window handle that is not null yet names nothing drawable, which is
  // enough to create a chain but not to show one.
  int window = 0;
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = {32, 16, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.Windowed = TRUE;
  IDXGISwapChain* chain = nullptr;
  // desc was zero-initialised and OutputWindow has not been set yet, so this call fails for that
  // reason alone.
  EXPECT_EQ(factory->CreateSwapChain(dxgi, &desc, &chain), DXGI_ERROR_INVALID_CALL) << "no window";
  desc.OutputWindow = &window;
  ASSERT_EQ(factory->CreateSwapChain(dxgi, &desc, &chain), S_OK);
  EXPECT_EQ(factory->MakeWindowAssociation(&window, DXGI_MWA_NO_WINDOW_CHANGES), S_OK);

  ID3D11Texture2D* buffer = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  D3D11_TEXTURE2D_DESC bd;
  buffer->GetDesc(&bd);
  EXPECT_EQ(bd.Width, 32u);
  EXPECT_EQ(bd.Height, 16u);
  EXPECT_EQ(bd.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(buffer, nullptr, &rtv), S_OK);
  const float blue[4] = {0, 0, 1, 1};
  ctx_->ClearRenderTargetView(rtv, blue);
  // Pixel (31, 15) is the last one of the 32x16 buffer, so the clear is shown to reach the far
  // corner.
  ExpectPixel(Pixels(buffer), 32, 31, 15, {0, 0, 255, 255}, "back buffer");
  // No window to show it in here: reported as hidden, still a success.
  EXPECT_EQ(chain->Present(0, 0), DXGI_STATUS_OCCLUDED);

  // The buffer may not be resized while it is still held.
  EXPECT_EQ(chain->ResizeBuffers(1, 20, 10, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
  // The view keeps its own reference to the buffer, so both must be released before ResizeBuffers
  // can succeed.
  rtv->Release();
  buffer->Release();
  ASSERT_EQ(chain->ResizeBuffers(1, 20, 10, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
  // The old pointer was given up for the resize, so the buffer has to be fetched again before its
  // new size can be read.
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  buffer->GetDesc(&bd);
  EXPECT_EQ(bd.Width, 20u);
  buffer->Release();

  // A drawable window: a zero size takes the window's, and presenting succeeds.
  void* pbuffer = context_->CreatePbufferWindow(12, 6);
  ASSERT_NE(pbuffer, nullptr);
  DXGI_SWAP_CHAIN_DESC sized = desc;
  // Only the size and the window differ from the first chain; the 12 and 6 expected below can
  // therefore come only from the pbuffer.
  sized.BufferDesc.Width = sized.BufferDesc.Height = 0;
  sized.OutputWindow = pbuffer;
  IDXGISwapChain* shown = nullptr;
  ASSERT_EQ(factory->CreateSwapChain(device_, &sized, &shown), S_OK);
  ASSERT_EQ(shown->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  buffer->GetDesc(&bd);
  EXPECT_EQ(bd.Width, 12u);
  EXPECT_EQ(bd.Height, 6u);
  buffer->Release();
  EXPECT_EQ(shown->Present(0, 0), S_OK);
  // The chain goes before the window it presents to is destroyed.
  shown->Release();
  context_->DestroyPbufferWindow(pbuffer);
  // Makes the GL device current again once the pbuffer is gone, before the test returns to the
  // first chain.
  ASSERT_TRUE(gl::Device::Get()->MakeCurrent());

  IDXGIOutput* output = nullptr;
  ASSERT_EQ(chain->GetContainingOutput(&output), S_OK);
  EXPECT_EQ(chain->SetFullscreenState(TRUE, output), S_OK);
  DXGI_SWAP_CHAIN_DESC now;
  // Going fullscreen flips Windowed but keeps the width of 20 from the last resize; it does not
  // switch to the size of the output.
  chain->GetDesc(&now);
  EXPECT_FALSE(now.Windowed);
  EXPECT_EQ(now.BufferDesc.Width, 20u);
  output->Release();
  chain->Release();
  factory->Release();
  adapter->Release();
  dxgi->Release();
}

// Loads a DDS and a BMP from memory and checks both the source information and the created
// texture, then checks that unsuitable input fails and clears the out-pointer.
TEST_F(D3D11Test, TexturesFromFileBytesReportTheirSizes) {
  // 4x2 DDS with its two further levels.
  std::vector<uint32_t> px = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000,
                              0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF};
  // Arguments are width, height, levels, faces and ARGB texels. The 11 texels are 8 for 4x2, 2 for
  // 2x1 and 1 for 1x1, largest level first.
  std::vector<uint8_t> dds = Dds(4, 2, 3, 1, px);
  D3DX11_IMAGE_LOAD_INFO info = D3DX11DefaultLoadInfo();
  D3DX11_IMAGE_INFO src{};
  // The loader writes what it found into src. The pointer stays in info, so the BMP load further
  // down overwrites the same struct.
  info.pSrcInfo = &src;
  ID3D11Resource* res = nullptr;
  HRESULT hr = E_FAIL;
  ASSERT_EQ(D3DX11CreateTextureFromMemory(device_, dds.data(), dds.size(), &info, nullptr, &res, &hr), S_OK);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(src.Width, 4u);
  EXPECT_EQ(src.Height, 2u);
  EXPECT_EQ(src.MipLevels, 3u);
  ID3D11Texture2D* tex = nullptr;
  ASSERT_EQ(res->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&tex)), S_OK);
  D3D11_TEXTURE2D_DESC d;
  tex->GetDesc(&d);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(d.MipLevels, 3u);
  EXPECT_EQ(d.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(d.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
  // Texel (2, 1) is entry 1 * 4 + 2 = 6 of px, 0xFF0000FF, which is opaque blue. This also shows
  // that the ARGB words end up in RGBA order.
  ExpectPixel(Pixels(tex), 4, 2, 1, {0, 0, 255, 255}, "mip 0");
  tex->Release();
  res->Release();

  // A 24-bit BMP gets a generated chain.
  Bytes bmp;
  bmp.Text("BM");
  // The pixel data follows 14 bytes of file header and 40 of info header, hence 54. A row takes 16
  // * 3 = 48 bytes, already a multiple of 4, so no row padding is needed.
  bmp.U32(54 + 16 * 4 * 3);
  bmp.U32(0);
  bmp.U32(54);
  bmp.U32(40);
  bmp.U32(16);
  bmp.U32(4);
  // Packs two 16-bit fields into one little-endian word: 1 plane in the low half, 24 bits per
  // pixel in the high half.
  bmp.U32(1 | (24 << 16));
  bmp.U32(0);
  bmp.U32(16 * 4 * 3);
  for (int i = 0; i < 4; ++i) bmp.U32(0);
  for (int i = 0; i < 16 * 4; ++i) {
    bmp.U8(10);
    bmp.U8(20);
    bmp.U8(30);
  }
  ASSERT_EQ(D3DX11CreateTextureFromMemory(device_, bmp.b.data(), bmp.b.size(), &info, nullptr, &res, nullptr), S_OK);
  EXPECT_EQ(src.Width, 16u);
  // The file holds one level, but the reported count is that of the full chain: 16, 8, 4, 2 and 1
  // wide make 5.
  EXPECT_EQ(src.MipLevels, 5u);
  res->Release();

  // A cube load needs a cube file; junk is no image at all.
  info.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  EXPECT_EQ(D3DX11CreateTextureFromMemory(device_, dds.data(), dds.size(), &info, nullptr, &res, &hr), E_FAIL);
  // res still held the address of the released BMP texture, so null here means the failed load
  // reset it.
  EXPECT_EQ(res, nullptr);
  const char junk[] = "junk bytes";
  EXPECT_EQ(D3DX11CreateTextureFromMemory(device_, junk, sizeof junk, nullptr, nullptr, &res, &hr), E_FAIL);
  EXPECT_EQ(hr, E_FAIL);
}

// Fills a mapped texture row by row through the returned pitch and reads it back, then checks
// which usages and formats are refused.
TEST_F(D3D11Test, DynamicTextureUploadsPaddedRows) {
  const uint8_t initial[3 * 2 * 4] = {};
  D3D11_TEXTURE2D_DESC d{};
  d.Width = 3;
  d.Height = 2;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DYNAMIC;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  // The source rows are tightly packed: 3 texels of 4 bytes give a pitch of 12.
  D3D11_SUBRESOURCE_DATA init{initial, 12, 0};
  ID3D11Texture2D* t = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&d, &init, &t), S_OK);
  D3D11_MAPPED_SUBRESOURCE m{};
  // A dynamic texture refuses a plain write map; the discard map on the next line is accepted.
  EXPECT_EQ(ctx_->Map(t, 0, D3D11_MAP_WRITE, 0, &m), E_INVALIDARG);
  ASSERT_EQ(ctx_->Map(t, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  ASSERT_GT(m.RowPitch, 12u);  // padded, so row-by-row copies are exercised
  auto* rows = static_cast<uint8_t*>(m.pData);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Rows must be stepped by RowPitch, not by 12, or the second row would land in the padding
      // of the first. The values encode the position: x = 2, y = 0 stores 200, 0, and x = 1, y = 1
      // stores 100, 200.
      uint8_t* p = rows + y * m.RowPitch + x * 4;
      p[0] = uint8_t(x * 100);
      p[1] = uint8_t(y * 200);
      p[2] = 7;
      p[3] = 255;
    }
  // The read-back comes after Unmap, since the written data is handed to the texture at that
  // point.
  ctx_->Unmap(t, 0);
  auto px = Pixels(t);
  ExpectPixel(px, 3, 2, 0, {200, 0, 7, 255}, "row 0", 0);
  ExpectPixel(px, 3, 1, 1, {100, 200, 7, 255}, "row 1", 0);
  t->Release();

  // A static texture cannot be mapped, and a format word of 0 makes no texture.
  d.Usage = D3D11_USAGE_DEFAULT;
  d.CPUAccessFlags = 0;
  ASSERT_EQ(device_->CreateTexture2D(&d, &init, &t), S_OK);
  EXPECT_EQ(ctx_->Map(t, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), E_INVALIDARG);
  t->Release();
  d.Format = DXGI_FORMAT_UNKNOWN;
  EXPECT_EQ(device_->CreateTexture2D(&d, &init, &t), E_INVALIDARG);
  // t held the address of the texture just released, so the failed call must have set it to null.
  EXPECT_EQ(t, nullptr);
}

// Asks for views that the texture's bind flags or shape do not allow, then for ones that they do.
TEST_F(D3D11Test, ViewsNeedTheirBindFlags) {
  ID3D11Texture2D* srvOnly = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  ID3D11RenderTargetView* rtv = nullptr;
  EXPECT_EQ(device_->CreateRenderTargetView(srvOnly, nullptr, &rtv), E_INVALIDARG);
  ID3D11DepthStencilView* dsv = nullptr;
  EXPECT_EQ(device_->CreateDepthStencilView(srvOnly, nullptr, &dsv), E_INVALIDARG);
  D3D11_SHADER_RESOURCE_VIEW_DESC cubeView{};
  cubeView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  cubeView.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
  // The fields are the first mip and the number of mips. The values are in range, so the view is
  // refused because the texture is a flat 2D one.
  cubeView.TextureCube = {0, 1};
  ID3D11ShaderResourceView* srv = nullptr;
  EXPECT_EQ(device_->CreateShaderResourceView(srvOnly, &cubeView, &srv), E_INVALIDARG);
  // With no description the view takes its format and dimension from the texture itself.
  ASSERT_EQ(device_->CreateShaderResourceView(srvOnly, nullptr, &srv), S_OK);
  ID3D11Resource* back = nullptr;
  srv->GetResource(&back);
  EXPECT_EQ(back, srvOnly);
  // GetResource added a reference, so this releases that one and leaves srvOnly alive until the
  // end of the test.
  back->Release();
  srv->Release();
  ID3D11Texture2D* depth = Target(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
  D3D11_DEPTH_STENCIL_VIEW_DESC dd{};
  dd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  dd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  EXPECT_EQ(device_->CreateDepthStencilView(depth, &dd, &dsv), S_OK);
  dsv->Release();
  depth->Release();
  srvOnly->Release();
}

// Effect text with GLSL bodies inside the shader blocks. The second target receives one minus the
// first, alpha included, so each draw leaves two related results to check. Neither shader reads
// Dropped. The pass keeps nearer pixels (Less) and culls back faces, so the vertex order of the
// meshes matters.
const char* const kMeshEffect = R"(
float4x4 World : World;
float4x4 ViewProj;
float4 Tint = {1, 1, 1, 1};
float Dropped = 7;
Texture2D DiffuseTexture : DiffuseTexture;

VertexShader VS(float3 Position : POSITION, float2 UV : TEXCOORD0) {
  out vec2 vUV;
  void main() { gl_Position = ViewProj * (World * vec4(Position, 1.0)); vUV = UV; }
}
PixelShader PS {
  in vec2 vUV;
  layout(location = 0) out vec4 Target0;
  layout(location = 1) out vec4 Target1;
  void main() {
    vec4 c = texture(DiffuseTexture, vUV) * Tint;
    Target0 = c;
    Target1 = vec4(1.0) - c;
  }
}
DepthStencilState DepthOn { DepthEnable = true; DepthWriteMask = All; DepthFunc = Less; }
RasterizerState Culled { CullMode = Back; FillMode = Solid; }
technique11 Main {
  pass P0 { VertexShader = VS; PixelShader = PS; DepthStencilState = DepthOn; RasterizerState = Culled; }
}
)";

// One vertex is 20 bytes with the texture coordinates at byte 12; the input layout offsets and the
// stride used in the mesh test depend on this order.
struct MeshVertex {
  float x, y, z, u, v;
};

// Checks layouts against the input signature of a compiled pass. Extra elements such as NORMAL are
// accepted and names match whatever their case; a missing semantic or a wrong semantic index is
// refused.
TEST_F(D3D11Test, InputLayoutNeedsEverySemanticThePassReads) {
  ID3DX11Effect* effect = MakeEffect(kMeshEffect);
  ASSERT_NE(effect, nullptr);
  D3DX11_PASS_DESC pass;
  ASSERT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(0)->GetDesc(&pass), S_OK);
  const D3D11_INPUT_ELEMENT_DESC full[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ID3D11InputLayout* layout = nullptr;
  EXPECT_EQ(device_->CreateInputLayout(full, 3, pass.pIAInputSignature, pass.IAInputSignatureSize, &layout), S_OK);
  ASSERT_NE(layout, nullptr);
  // Appended elements are placed right after the previous one: NORMAL at 12, then texcoord at 12 +
  // 12 = 24. The public interface does not expose offsets, so the test casts to the implementation
  // type.
  EXPECT_EQ(static_cast<d3d::InputLayoutImpl*>(layout)->elements[2].offset, 24u);
  layout->Release();
  layout = nullptr;
  // No TEXCOORD0: refused.
  EXPECT_EQ(device_->CreateInputLayout(full, 2, pass.pIAInputSignature, pass.IAInputSignatureSize, &layout),
            E_INVALIDARG);
  EXPECT_EQ(layout, nullptr);
  // The name and format fit, but the pass reads TEXCOORD0 and this supplies TEXCOORD1.
  const D3D11_INPUT_ELEMENT_DESC wrongIndex[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  EXPECT_EQ(device_->CreateInputLayout(wrongIndex, 2, pass.pIAInputSignature, pass.IAInputSignatureSize, &layout),
            E_INVALIDARG);
  // Eight bytes that start with a signature tag but cannot describe the inputs; creation must fail
  // with an error code.
  const uint8_t junk[] = {'I', 'S', 'G', 'N', 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(device_->CreateInputLayout(full, 3, junk, sizeof junk, &layout), E_INVALIDARG);
  effect->Release();
}

// Draws three overlapping quads with a texture, a tint and a depth test into two targets, then
// checks pixels whose colours depend on the matrix layout, depth order, clipping, row order and
// the second output.
TEST_F(D3D11Test, TexturedDepthTestedMeshIntoTwoTargets) {
  ID3DX11Effect* effect = MakeEffect(kMeshEffect);
  ASSERT_NE(effect, nullptr);
  ID3DX11EffectPass* pass = effect->GetTechniqueByName("Main")->GetPassByIndex(0);
  D3DX11_PASS_DESC pd;
  ASSERT_EQ(pass->GetDesc(&pd), S_OK);
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ID3D11InputLayout* layout = nullptr;
  ASSERT_EQ(device_->CreateInputLayout(elements, 2, pd.pIAInputSignature, pd.IAInputSignatureSize, &layout), S_OK);

  // Texture: top half red, bottom half blue (4x4 so quadrant centres sample one colour).
  std::vector<uint32_t> texels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texels.push_back(y < 2 ? 0xFFFF0000 : 0xFF0000FF);
  std::vector<uint8_t> dds = Dds(4, 4, 1, 1, texels);
  ID3D11Resource* texture = nullptr;
  ASSERT_EQ(D3DX11CreateTextureFromMemory(device_, dds.data(), dds.size(), nullptr, nullptr, &texture, nullptr), S_OK);
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(texture, nullptr, &srv), S_OK);

  ID3D11Texture2D* color0 = Target(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  ID3D11Texture2D* color1 = Target(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* depth = Target(64, 64, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
  ID3D11RenderTargetView* rtv[2] = {};
  ID3D11DepthStencilView* dsv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(color0, nullptr, &rtv[0]), S_OK);
  ASSERT_EQ(device_->CreateRenderTargetView(color1, nullptr, &rtv[1]), S_OK);
  ASSERT_EQ(device_->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
  ctx_->OMSetRenderTargets(2, rtv, dsv);
  const D3D11_VIEWPORT vp = {0, 0, 64, 64, 0, 1};
  ctx_->RSSetViewports(1, &vp);
  const float black[4] = {0, 0, 0, 1};
  ctx_->ClearRenderTargetView(rtv[0], black);
  ctx_->ClearRenderTargetView(rtv[1], black);
  // Clears to the farthest depth, so that the first quad at 0.25 passes the Less test.
  ctx_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);

  // A quad of half size at the origin and one covering everything, clockwise on screen.
  const MeshVertex small[] = {{-0.5f, 0.5f, 0.25f, 0, 0}, {0.5f, 0.5f, 0.25f, 1, 0},
                              {0.5f, -0.5f, 0.25f, 1, 1}, {-0.5f, -0.5f, 0.25f, 0, 1}};
  const MeshVertex big[] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
  // GL's default clip range would keep a depth of -0.5. If this quad survived, it would win the
  // depth test everywhere, and pixel (48, 8) would be black, not red.
  const MeshVertex behindEye[] = {{-1, 1, -0.5f, 0, 0}, {1, 1, -0.5f, 1, 0}, {1, -1, -0.5f, 1, 1},
                                  {-1, -1, -0.5f, 0, 1}};
  // Two triangles share the diagonal from corner 0 to corner 2, and both keep the clockwise order
  // that makes them front faces.
  const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  D3D11_BUFFER_DESC ibDesc{sizeof indices, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA ibData{indices, 0, 0};
  ID3D11Buffer* ib = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&ibDesc, &ibData, &ib), S_OK);

  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Row-vector translation: the offset sits in the last row, as the engine stores it.
  float moveUpLeft[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0.5f, 0, 1};
  ASSERT_EQ(effect->GetVariableByName("ViewProj")->AsMatrix()->SetMatrix(identity), S_OK);
  ASSERT_EQ(effect->GetVariableByName("DiffuseTexture")->AsShaderResource()->SetResource(srv), S_OK);
  ID3DX11EffectMatrixVariable* world = effect->GetVariableByName("World")->AsMatrix();
  ID3DX11EffectVectorVariable* tint = effect->GetVariableByName("Tint")->AsVector();

  // Draws one quad with its own vertex buffer, reusing the shared index buffer and layout.
  // Everything it needs is bound again on each call, so calls do not depend on one another except
  // through the targets and the depth buffer.
  auto draw = [&](const MeshVertex* vertices, const float* worldMatrix, const float* tintColor) {
    D3D11_BUFFER_DESC vbDesc{4 * sizeof(MeshVertex), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vbData{vertices, 0, 0};
    ID3D11Buffer* vb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&vbDesc, &vbData, &vb), S_OK);
    const UINT stride = sizeof(MeshVertex), offset = 0;
    ctx_->IASetInputLayout(layout);
    ctx_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    ctx_->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
    ctx_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ASSERT_EQ(world->SetMatrix(worldMatrix), S_OK);
    ASSERT_EQ(tint->SetFloatVector(tintColor), S_OK);
    // Apply must follow the two variable writes and precede the draw, because it is what carries
    // the current effect values to the context.
    ASSERT_EQ(pass->Apply(0, ctx_), S_OK);
    ctx_->DrawIndexed(6, 0, 0);
    vb->Release();
  };
  const float white[4] = {1, 1, 1, 1}, cyan[4] = {0, 1, 1, 1};
  draw(small, moveUpLeft, cyan);    // near, moved into the upper-left quadrant
  draw(big, identity, white);       // farther: hidden where the small quad is
  draw(behindEye, identity, cyan);  // depth below 0 is clipped away

  auto a = Pixels(color0);
  auto b = Pixels(color1);
  // Upper-left quadrant: the small quad's upper texels are red, tinted cyan -> black.
  ExpectPixel(a, 64, 8, 8, {0, 0, 0, 255}, "small quad, top texels tinted");
  // The texture coordinate here is 24.5 / 32, about 0.77, inside the blue half. Cyan keeps blue,
  // so the tint leaves it unchanged.
  ExpectPixel(a, 64, 24, 24, {0, 0, 255, 255}, "small quad, bottom texels tinted");
  // One minus (0, 0, 1, 1) is (1, 1, 0, 0), so the alpha of the second target is 0.
  ExpectPixel(b, 64, 24, 24, {255, 255, 0, 0}, "second target of the small quad");
  // Elsewhere the big quad: red on top, blue below, so row 0 is the top.
  ExpectPixel(a, 64, 48, 8, {255, 0, 0, 255}, "big quad top");
  ExpectPixel(a, 64, 48, 48, {0, 0, 255, 255}, "big quad bottom");
  ExpectPixel(b, 64, 48, 48, {255, 255, 0, 0}, "big quad bottom, second target");

  // A texture that is a current target reads as unbound.
  ID3D11ShaderResourceView* own = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(color0, nullptr, &own), S_OK);
  ASSERT_EQ(effect->GetVariableByName("DiffuseTexture")->AsShaderResource()->SetResource(own), S_OK);
  // The earlier draw left 0.5 at the pixel checked below, and the same quad drawn again at 0.5
  // would fail Less without this clear.
  ctx_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
  draw(big, identity, white);
  // The unbound texture reads as opaque black, (0, 0, 0, 1). With a white tint, one minus that is
  // (1, 1, 1, 0).
  ExpectPixel(Pixels(color1), 64, 48, 8, {255, 255, 255, 0}, "sampled nothing");
  // Takes the texture out of the effect before the view is released.
  ASSERT_EQ(effect->GetVariableByName("DiffuseTexture")->AsShaderResource()->SetResource(nullptr), S_OK);

  ctx_->OMSetRenderTargets(0, nullptr, nullptr);
  own->Release();
  for (auto* v : rtv) v->Release();
  dsv->Release();
  color0->Release();
  color1->Release();
  depth->Release();
  ib->Release();
  srv->Release();
  texture->Release();
  layout->Release();
  effect->Release();
}

// Each pixel column samples one cube direction: gl_FragCoord.x is 0.5, 1.5 and so on, which
// truncates to the index 0 to 5. Culling and depth are off, so neither the winding of the quad nor
// a missing depth buffer affects the result.
const char* const kCubeEffect = R"(
TextureCube Sky;
VertexShader VS(float3 Position : POSITION) { void main() { gl_Position = vec4(Position, 1.0); } }
PixelShader PS {
  layout(location = 0) out vec4 Target0;
  const vec3 dirs[6] = vec3[6](vec3(1,0,0), vec3(-1,0,0), vec3(0,1,0), vec3(0,-1,0), vec3(0,0,1), vec3(0,0,-1));
  void main() { Target0 = texture(Sky, dirs[int(gl_FragCoord.x)]); }
}
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState NoCull { CullMode = None; }
technique11 T { pass P { VertexShader = VS; PixelShader = PS; DepthStencilState = NoDepth; RasterizerState = NoCull; } }
)";

// Gives each cube face its own colour and draws one pixel per face, so swapped or misplaced faces
// show up as a wrong colour in a known column.
TEST_F(D3D11Test, CubeTextureFromFileSamplesEachFace) {
  // One ARGB texel per face in the DDS order +X, -X, +Y, -Y, +Z, -Z, the same order as dirs in the
  // shader and expected below.
  const std::vector<uint32_t> faces = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  std::vector<uint8_t> dds = Dds(1, 1, 1, 6, faces);
  D3DX11_IMAGE_LOAD_INFO info = D3DX11DefaultLoadInfo();
  // The file alone does not make the load a cube request; this flag asks for it.
  info.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  ID3D11Resource* cube = nullptr;
  ASSERT_EQ(D3DX11CreateTextureFromMemory(device_, dds.data(), dds.size(), &info, nullptr, &cube, nullptr), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
  vd.TextureCube = {0, 1};
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(cube, &vd, &srv), S_OK);
  ID3DX11Effect* effect = MakeEffect(kCubeEffect);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->GetVariableByName("Sky")->AsShaderResource()->SetResource(srv), S_OK);

  // Six pixels wide because the shader indexes its six directions by column; a wider target would
  // index past the array.
  ID3D11Texture2D* target = Target(6, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  ID3D11Buffer* vb = Positions(kFullQuad);
  ID3D11InputLayout* layout = PositionLayout(effect->GetTechniqueByIndex(0)->GetPassByIndex(0));
  ASSERT_TRUE(vb && layout);
  BindTriangles(rtv, 6, 1, layout, vb);
  ASSERT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0, ctx_), S_OK);
  ctx_->Draw(6, 0);
  auto px = Pixels(target);
  const int expected[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
  for (int f = 0; f < 6; ++f)
    ExpectPixel(px, 6, UINT(f), 0, {expected[f][0], expected[f][1], expected[f][2], 255}, "face " + std::to_string(f));
  ctx_->OMSetRenderTargets(0, nullptr, nullptr);
  layout->Release();
  vb->Release();
  rtv->Release();
  target->Release();
  effect->Release();
  srv->Release();
  cube->Release();
}

}  // namespace

namespace {

// texelFetch copies texel (x, y) to pixel (x, y) with no filtering, so a flipped upload would show
// directly. The two techniques differ only in the blend state, where a write mask of 1 lets just
// red through.
const char* const kFetchEffect = R"(
Texture2D Source;
VertexShader VS(float3 Position : POSITION) { void main() { gl_Position = vec4(Position, 1.0); } }
PixelShader PS {
  layout(location = 0) out vec4 Target0;
  void main() { Target0 = texelFetch(Source, ivec2(gl_FragCoord.xy), 0); }
}
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
BlendState OnlyRed { RenderTargetWriteMask = 1; }
technique11 T { pass P { VertexShader = VS; PixelShader = PS; DepthStencilState = NoDepth; } }
technique11 Masked { pass P { VertexShader = VS; PixelShader = PS; DepthStencilState = NoDepth; BlendState = OnlyRed; } }
)";

// Uploads a hand-built compressed DDS, draws it texel for texel to check the row order, then
// reuses the same scene to check how a write mask and a clear interact.
TEST_F(D3D11Test, CompressedDdsUploadsBlocksTopRowFirst) {
  // One BC1 block: colour 0 red, colour 1 blue; rows 0-1 use colour 0, rows 2-3 colour 1.
  Bytes dds;
  dds.Text("DDS ");
  // The header is 31 words, 124 bytes, counted from this field; the zero-filled loops keep the
  // later fields at their fixed positions.
  dds.U32(124);
  dds.U32(0x1007);
  dds.U32(4);
  dds.U32(4);
  // The last of these three words is the mip count. Zero there is taken as a single level, which
  // the MipLevels check below confirms.
  for (int i = 0; i < 3; ++i) dds.U32(0);
  for (int i = 0; i < 11; ++i) dds.U32(0);
  dds.U32(32);
  dds.U32(0x4);
  dds.Text("DXT1");
  for (int i = 0; i < 5; ++i) dds.U32(0);
  dds.U32(0x1000);
  for (int i = 0; i < 4; ++i) dds.U32(0);
  // A block covers 4x4 texels in 8 bytes, so this is the whole image.
  for (uint8_t b : {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55}) dds.U8(b);
  ID3D11Resource* tex = nullptr;
  ASSERT_EQ(D3DX11CreateTextureFromMemory(device_, dds.b.data(), dds.b.size(), nullptr, nullptr, &tex, nullptr), S_OK);
  ID3D11Texture2D* t2 = nullptr;
  ASSERT_EQ(tex->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&t2)), S_OK);
  D3D11_TEXTURE2D_DESC d;
  t2->GetDesc(&d);
  EXPECT_EQ(d.Format, DXGI_FORMAT_BC1_UNORM);
  EXPECT_EQ(d.MipLevels, 1u);
  t2->Release();
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(tex, nullptr, &srv), S_OK);
  ID3DX11Effect* effect = MakeEffect(kFetchEffect);
  ASSERT_NE(effect, nullptr);
  // Set once for both techniques, since they share the effect's variables.
  ASSERT_EQ(effect->GetVariableByName("Source")->AsShaderResource()->SetResource(srv), S_OK);

  ID3D11Texture2D* target = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  ID3D11Buffer* vb = Positions(kFullQuad);
  ID3D11InputLayout* layout = PositionLayout(effect->GetTechniqueByIndex(0)->GetPassByIndex(0));
  ASSERT_TRUE(vb && layout);
  BindTriangles(rtv, 4, 4, layout, vb);
  ASSERT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0, ctx_), S_OK);
  ctx_->Draw(6, 0);
  auto px = Pixels(target);
  ExpectPixel(px, 4, 2, 0, {255, 0, 0, 255}, "row 0");
  ExpectPixel(px, 4, 1, 1, {255, 0, 0, 255}, "row 1");
  ExpectPixel(px, 4, 3, 3, {0, 0, 255, 255}, "row 3");

  // A write mask survives a clear: only red is written afterwards.
  ASSERT_EQ(effect->GetTechniqueByName("Masked")->GetPassByIndex(0)->Apply(0, ctx_), S_OK);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  // Cleared while the red-only mask is in force. The clear must ignore it, so 0.5 becomes 128 in
  // all four channels.
  ctx_->ClearRenderTargetView(rtv, grey);
  ExpectPixel(Pixels(target), 4, 0, 3, {128, 128, 128, 128}, "clear writes every channel");
  ctx_->Draw(6, 0);
  // Pixel (0, 3) lies in a blue row. The draw writes its red value of 0, while green, blue and
  // alpha keep the cleared 128.
  ExpectPixel(Pixels(target), 4, 0, 3, {0, 128, 128, 128}, "masked draw");

  // Unbinds the target so that the context no longer refers to it when the view and texture are
  // released.
  ctx_->OMSetRenderTargets(0, nullptr, nullptr);
  layout->Release();
  vb->Release();
  rtv->Release();
  target->Release();
  effect->Release();
  srv->Release();
  tex->Release();
}

}  // namespace
