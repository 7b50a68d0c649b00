/*
 * Compiles small effect sources through the D3DX effect interfaces and checks parameters, pass
 * handling, error reporting and the pixels that come out. Make turns source text and macros into
 * an effect in two stages, compiler object then compiled code, and the caller releases the result.
 * DrawLeftHalf runs one Begin/BeginPass/EndPass/End cycle on the fixture's device and draws once
 * per world matrix. The pixel tests clear the target first, then draw, then read the back buffer
 * and compare a point in each half.
 */
#include "tests/platform/d3d9/Fixture.h"

namespace {

// The declarations, states and technique use effect syntax, while the shader bodies are GLSL.
// Culling and depth are off so that neither the quad's winding nor its depth can drop it. The
// parameter order here is the order the enumeration test expects.
const char* const kEffect = R"(
float4x4 World : World;
float4 Tint = float4(0.25, 0.5, 0.75, 1);
texture Plain;
Texture2D Typed;

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = World * vec4(Position, 1.0); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() {
#ifdef _RED
    Target = vec4(1.0, 0.0, 0.0, 1.0);
#else
    Target = Tint;
#endif
  }
}
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState NoCull { CullMode = None; }
technique Main { pass P0 { VertexShader = VS; PixelShader = PS; DepthStencilState = NoDepth; RasterizerState = NoCull; } }
)";

class EffectTest : public D3D9Test {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
  // void. Callers check the result for null themselves.
  ID3DXEffect* Make(const std::string& source, std::vector<D3DXMACRO> macros = {}) {
    // D3DX finds the end of a macro list by its null entry. The vector is taken by value, so the
    // caller's list is not changed.
    macros.push_back({nullptr, nullptr});
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffectCompiler(source.data(), UINT(source.size()), macros.data(), nullptr, 0, &compiler,
                                          &errors);
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
    if (!compiler) return nullptr;
    ID3DXBuffer* code = nullptr;
    EXPECT_EQ(compiler->CompileEffect(0, &code, nullptr), S_OK);
    // The compiled code is a buffer with its own reference, so the compiler can go before the code
    // is used.
    compiler->Release();
    ID3DXEffect* effect = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device_, code->GetBufferPointer(), code->GetBufferSize(), nullptr, nullptr,
                               D3DXFX_DONOTSAVESTATE, nullptr, &effect, nullptr),
              S_OK);
    code->Release();
    return effect;
  }
  // A quad over the left (x < 0) half of the target.
  void DrawLeftHalf(ID3DXEffect* effect, const std::vector<D3DMATRIX>& worlds, const std::vector<D3DXVECTOR4>& tints) {
    // Four corners in strip order, three floats each, which gives the stride of 12 set below. x
    // runs from -1 to 0, so on a 32 pixel wide target the quad fills columns 0 to 15.
    const float quad[] = {-1, -1, 0.5f, -1, 1, 0.5f, 0, -1, 0.5f, 0, 1, 0.5f};
    IDirect3DVertexBuffer9* vb = MakeVertices(quad, sizeof(quad));
    D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    // A fatal assertion returns from this helper only; the calling test carries on after it.
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    // The number of worlds sets the number of draws. tints may be shorter: a draw without its own
    // tint keeps the value the effect already holds, which is the source's default if none was
    // ever set.
    for (size_t i = 0; i < worlds.size(); ++i) {
      device_->SetVertexDeclaration(decl);
      device_->SetStreamSource(0, vb, 0, 12);
      EXPECT_EQ(effect->SetMatrix("World", &worlds[i]), S_OK);
      if (i < tints.size()) {
        EXPECT_EQ(effect->SetFloatArray("Tint", &tints[i].x, 4), S_OK);
      }
      // Parameters set after BeginPass reach the device only through CommitChanges. Without it the
      // draw would use the values from when the pass began.
      EXPECT_EQ(effect->CommitChanges(), S_OK);
      EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    }
    EXPECT_EQ(effect->EndPass(), S_OK);
    EXPECT_EQ(effect->End(), S_OK);
    device_->EndScene();
    decl->Release();
    vb->Release();
  }
};

const D3DMATRIX kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// The translation sits in the fourth row, as Direct3D lays matrices out. It adds 1 to x, so the
// quad from -1 to 0 lands on 0 to 1, the right half.
const D3DMATRIX kShiftRight{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};

TEST_F(EffectTest, ParametersAreEnumeratedInOrderWithTheirTypes) {
  ID3DXEffect* effect = Make(kEffect);
  ASSERT_NE(effect, nullptr);
  const struct {
    const char* name;
    const char* semantic;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns;
  } expected[] = {{"World", "World", D3DXPT_FLOAT, 4, 4},
                  {"Tint", nullptr, D3DXPT_FLOAT, 1, 4},
                  {"Plain", nullptr, D3DXPT_TEXTURE, 0, 0},
                  {"Typed", nullptr, D3DXPT_TEXTURE2D, 0, 0}};
  UINT i = 0;
  // A null parent asks for top-level parameters, and the null handle past the last one ends the
  // loop. i therefore finishes as the number of parameters found.
  for (D3DXHANDLE h = effect->GetParameter(nullptr, 0); h; h = effect->GetParameter(nullptr, ++i)) {
    // Stops before expected is read out of range if more parameters turn up than the table has.
    ASSERT_LT(i, 4u);
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(effect->GetParameterDesc(h, &d), S_OK);
    EXPECT_STREQ(d.Name, expected[i].name);
    if (expected[i].semantic) {
      EXPECT_STREQ(d.Semantic, expected[i].semantic);
    } else {
      EXPECT_EQ(d.Semantic, nullptr);
    }
    EXPECT_EQ(d.Type, expected[i].type) << d.Name;
    // Rows and columns are compared for float parameters only; the zeros in the texture entries
    // are placeholders.
    if (d.Type == D3DXPT_FLOAT) {
      EXPECT_EQ(d.Rows, expected[i].rows);
      EXPECT_EQ(d.Columns, expected[i].columns);
    }
  }
  EXPECT_EQ(i, 4u);
  EXPECT_NE(effect->GetTechnique(0), nullptr);
  EXPECT_EQ(effect->GetTechnique(1), nullptr);
  EXPECT_EQ(effect->SetTechnique(effect->GetTechnique(0)), S_OK);
  // Tint holds four floats, so a count of five must be refused. The matrix merely supplies enough
  // readable floats. The next two calls cover an unknown name and a texture set on a float
  // parameter.
  EXPECT_EQ(effect->SetFloatArray("Tint", &kIdentity.m[0][0], 5), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetFloat("Missing", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetTexture("Tint", nullptr), D3DERR_INVALIDCALL);
  effect->Release();
}

TEST_F(EffectTest, CommitChangesInsideThePassReachesEachDraw) {
  ID3DXEffect* effect = Make(kEffect);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  // Both draws share one pass but differ in matrix and tint, so a change that failed to reach its
  // draw would show up in the position or the colour.
  DrawLeftHalf(effect, {kIdentity, kShiftRight}, {{1, 0, 0, 1}, {0, 0, 1, 1}});
  const std::vector<uint8_t> px = BackBufferPixels();
  // Column 8 is in the middle of the left half and column 24 in the middle of the right. Expected
  // bytes run B, G, R, A, so red is 0, 0, FF, FF.
  ExpectPixel(px, 32, 8, 16, {0, 0, 0xFF, 0xFF}, "first draw red");
  ExpectPixel(px, 32, 24, 16, {0xFF, 0, 0, 0xFF}, "second draw blue");
  effect->Release();
}

TEST_F(EffectTest, MacrosSelectTheCodeAndDefaultsHoldUntilSet) {
  ID3DXEffect* red = Make(kEffect, {{"_RED", "1"}});
  ID3DXEffect* plain = Make(kEffect);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  // The empty tint list means Tint is never set, so the second draw shows the default from the
  // source.
  DrawLeftHalf(red, {kIdentity}, {});
  DrawLeftHalf(plain, {kShiftRight}, {});
  const std::vector<uint8_t> px = BackBufferPixels();
  ExpectPixel(px, 32, 8, 16, {0, 0, 0xFF, 0xFF}, "macro variant");
  // The default 0.25, 0.5, 0.75 scales by 255 to about 64, 128 and 191, which is 40, 80 and BF in
  // hex, stored with blue first.
  ExpectPixel(px, 32, 24, 16, {0xBF, 0x80, 0x40, 0xFF}, "default tint");
  red->Release();
  plain->Release();
}

TEST_F(EffectTest, CompileErrorsComeBackAsText) {
  const std::string broken = "float4 Tint;\nVertexShader VS(float3 P : POSITION) { void main() { nonsense; } }\n"
                             "technique T { pass P { VertexShader = VS; } }\n";
  ID3DXEffectCompiler* compiler = nullptr;
  ID3DXBuffer* errors = nullptr;
  const D3DXMACRO none[] = {{nullptr, nullptr}};
  EXPECT_TRUE(FAILED(D3DXCreateEffectCompiler(broken.data(), UINT(broken.size()), none, nullptr, 0, &compiler, &errors)));
  EXPECT_EQ(compiler, nullptr);
  ASSERT_NE(errors, nullptr);
  // The message has to quote the undeclared identifier, so that a reader can find the bad line
  // from the text.
  EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("nonsense"), std::string::npos);
  errors->Release();
  ID3DXEffect* effect = nullptr;
  const uint8_t junk[] = {1, 2, 3};
  // Bytes that are not a compiled effect must fail and leave the output pointer null.
  EXPECT_TRUE(FAILED(D3DXCreateEffect(device_, junk, 3, nullptr, nullptr, 1, nullptr, &effect, nullptr)));
  EXPECT_EQ(effect, nullptr);
}

// Walks the call order one step at a time. Each refused call must leave the state as it was,
// because the valid calls after it are expected to succeed on the same effect.
TEST_F(EffectTest, PassesMustBeBracketed) {
  ID3DXEffect* effect = Make(kEffect);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
  EXPECT_EQ(effect->CommitChanges(), D3DERR_INVALIDCALL);
  // The technique has a single pass, so index 1 is out of range.
  EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);
  ASSERT_EQ(effect->BeginPass(0), S_OK);
  // End is refused while a pass is still open; EndPass has to come first.
  EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->EndPass(), S_OK);
  EXPECT_EQ(effect->End(), S_OK);
  effect->Release();
}

}  // namespace
