/*
 * Drives the Direct3D 9 device through clears, fixed-function draws, resource locks, device reset
 * and loss, presentation and texture loading, and checks return codes as well as pixels. Drawing
 * tests fill vertex buffers, clear, draw between BeginScene and EndScene and then read the back
 * buffer, which is 32 x 32 unless a test resets it. Pixels of A8R8G8B8 surfaces come back as B, G,
 * R, A bytes, the reverse of how the colour constants are written. Objects in the default pool
 * must be released before a reset, which is why release order matters in several tests.
 */
#include "tests/platform/d3d9/Fixture.h"

namespace {

// Clears everything to opaque black, then a 16 x 8 corner to another colour. The probes sit on
// both sides of the edge: column 15 and row 7 are the last inside, column 16 and row 8 the first
// outside.
TEST_F(D3D9Test, ClearTouchesOnlyTheViewportAndKeepsTheArgbValue) {
  D3DVIEWPORT9 all{0, 0, 32, 32, 0, 1};
  ASSERT_EQ(device_->SetViewport(&all), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  D3DVIEWPORT9 corner{0, 0, 16, 8, 0, 1};
  ASSERT_EQ(device_->SetViewport(&corner), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF4010u, 1.0f, 0), S_OK);
  const std::vector<uint8_t> px = BackBufferPixels();
  // 0x80FF4010 splits into A 80, R FF, G 40, B 10 and is read back in the order B, G, R, A. The
  // alpha of 0x80 must be stored unchanged.
  ExpectPixel(px, 32, 2, 2, {0x10, 0x40, 0xFF, 0x80}, "inside");
  ExpectPixel(px, 32, 15, 7, {0x10, 0x40, 0xFF, 0x80}, "last inside");
  ExpectPixel(px, 32, 16, 2, {0, 0, 0, 0xFF}, "right of it");
  ExpectPixel(px, 32, 2, 8, {0, 0, 0, 0xFF}, "below it");
}

TEST_F(D3D9Test, DepthClearNeedsADepthSurfaceAndViewportMustFitTheTarget) {
  // No depth surface is bound yet, so asking for a depth clear is an error. The same flag is
  // accepted once one is set below.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            S_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), S_OK);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), S_OK);
  // One column wider than the 32 pixel target, the smallest width that has to be refused.
  D3DVIEWPORT9 tooWide{0, 0, 33, 32, 0, 1};
  EXPECT_EQ(device_->SetViewport(&tooWide), D3DERR_INVALIDCALL);
  // The device lets go of the surface first, so that the release below drops the test's own
  // reference last.
  device_->SetDepthStencilSurface(nullptr);
  depth->Release();
}

// Draws two strips with different vertex formats in one scene. The second has no colour, for which
// the fixed-function pipeline must use white and not the green left from the first draw.
TEST_F(D3D9Test, FixedFunctionDrawUsesBgraVertexColoursAndWhiteWithoutThem) {
  // Two clockwise triangles: the left half green through D3DCOLOR, the right half without colour.
  const ColorVertex left[] = {{-1, -1, 0.5f, 0xFF00FF00u}, {-1, 1, 0.5f, 0xFF00FF00u}, {0, -1, 0.5f, 0xFF00FF00u},
                              {0, 1, 0.5f, 0xFF00FF00u}};
  const float right[] = {0, -1, 0.5f, 0, 1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f};
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  // With lighting on, the colours would come from lights and materials instead of straight from
  // the vertices.
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, 0), S_OK);
  IDirect3DVertexBuffer9* a = MakeVertices(left, sizeof(left), D3DFVF_XYZ | D3DFVF_DIFFUSE);
  IDirect3DVertexBuffer9* b = MakeVertices(right, sizeof(right), D3DFVF_XYZ);
  ASSERT_EQ(device_->BeginScene(), S_OK);
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device_->SetStreamSource(0, a, 0, sizeof(ColorVertex)), S_OK);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
  // Format and stream change together: without colour a vertex is 12 bytes, and the old stride of
  // ColorVertex would step through this buffer wrongly.
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ), S_OK);
  ASSERT_EQ(device_->SetStreamSource(0, b, 0, 12), S_OK);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
  ASSERT_EQ(device_->EndScene(), S_OK);
  const std::vector<uint8_t> px = BackBufferPixels();
  ExpectPixel(px, 32, 8, 16, {0, 0xFF, 0, 0xFF}, "coloured half");
  ExpectPixel(px, 32, 24, 16, {0xFF, 0xFF, 0xFF, 0xFF}, "uncoloured half");
  a->Release();
  b->Release();
}

// Draws a red quad that covers the left half, with a world matrix that moves it by 1 in x. Clip
// space is 2 wide, so that is 16 of the 32 columns, and the quad must end up in the right half
// alone.
TEST_F(D3D9Test, WorldTransformMovesFixedFunctionDraws) {
  const ColorVertex quad[] = {{-1, -1, 0.5f, 0xFFFF0000u}, {-1, 1, 0.5f, 0xFFFF0000u}, {0, -1, 0.5f, 0xFFFF0000u},
                              {0, 1, 0.5f, 0xFFFF0000u}};
  IDirect3DVertexBuffer9* vb = MakeVertices(quad, sizeof(quad));
  // Row vectors: the translation sits in the last row.
  const D3DMATRIX shift{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
  ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &shift), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  ASSERT_EQ(device_->BeginScene(), S_OK);
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device_->SetStreamSource(0, vb, 0, sizeof(ColorVertex)), S_OK);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
  ASSERT_EQ(device_->EndScene(), S_OK);
  const std::vector<uint8_t> px = BackBufferPixels();
  ExpectPixel(px, 32, 24, 16, {0, 0, 0xFF, 0xFF}, "moved right");
  ExpectPixel(px, 32, 8, 16, {0, 0, 0, 0xFF}, "left empty");
  vb->Release();
}

// Draws the same quad in both fill modes and looks at one pixel inside it. The solid run shows
// that the probe really is covered, so the black result in wireframe means something.
TEST_F(D3D9Test, WireframeFillLeavesTheInsideOfTrianglesEmpty) {
  const ColorVertex quad[] = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFFu}, {-0.5f, 0.5f, 0.5f, 0xFFFFFFFFu},
                              {0.5f, -0.5f, 0.5f, 0xFFFFFFFFu}, {0.5f, 0.5f, 0.5f, 0xFFFFFFFFu}};
  IDirect3DVertexBuffer9* vb = MakeVertices(quad, sizeof(quad));
  device_->SetRenderState(D3DRS_ZENABLE, 0);
  // A value outside the fill modes is refused when it is set, not later at the draw.
  EXPECT_EQ(device_->SetRenderState(D3DRS_FILLMODE, 9), D3DERR_INVALIDCALL);
  for (DWORD fill : {DWORD(D3DFILL_WIREFRAME), DWORD(D3DFILL_SOLID)}) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_FILLMODE, fill), S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device_->SetStreamSource(0, vb, 0, sizeof(ColorVertex));
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    device_->EndScene();
    const std::vector<uint8_t> px = BackBufferPixels();
    const int inside = fill == D3DFILL_SOLID ? 0xFF : 0;
    // The quad spans pixels 8 to 24 both ways, and its two triangles share the diagonal from the
    // top left to the bottom right. Pixel (12, 18) is at least four pixels from all of these
    // edges, so no line touches it.
    ExpectPixel(px, 32, 12, 18, {inside, inside, inside, 0xFF}, fill == D3DFILL_SOLID ? "solid" : "wireframe");
  }
  vb->Release();
}

// Supplies what a draw needs one step at a time and expects a failure until it is complete: first
// the scene is missing, then the stream, then the index buffer. The plain draw needs no indices,
// so it succeeds at the point where the indexed one still fails.
TEST_F(D3D9Test, DrawsOutsideASceneOrWithoutAStreamFail) {
  const float tri[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  IDirect3DVertexBuffer9* vb = MakeVertices(tri, sizeof(tri));
  device_->SetFVF(D3DFVF_XYZ);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->BeginScene(), S_OK);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  device_->SetStreamSource(0, vb, 0, 12);
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
  // Scenes do not nest; the refused call leaves the open scene intact, so the EndScene below still
  // succeeds.
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->EndScene(), S_OK);
  vb->Release();
}

// Follows one index buffer of 36 bytes through creation, description and locking, including the
// calls that must be refused.
TEST_F(D3D9Test, IndexBuffersCheckTheirFormatAndDescribeTheirSize) {
  IDirect3DIndexBuffer9* ib = nullptr;
  // A colour format is no index format; just the 16 and 32 bit index formats are valid here.
  EXPECT_EQ(device_->CreateIndexBuffer(36, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->CreateIndexBuffer(36, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
  D3DINDEXBUFFER_DESC desc{};
  ASSERT_EQ(ib->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Size, 36u);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
  void* p = nullptr;
  // 40 bytes would run past the 36 in the buffer. Offset 0 with size 0 in the next call means the
  // whole buffer.
  EXPECT_EQ(ib->Lock(0, 40, &p, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), S_OK);
  // A second lock while the first is open is refused, and so is an unlock with no lock open, so
  // locks and unlocks must come in pairs.
  EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(ib->Unlock(), S_OK);
  EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);
  ib->Release();
}

// Draws a full-target quad from two indexed triangles, with the vertex format given by a
// declaration instead of an FVF code.
TEST_F(D3D9Test, IndexedDrawReadsThirtyTwoBitIndices) {
  const ColorVertex v[] = {{-1, -1, 0.5f, 0xFF0000FFu}, {-1, 1, 0.5f, 0xFF0000FFu}, {1, -1, 0.5f, 0xFF0000FFu},
                           {1, 1, 0.5f, 0xFF0000FFu}};
  // The second triangle starts at 2, 1 so that both run clockwise on screen; the other order would
  // be culled by default.
  const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vb = MakeVertices(v, sizeof(v));
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
  void* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), S_OK);
  std::memcpy(p, indices, sizeof(indices));
  ASSERT_EQ(ib->Unlock(), S_OK);
  // The colour starts at byte 12, right after the three position floats, which must match the
  // layout of ColorVertex. The end marker closes the list, as no count is passed.
  D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                  {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                  D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  device_->SetRenderState(D3DRS_ZENABLE, 0);
  ASSERT_EQ(device_->BeginScene(), S_OK);
  device_->SetVertexDeclaration(decl);
  device_->SetStreamSource(0, vb, 0, sizeof(ColorVertex));
  device_->SetIndices(ib);
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  // Two triangles from index 3 need indices 3 to 8, but the buffer holds six, so the draw is
  // refused before it can read past the end.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  device_->EndScene();
  const std::vector<uint8_t> px = BackBufferPixels();
  ExpectPixel(px, 32, 4, 4, {0xFF, 0, 0, 0xFF}, "top left");
  ExpectPixel(px, 32, 28, 28, {0xFF, 0, 0, 0xFF}, "bottom right");
  decl->Release();
  ib->Release();
  vb->Release();
}

// Tries a reset three times: with a depth surface alive, with a reference to the back buffer held,
// and with both released. The first two must fail, and the third must give the new size.
TEST_F(D3D9Test, ResetFailsWhileDefaultPoolObjectsLiveAndGrowsTheBackBuffer) {
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            S_OK);
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), S_OK);
  // The managed texture is alive too but is not counted, which is why it may stay through the
  // reset.
  EXPECT_EQ(d3d9::LiveDefaultPoolObjects(device_), 1u);
  D3DPRESENT_PARAMETERS p = Parameters(48, 40);
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL);
  depth->Release();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL) << "the back buffer is still held";
  back->Release();
  ASSERT_EQ(device_->Reset(&p), S_OK);
  // The old back buffer went away with the reset, so the pointer has to be fetched again before
  // the new size can be read.
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(back->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Width, 48u);
  EXPECT_EQ(desc.Height, 40u);
  back->Release();
  // Managed textures live through the reset.
  D3DLOCKED_RECT r{};
  EXPECT_EQ(managed->LockRect(0, &r, nullptr, 0), S_OK);
  // Four texels of 4 bytes make a row of 16 bytes.
  EXPECT_EQ(r.Pitch, 16);
  EXPECT_EQ(managed->UnlockRect(0), S_OK);
  managed->Release();
}

// Takes the device through loss and recovery. While the flag passed to LoseDevice is false, the
// device reports itself lost and refuses a reset; once it is true, the report changes to "not
// reset" and Reset brings the device back to normal.
TEST_F(D3D9Test, LostDeviceReportsAtPresentAndResetsOnlyWhenAllowed) {
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  d3d9::LoseDevice(device_, false);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS p = Parameters(32, 32);
  EXPECT_EQ(device_->Reset(&p), D3DERR_DEVICELOST);
  d3d9::LoseDevice(device_, true);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(device_->Reset(&p), S_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), S_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
}

// Paints the 64 x 64 back buffer blue and its upper left quarter red, then presents just that
// quarter. If the source rectangle were ignored, blue would show up in the window.
TEST_F(D3D9Test, PresentCopiesTheSourceRectangleIntoTheWindow) {
  D3DPRESENT_PARAMETERS p = Parameters(64, 64);
  ASSERT_EQ(device_->Reset(&p), S_OK);
  D3DVIEWPORT9 left{0, 0, 32, 32, 0, 1};
  // This clear must come before the viewport is narrowed, because clears are limited to the
  // viewport.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), S_OK);
  ASSERT_EQ(device_->SetViewport(&left), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
  const RECT source{0, 0, 32, 32};
  ASSERT_EQ(device_->Present(&source, nullptr, window_, nullptr), S_OK);
  int w = 0, h = 0;
  ASSERT_TRUE(context_->BindWindow(window_, w, h));
  uint8_t px[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Counts rows from the bottom as OpenGL does, so this is the lower right corner of the window,
  // the spot farthest from the red quarter and blue if the image were not stretched. The bytes
  // come as R, G, B, A here, so index 0 is red and index 2 blue.
  glReadPixels(w - 2, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // Undoes the window binding, so the calls that follow run on the usual context again.
  context_->MakeCurrent();
  // Only the red corner was presented, stretched over the whole window.
  EXPECT_NEAR(px[0], 255, 3);
  EXPECT_NEAR(px[2], 0, 3);
  // A window that cannot be drawn to shows nothing, which is no failure.
  int notAWindow = 0;
  EXPECT_EQ(device_->Present(&source, nullptr, &notAWindow, nullptr), S_PRESENT_OCCLUDED);
}

// Clears one cube face through its own surface and reads that face from the texture used for
// sampling, which must already contain the new colour.
TEST_F(D3D9Test, CubeTargetFacesAreSeparateSurfacesCopiedInForSampling) {
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTexture(device_, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube), S_OK);
  IDirect3DSurface9* face1 = nullptr;
  IDirect3DSurface9* face2 = nullptr;
  ASSERT_EQ(cube->GetCubeMapSurface(1, 0, &face1), S_OK);
  ASSERT_EQ(cube->GetCubeMapSurface(2, 0, &face2), S_OK);
  EXPECT_NE(static_cast<d3d9::SurfaceImpl*>(face1)->Target(), static_cast<d3d9::SurfaceImpl*>(face2)->Target());
  ASSERT_EQ(device_->SetRenderTarget(0, face2), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
  std::vector<uint8_t> px;
  ASSERT_TRUE(gl::Device::Get()->Read(d3d9::BackingOf(cube)->ForSampling(), 2, 0, px));
  ExpectPixel(px, 4, 1, 1, {0, 0xFF, 0, 0xFF}, "face 2");
  IDirect3DSurface9* back = nullptr;
  device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  // The device still holds face 2 as its render target. Putting the back buffer in its place drops
  // that reference, without which the count of live default pool objects at the end would not
  // reach zero.
  device_->SetRenderTarget(0, back);
  back->Release();
  face1->Release();
  face2->Release();
  cube->Release();
  EXPECT_EQ(d3d9::LiveDefaultPoolObjects(device_), 0u);
}

// Turns the direction into a colour: a component above 0.5 switches its channel fully on, so a
// face pointing along a positive axis shows one pure colour and one along a negative axis stays
// black.
void FillByDirection(D3DXVECTOR4* out, const D3DXVECTOR3* d, const D3DXVECTOR3*, LPVOID) {
  *out = {d->x > 0.5f ? 1.0f : 0.0f, d->y > 0.5f ? 1.0f : 0.0f, d->z > 0.5f ? 1.0f : 0.0f, 1.0f};
}

TEST_F(D3D9Test, FillCubeTextureHandsEachFaceItsDirection) {
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTexture(device_, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), S_OK);
  ASSERT_EQ(D3DXFillCubeTexture(cube, FillByDirection, nullptr), S_OK);
  gl::Texture* t = d3d9::BackingOf(cube)->ForSampling();
  // Faces 0, 2 and 4 point along +X, +Y and +Z and come out red, green and blue; face 1 points
  // along -X, where no component exceeds 0.5.
  const struct {
    UINT face;
    std::vector<int> bgra;
  } cases[] = {{0, {0, 0, 0xFF, 0xFF}}, {1, {0, 0, 0, 0xFF}}, {2, {0, 0xFF, 0, 0xFF}}, {4, {0xFF, 0, 0, 0xFF}}};
  for (const auto& c : cases) {
    std::vector<uint8_t> px;
    ASSERT_TRUE(gl::Device::Get()->Read(t, c.face, 0, px));
    // An inner texel: its two minor components are a quarter of the major one. At the border they
    // reach three quarters and could switch on a second channel.
    ExpectPixel(px, 4, 1, 2, c.bgra, "face " + std::to_string(c.face));
  }
  cube->Release();
}

// Builds a small file by hand and leaves size, mip count and format to the loader, so the
// texture's description has to come from the header. Data that is no image must be refused.
TEST_F(D3D9Test, TextureFromFileInMemoryTakesSizeAndMipsFromTheFile) {
  // A 2 x 1 uncompressed DDS, A8R8G8B8, one level.
  std::vector<uint8_t> dds;
  // Writes the lowest byte first, the byte order of the file format.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) dds.push_back(uint8_t(v >> (8 * i)));
  };
  dds.insert(dds.end(), {'D', 'D', 'S', ' '});
  u32(124);
  u32(0x1007);
  u32(1);  // height
  u32(2);  // width
  u32(0);
  u32(0);
  u32(1);
  for (int i = 0; i < 11; ++i) u32(0);
  u32(32);
  u32(0x41);
  u32(0);
  u32(32);
  u32(0x00FF0000);
  u32(0x0000FF00);
  u32(0x000000FF);
  u32(0xFF000000);
  u32(0x1000);
  for (int i = 0; i < 4; ++i) u32(0);
  u32(0xFF112233);
  u32(0x80445566);
  IDirect3DTexture9* t = nullptr;
  // D3DX_DEFAULT for width, height and mip levels and the unknown format tell the loader to decide
  // these from the file.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, dds.data(), UINT(dds.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, nullptr, nullptr, &t),
            S_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(t->GetLevelDesc(0, &desc), S_OK);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Height, 1u);
  // The image reader hands uncompressed files over as R, G, B, A bytes.
  EXPECT_EQ(desc.Format, D3DFMT_A8B8G8R8);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  std::vector<uint8_t> px;
  ASSERT_TRUE(gl::Device::Get()->Read(d3d9::BackingOf(t)->ForSampling(), 0, 0, px));
  // 0x80445566 is A 80, R 44, G 55, B 66. With this texture format the bytes come back as R, G, B,
  // A, unlike in the tests that read A8R8G8B8 surfaces.
  ExpectPixel(px, 2, 1, 0, {0x44, 0x55, 0x66, 0x80}, "second texel");
  t->Release();
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemoryEx(device_, junk, sizeof(junk), D3DX_DEFAULT, D3DX_DEFAULT,
                                                         D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t)));
  // The pointer still had its old value after the release above, so a null here shows that the
  // failed call cleared it.
  EXPECT_EQ(t, nullptr);
}

}  // namespace
