/*
 * Gives the D3D11 tests a device on top of a shared EGL context, along with helpers that build
 * effects, targets and vertex buffers and compare pixels. The context is made once and stays for
 * later suites, while SetUp and TearDown create and release a device and its context around each
 * test. Helpers that return an object hand its reference to the caller and report failures without
 * ending the test, so callers check for null. A byte writer and a DDS builder at the end make
 * image files in memory.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/D3DX11.h"
#include "platform/d3d11/D3DX11Effect.h"
#include "platform/d3d11/Impl.h"
#include "platform/gl/Context.h"

// One EGL context and one device for the whole binary; each test gets fresh objects.
class D3D11Test : public testing::Test {
 protected:
  // Runs once per suite, and the null check lets later suites reuse the context. The context must
  // be registered as provider before the first device is created.
  static void SetUpTestSuite() {
    if (!context_) {
      std::string error;
      context_ = gl::EglContext::Create(error);
      ASSERT_NE(context_, nullptr) << error;
      gl::SetContextProvider(context_);
    }
  }
  // The levels are listed from highest to lowest, and the device must settle on the first, 11_0,
  // whose value is 0xb000.
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL level = 0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                                &device_, &level, &ctx_),
              S_OK);
    EXPECT_EQ(level, 0xb000u);
  }
  void TearDown() override {
    // The null checks matter because TearDown also runs after SetUp has failed, when either
    // pointer may still be unset.
    if (ctx_) ctx_->Release();
    if (device_) device_->Release();
  }

  // Compiles and creates an effect; fails the test on any error.
  ID3DX11Effect* MakeEffect(const std::string& source, std::vector<D3D10_SHADER_MACRO> macros = {}) {
    // The compiler finds the end of the list by a null entry. Adding it to this by-value copy
    // means that callers pass just their own macros.
    macros.push_back({nullptr, nullptr});
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromMemory(source.data(), source.size(), nullptr, macros.data(), nullptr, nullptr,
                                         "fx_5_0", 0, 0, nullptr, &code, &errors, nullptr);
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
    // Without bytecode there is nothing to build from. The failure has been recorded above, and
    // the null return lets the caller stop.
    if (!code) return nullptr;
    ID3DX11Effect* effect = nullptr;
    EXPECT_EQ(D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device_, &effect), S_OK);
    code->Release();
    return effect;
  }

  ID3D11Texture2D* Target(UINT w, UINT h, DXGI_FORMAT format, UINT bind) {
    // Zero initialisation leaves usage at default and the CPU access and misc flags empty; one
    // level and one slice make it a plain 2D texture.
    D3D11_TEXTURE2D_DESC d{};
    d.Width = w;
    d.Height = h;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = {1, 0};
    d.BindFlags = bind;
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, &t), S_OK);
    return t;
  }

  // A vertex buffer of float3 positions.
  ID3D11Buffer* Positions(const std::vector<float>& xyz) {
    D3D11_BUFFER_DESC bd{UINT(xyz.size() * sizeof(float)), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA data{xyz.data(), 0, 0};
    ID3D11Buffer* vb = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&bd, &data, &vb), S_OK);
    return vb;
  }
  // The layout of one float3 POSITION stream for the pass.
  ID3D11InputLayout* PositionLayout(ID3DX11EffectPass* pass) {
    // The signature pointers come from the pass, so the pass's effect must be alive during this
    // call. The layout suits any pass whose vertex shader takes the same single input.
    D3DX11_PASS_DESC pd;
    pass->GetDesc(&pd);
    const D3D11_INPUT_ELEMENT_DESC e[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device_->CreateInputLayout(e, 1, pd.pIAInputSignature, pd.IAInputSignatureSize, &layout), S_OK);
    return layout;
  }
  // Draws into the whole of one w x h target from a triangle list of float3 positions.
  void BindTriangles(ID3D11RenderTargetView* rtv, float w, float h, ID3D11InputLayout* layout, ID3D11Buffer* vb) {
    ctx_->OMSetRenderTargets(1, &rtv, nullptr);
    const D3D11_VIEWPORT vp = {0, 0, w, h, 0, 1};
    ctx_->RSSetViewports(1, &vp);
    // Three floats of 4 bytes. Clearing, applying a pass and drawing are left to the caller.
    const UINT stride = 12, offset = 0;
    ctx_->IASetInputLayout(layout);
    ctx_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    ctx_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  }
  // Two triangles covering the whole target.
  static inline const std::vector<float> kFullQuad = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, 1, 0, 1, -1, 0, -1, -1, 0};

  static std::vector<uint8_t> Pixels(ID3D11Resource* texture) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(gl::Device::Get()->Read(d3d::BackingOf(texture)->GlTexture(), 0, 0, out));
    return out;
  }
  static void ExpectPixel(const std::vector<uint8_t>& px, UINT width, UINT x, UINT y, std::vector<int> rgba,
                          const std::string& what, int tolerance = 3) {
    // Four bytes per pixel in tightly packed rows: in a target 8 wide, pixel (2, 2) starts at byte
    // (2 * 8 + 2) * 4 = 72. The width must be that of the texture that was read, or the wrong
    // pixel is compared.
    const uint8_t* p = &px[(size_t(y) * width + x) * 4];
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(p[c], rgba[c], tolerance) << what << " at " << x << "," << y << " channel " << c;
  }

  static inline gl::EglContext* context_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* ctx_ = nullptr;
};

// Little-endian byte writer for the fixtures.
struct Bytes {
  std::vector<uint8_t> b;
  void U8(uint32_t v) { b.push_back(uint8_t(v)); }
  void U32(uint32_t v) {
    // The lowest byte goes first: 0x00FF0000 becomes 00, 00, FF, 00.
    for (int i = 0; i < 4; ++i) U8(v >> (8 * i));
  }
  // Leaves out the terminating zero, so "DDS " adds exactly four bytes.
  void Text(const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }
};

// An A8R8G8B8 DDS (BGRA bytes) with `mips` levels and `faces` faces (6 makes a cube).
inline std::vector<uint8_t> Dds(uint32_t w, uint32_t h, uint32_t mips, uint32_t faces,
                                const std::vector<uint32_t>& argb) {
  // The header after the four magic bytes must come to exactly 124 bytes, so no word here can be
  // dropped or added. The texels follow directly.
  Bytes o;
  o.Text("DDS ");
  o.U32(124);
  o.U32(0x1007 | (mips > 1 ? 0x20000 : 0));
  o.U32(h);
  o.U32(w);
  o.U32(0);
  o.U32(0);
  o.U32(mips);
  for (int i = 0; i < 11; ++i) o.U32(0);
  o.U32(32);
  o.U32(0x41);
  o.U32(0);
  o.U32(32);
  o.U32(0x00FF0000);
  o.U32(0x0000FF00);
  o.U32(0x000000FF);
  o.U32(0xFF000000);
  o.U32(0x1000);
  o.U32(faces == 6 ? 0xFE00 : 0);
  o.U32(0);
  o.U32(0);
  o.U32(0);
  // The number of texels is not checked: argb has to cover all faces and levels. 0xAARRGGBB comes
  // out as the bytes B, G, R, A.
  for (uint32_t p : argb) o.U32(p);
  return o.b;
}
