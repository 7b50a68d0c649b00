/*
 * Gives each Direct3D 9 test a 32 by 32 device and the helpers to fill vertex buffers and check
 * pixels. SetUpTestSuite makes the shared GL context, SetUp builds window, Direct3D object and
 * device on top of it, and TearDown undoes those three in reverse. Pixel checks read the back
 * buffer into a byte vector with BackBufferPixels and pass it to ExpectPixel.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/Impl.h"
#include "platform/gl/Context.h"

// One EGL context for the binary; each test gets a fresh device over a pbuffer window.
class D3D9Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // gtest calls this for each suite, so the null check keeps the first context for later ones.
    if (!context_) {
      std::string error;
      context_ = gl::EglContext::Create(error);
      ASSERT_NE(context_, nullptr) << error;
      gl::SetContextProvider(context_);
    }
  }
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    window_ = context_->CreatePbufferWindow(32, 32);
    ASSERT_NE(window_, nullptr);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS p = Parameters(32, 32);
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, 0x50, &p, &device_), S_OK);
  }
  void TearDown() override {
    // The null checks let this run after a SetUp that stopped halfway.
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    if (window_) context_->DestroyPbufferWindow(window_);
  }

  D3DPRESENT_PARAMETERS Parameters(UINT w, UINT h) const {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window_;
    p.Windowed = TRUE;
    return p;
  }

  // The bytes of a surface as stored: B, G, R, A for A8R8G8B8.
  static std::vector<uint8_t> Pixels(IDirect3DSurface9* surface) {
    std::vector<uint8_t> out;
    // The downcast relies on the surface coming from this Direct3D implementation.
    EXPECT_TRUE(gl::Device::Get()->Read(static_cast<d3d9::SurfaceImpl*>(surface)->Target(), 0, 0, out));
    return out;
  }
  std::vector<uint8_t> BackBufferPixels() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    std::vector<uint8_t> px = Pixels(back);
    // GetBackBuffer hands out a reference, which must be given back.
    back->Release();
    return px;
  }
  static void ExpectPixel(const std::vector<uint8_t>& px, UINT width, UINT x, UINT y, std::vector<int> bgra,
                          const std::string& what, int tolerance = 3) {
    // Keeps the read inside the vector. Pixel (24, 16) at width 32 starts at byte (16 * 32 + 24) *
    // 4 = 2144.
    ASSERT_GE(px.size(), (size_t(y) * width + x + 1) * 4);
    const uint8_t* p = &px[(size_t(y) * width + x) * 4];
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(p[c], bgra[c], tolerance) << what << " at " << x << "," << y << " channel " << c;
  }

  IDirect3DVertexBuffer9* MakeVertices(const void* data, UINT bytes, DWORD fvf = 0) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
    void* p = nullptr;
    // Offset and size 0 lock the whole buffer. The caller owns the returned buffer.
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), S_OK);
    std::memcpy(p, data, bytes);
    EXPECT_EQ(vb->Unlock(), S_OK);
    return vb;
  }

  static inline gl::EglContext* context_ = nullptr;
  void* window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

// A vertex of position and D3DCOLOR.
struct ColorVertex {
  float x, y, z;
  uint32_t color;
};
