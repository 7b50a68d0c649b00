/*
 * Compiles small effect sources to bytecode, builds effects from them, and checks both what
 * reflection reports and what the passes draw. The early tests look at variables, techniques and
 * error results without drawing; the later ones render to small RGBA targets and compare the bytes
 * read back. Drawing follows one path: bind target and geometry, clear, apply the pass, draw, read
 * back. Apply must come before the draw, since it puts the pass's shaders and states on the
 * context. The tests release the effects, buffers and views they create, while the device and
 * context belong to the fixture.
 */
#include "tests/platform/d3d11/Fixture.h"

namespace {

// Several tests depend on this text. The declaration order must match the rows of the expected
// table below, so a new variable needs a new row there. Neither shader reads NeverRead, Plain,
// Volume, Sky or Ramp, yet all five must still be reflected. The compile failure test searches for
// the text "Gain +", which must keep its first match in the pixel shader.
const char* const kReflected = R"(
float4x4 World : World;
float4x4 Bones[3] : BoneMatrix;
float4 Tint = {1, 0.5, 0.25, 1};
float3 LightDir : LightDirection = {0, -1, 0};
float2 Offset = {3, 4};
float Gain = 2.5;
float NeverRead = 9;
texture Plain;
Texture2D DiffuseTexture : DiffuseTexture;
Texture3D Volume;
TextureCube Sky;
Texture1D Ramp;

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = Bones[1] * (World * vec4(Position, 1.0)); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target0;
  void main() { Target0 = Tint * Gain + vec4(LightDir, 0) + vec4(Offset, 0, 0) + texture(DiffuseTexture, vec2(0)); }
}
technique11 First { pass P0 { VertexShader = VS; PixelShader = PS; } pass P1 { VertexShader = VS; } }
technique11 Second { pass Only { VertexShader = VS; PixelShader = PS; } }
)";

// Walks the variables by index until an invalid one turns up and compares each with the table row
// of the same index. The lookup by name must then lead to the same object.
TEST_F(D3D11Test, VariablesEnumerateInDeclarationOrderWithTypes) {
  ID3DX11Effect* effect = MakeEffect(kReflected);
  ASSERT_NE(effect, nullptr);
  struct Expect {
    const char* name; const char* semantic; D3D_SHADER_VARIABLE_CLASS cls; D3D_SHADER_VARIABLE_TYPE type;
    UINT rows, columns, elements;
  };
  // Elements is 0 for anything that is not an array, so only Bones has 3 there. A vector counts as
  // one row, and textures have neither rows nor columns. The untyped "texture" keyword reports the
  // general texture type, while the others report their own dimension.
  const std::vector<Expect> expected = {
      {"World", "World", D3D_SVC_MATRIX_COLUMNS, D3D_SVT_FLOAT, 4, 4, 0},
      {"Bones", "BoneMatrix", D3D_SVC_MATRIX_COLUMNS, D3D_SVT_FLOAT, 4, 4, 3},
      {"Tint", nullptr, D3D_SVC_VECTOR, D3D_SVT_FLOAT, 1, 4, 0},
      {"LightDir", "LightDirection", D3D_SVC_VECTOR, D3D_SVT_FLOAT, 1, 3, 0},
      {"Offset", nullptr, D3D_SVC_VECTOR, D3D_SVT_FLOAT, 1, 2, 0},
      {"Gain", nullptr, D3D_SVC_SCALAR, D3D_SVT_FLOAT, 1, 1, 0},
      {"NeverRead", nullptr, D3D_SVC_SCALAR, D3D_SVT_FLOAT, 1, 1, 0},
      {"Plain", nullptr, D3D_SVC_OBJECT, D3D_SVT_TEXTURE, 0, 0, 0},
      {"DiffuseTexture", "DiffuseTexture", D3D_SVC_OBJECT, D3D_SVT_TEXTURE2D, 0, 0, 0},
      {"Volume", nullptr, D3D_SVC_OBJECT, D3D_SVT_TEXTURE3D, 0, 0, 0},
      {"Sky", nullptr, D3D_SVC_OBJECT, D3D_SVT_TEXTURECUBE, 0, 0, 0},
      {"Ramp", nullptr, D3D_SVC_OBJECT, D3D_SVT_TEXTURE1D, 0, 0, 0},
  };
  UINT index = 0;
  // An index past the end gives an object whose IsValid is false, not a null pointer, so the call
  // can be chained and its result ends the loop.
  for (; effect->GetVariableByIndex(index)->IsValid(); ++index) {
    // Stops the test before the table is read out of bounds if the effect reports too many
    // variables. Too few are caught by the comparison of index with the table size after the loop.
    ASSERT_LT(index, expected.size());
    const Expect& e = expected[index];
    ID3DX11EffectVariable* v = effect->GetVariableByIndex(index);
    D3DX11_EFFECT_VARIABLE_DESC vd;
    ASSERT_EQ(v->GetDesc(&vd), S_OK);
    EXPECT_STREQ(vd.Name, e.name);
    // A variable without a semantic has to report a null pointer; an empty string would fail here.
    if (e.semantic) EXPECT_STREQ(vd.Semantic, e.semantic) << e.name;
    else EXPECT_EQ(vd.Semantic, nullptr) << e.name;
    D3DX11_EFFECT_TYPE_DESC td;
    ASSERT_EQ(v->GetType()->GetDesc(&td), S_OK);
    EXPECT_EQ(td.Class, e.cls) << e.name;
    EXPECT_EQ(td.Type, e.type) << e.name;
    EXPECT_EQ(td.Rows, e.rows) << e.name;
    EXPECT_EQ(td.Columns, e.columns) << e.name;
    EXPECT_EQ(td.Elements, e.elements) << e.name;
    // Compares pointers: both lookups must return one shared object, so a value set through one is
    // seen through the other.
    EXPECT_EQ(effect->GetVariableByName(e.name), v);
  }
  EXPECT_EQ(index, expected.size());
  D3DX11_EFFECT_DESC ed;
  ASSERT_EQ(effect->GetDesc(&ed), S_OK);
  EXPECT_EQ(ed.GlobalVariables, expected.size());
  EXPECT_EQ(ed.Techniques, 2u);
  effect->Release();
}

// Covers the typed access to variables: defaults from the source text, writes that read back,
// views of the wrong type, array ranges, and lookups of techniques and passes that do not exist.
TEST_F(D3D11Test, DefaultsReadBackAndTypedViewsMatchTheType) {
  ID3DX11Effect* effect = MakeEffect(kReflected);
  ASSERT_NE(effect, nullptr);
  float gain = 0;
  ASSERT_EQ(effect->GetVariableByName("Gain")->AsScalar()->GetFloat(&gain), S_OK);
  EXPECT_FLOAT_EQ(gain, 2.5f);
  // Filled with -1 so that an element the getter fails to write cannot pass for a default.
  float v[4] = {-1, -1, -1, -1};
  ASSERT_EQ(effect->GetVariableByName("Tint")->AsVector()->GetFloatVector(v), S_OK);
  EXPECT_FLOAT_EQ(v[1], 0.5f);
  EXPECT_FLOAT_EQ(v[2], 0.25f);
  // Room for four floats although Offset has two: the first two become 3 and 4, and the -1 in the
  // third must survive.
  float two[4] = {-1, -1, -1, -1};
  ASSERT_EQ(effect->GetVariableByName("Offset")->AsVector()->GetFloatVector(two), S_OK);
  EXPECT_FLOAT_EQ(two[1], 4.0f);
  EXPECT_FLOAT_EQ(two[2], -1.0f) << "a float2 reads two floats";

  // The linker drops NeverRead; it is still there and settable.
  ID3DX11EffectScalarVariable* dropped = effect->GetVariableByName("NeverRead")->AsScalar();
  ASSERT_TRUE(dropped->IsValid());
  EXPECT_EQ(dropped->SetFloat(4.0f), S_OK);
  float back = 0;
  dropped->GetFloat(&back);
  EXPECT_FLOAT_EQ(back, 4.0f);
  // Applying the pass after writing a variable that no shader reads must still succeed; the value
  // simply has nowhere to go in the linked program.
  ASSERT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0, ctx_), S_OK);

  // Views of the wrong kind and unknown names are invalid objects, never null.
  struct Case { const char* name; int view; };  // 0 scalar, 1 vector, 2 matrix, 3 resource
  // Pairs a matrix with the scalar view, a scalar with the vector view, a vector with the matrix
  // and resource views, a texture with the vector view, and an unknown name with two views.
  for (const Case& c : {Case{"World", 0}, Case{"Gain", 1}, Case{"Tint", 2}, Case{"Sky", 1}, Case{"Tint", 3},
                        Case{"Missing", 0}, Case{"Missing", 3}}) {
    ID3DX11EffectVariable* var = effect->GetVariableByName(c.name);
    ASSERT_NE(var, nullptr);
    HRESULT hr = S_OK;
    // Sixteen zeros are enough for the largest read below, one whole matrix, and also serve the
    // vector setter.
    const float data[16] = {};
    switch (c.view) {
      // The setter is called on the invalid view on purpose: it must return E_FAIL, so callers may
      // chain lookups and check just the last result.
      case 0: EXPECT_FALSE(var->AsScalar()->IsValid()); hr = var->AsScalar()->SetFloat(1); break;
      case 1: EXPECT_FALSE(var->AsVector()->IsValid()); hr = var->AsVector()->SetFloatVector(data); break;
      case 2: EXPECT_FALSE(var->AsMatrix()->IsValid()); hr = var->AsMatrix()->SetMatrix(data); break;
      default: EXPECT_FALSE(var->AsShaderResource()->IsValid()); hr = var->AsShaderResource()->SetResource(nullptr);
    }
    EXPECT_EQ(hr, E_FAIL) << c.name << " view " << c.view;
  }
  EXPECT_FALSE(effect->GetVariableByName("Missing")->IsValid());
  EXPECT_FALSE(effect->GetVariableByIndex(99)->IsValid());

  // Matrix arrays take whole ranges only.
  std::vector<float> palette(3 * 16, 1.0f);
  // Start plus count may not pass the three declared elements: 1 + 2 = 3 is accepted, while 1 + 3
  // and 3 + 1 both give 4 and are refused as a whole. The palette holds 48 floats, enough for the
  // largest accepted call.
  ID3DX11EffectMatrixVariable* bones = effect->GetVariableByName("Bones")->AsMatrix();
  EXPECT_EQ(bones->SetMatrixArray(palette.data(), 0, 3), S_OK);
  EXPECT_EQ(bones->SetMatrixArray(palette.data(), 1, 2), S_OK);
  EXPECT_EQ(bones->SetMatrixArray(palette.data(), 1, 3), E_INVALIDARG);
  EXPECT_EQ(bones->SetMatrixArray(palette.data(), 3, 1), E_INVALIDARG);

  // Techniques and passes by index and name.
  D3DX11_TECHNIQUE_DESC td;
  ASSERT_EQ(effect->GetTechniqueByName("Second")->GetDesc(&td), S_OK);
  EXPECT_STREQ(td.Name, "Second");
  EXPECT_EQ(td.Passes, 1u);
  ASSERT_EQ(effect->GetTechniqueByIndex(0)->GetDesc(&td), S_OK);
  EXPECT_EQ(td.Passes, 2u);
  EXPECT_TRUE(effect->GetTechniqueByIndex(0)->GetPassByIndex(1)->IsValid());
  EXPECT_FALSE(effect->GetTechniqueByIndex(0)->GetPassByIndex(2)->IsValid());
  // Index 2 is one past the two passes of First. The invalid pass can be applied without a crash
  // and answers E_FAIL, just as an invalid technique does for GetDesc below.
  EXPECT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(2)->Apply(0, ctx_), E_FAIL);
  EXPECT_FALSE(effect->GetTechniqueByIndex(2)->IsValid());
  EXPECT_FALSE(effect->GetTechniqueByName("Third")->IsValid());
  EXPECT_EQ(effect->GetTechniqueByName("Third")->GetDesc(&td), E_FAIL);
  effect->Release();
}

// Takes one source through a refused profile, a misspelled name, a good compile, and then bytecode
// that is cut short or handed over without a device.
TEST_F(D3D11Test, CompileFailuresCarryTheCompilerText) {
  // Wraps the compile call with an empty macro list, which still needs its null terminator. The
  // result is delivered twice, as return value and through the last out pointer, and the two must
  // agree for each call.
  auto compile = [](const std::string& source, const char* profile, ID3D10Blob** code, ID3D10Blob** errors) {
    const D3D10_SHADER_MACRO none[] = {{nullptr, nullptr}};
    HRESULT out = S_OK;
    HRESULT hr = D3DX11CompileFromMemory(source.data(), source.size(), nullptr, none, nullptr, nullptr, profile, 0, 0,
                                         nullptr, code, errors, &out);
    EXPECT_EQ(hr, out);
    return hr;
  };
  ID3D10Blob* code = nullptr;
  ID3D10Blob* errors = nullptr;
  EXPECT_EQ(compile(kReflected, "fx_4_0", &code, &errors), E_INVALIDARG);
  // This failure may or may not come with a message, so the release is conditional. Clearing the
  // pointer afterwards makes sure that the next check sees a blob from the next compile.
  if (errors) errors->Release();
  errors = nullptr;
  std::string broken = kReflected;
  // The declaration reads "Gain =", so the search skips it and finds the use in the pixel shader.
  // The replacement is equally long and leaves the declaration in place, which turns the use into
  // an undeclared name.
  broken.replace(broken.find("Gain +"), 6, "Gian +");
  EXPECT_EQ(compile(broken, "fx_5_0", &code, &errors), E_FAIL);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(errors, nullptr);
  const std::string text = static_cast<const char*>(errors->GetBufferPointer());
  EXPECT_NE(text.find("'Gian' : undeclared identifier"), std::string::npos) << text;
  errors->Release();

  // Damaged bytecode makes no effect.
  ASSERT_EQ(compile(kReflected, "fx_5_0", &code, nullptr), S_OK);
  // The bytes are copied out so that the blob can be released at once and the effect calls can be
  // given any length.
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(code->GetBufferPointer()),
                             static_cast<uint8_t*>(code->GetBufferPointer()) + code->GetBufferSize());
  code->Release();
  ID3DX11Effect* effect = nullptr;
  // One missing byte at the end must be enough to have the bytecode refused, with the out pointer
  // left null.
  EXPECT_EQ(D3DX11CreateEffectFromMemory(bytes.data(), bytes.size() - 1, 0, device_, &effect), E_FAIL);
  EXPECT_EQ(effect, nullptr);
  // The bytecode is complete here, so the null device is the sole reason for the error, and the
  // code differs from the one for damaged data.
  EXPECT_EQ(D3DX11CreateEffectFromMemory(bytes.data(), bytes.size(), 0, nullptr, &effect), E_INVALIDARG);
}

// BLENDING_MODE and _CULL_MODE are not defined in this text and come from the macro list. The
// first is replaced by the name of one of the two blend states; the second picks the cull mode
// while preprocessing, where 1 gives Front, 2 gives None and any other value gives Back.
const char* const kStates = R"(
BlendState _Additive { BlendEnable = true; SrcBlend = One; DestBlend = One; }
BlendState _SourceAlpha { BlendEnable = true; SrcBlend = Src_Alpha; DestBlend = Inv_Src_Alpha; }
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState Cull {
#if _CULL_MODE == 1
  CullMode = Front;
#elif _CULL_MODE == 2
  CullMode = None;
#else
  CullMode = Back;
#endif
}
VertexShader VS(float3 Position : POSITION) { void main() { gl_Position = vec4(Position, 1.0); } }
PixelShader PS { layout(location = 0) out vec4 T; void main() { T = vec4(0.25, 0.5, 0.0, 0.5); } }
technique11 T { pass P {
  VertexShader = VS; PixelShader = PS;
  BlendState = BLENDING_MODE; DepthStencilState = NoDepth; RasterizerState = Cull;
} }
)";

// Builds the same source with three macro lists and draws both halves of the target each time, so
// that the blend state shows in the colour and the cull state in which half is drawn.
TEST_F(D3D11Test, MacroListPicksBlendAndCullStates) {
  ID3D11Texture2D* target = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  // One clockwise and one counter-clockwise triangle covering the left and right halves.
  ID3D11Buffer* vb = Positions({-1, 1, 0, 0, 1, 0, 0, -1, 0, -1, 1, 0, 0, -1, 0, -1, -1, 0,
                                 0, 1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0, 0, -1, 0, 1, -1, 0});
  ASSERT_NE(vb, nullptr);
  struct Case {
    const char* blend; const char* cull; std::vector<int> left, right;
  };
  // Cleared to (0.5, 0.5, 0.5, 1): additive adds the colour, source-alpha mixes half and
  // half; alpha itself is not blended (One, Zero), so drawn pixels carry 0.5.
  const std::vector<Case> cases = {
      {"_Additive", "0", {191, 255, 128, 128}, {128, 128, 128, 255}},
      {"_Additive", "1", {128, 128, 128, 255}, {191, 255, 128, 128}},
      {"_SourceAlpha", "2", {96, 128, 64, 128}, {96, 128, 64, 128}},
  };
  // Worked through for the shader colour (0.25, 0.5, 0, 0.5) over grey: additive gives 0.75, 1 and
  // 0.5, or 191, 255 and 128. Source alpha gives 0.125 + 0.25 = 0.375, 0.5 and 0.25, or 96, 128
  // and 64. Clockwise triangles are front faces by default, so mode 0 keeps the left half, mode 1
  // the right and mode 2 both.
  for (const Case& c : cases) {
    ID3DX11Effect* effect = MakeEffect(kStates, {{"BLENDING_MODE", c.blend}, {"_CULL_MODE", c.cull}});
    ASSERT_NE(effect, nullptr);
    // The layout is built against the input signature of this effect's pass, so it is made anew
    // for each effect.
    ID3D11InputLayout* layout = PositionLayout(effect->GetTechniqueByIndex(0)->GetPassByIndex(0));
    ASSERT_NE(layout, nullptr);
    BindTriangles(rtv, 4, 4, layout, vb);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    ctx_->ClearRenderTargetView(rtv, grey);
    ASSERT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0, ctx_), S_OK);
    // Four triangles of three vertices; those facing the culled way are dropped by the rasterizer
    // state that Apply has set.
    ctx_->Draw(12, 0);
    auto px = Pixels(target);
    // One probe in each half, column 0 on the left and column 3 on the right, both away from the
    // diagonals that the triangles share.
    ExpectPixel(px, 4, 0, 2, c.left, std::string(c.blend) + " cull " + c.cull + " left");
    ExpectPixel(px, 4, 3, 1, c.right, std::string(c.blend) + " cull " + c.cull + " right");
    layout->Release();
    effect->Release();
  }
  ctx_->OMSetRenderTargets(0, nullptr, nullptr);
  vb->Release();
  rtv->Release();
  target->Release();
}

// Stream output: every point is passed on; a point of kind 0 also spawns a point of
// kind 1. Drawing adds 0.1 red per point, so the sum of red counts the points drawn.
const char* const kParticles = R"(
float Spread = 0.25;
VertexShader PassVS(float3 Position : POSITION, uint Kind : TYPE) {
  out vec3 vPos;
  flat out uint vKind;
  void main() { vPos = Position; vKind = Kind; }
}
GeometryShader SpawnGS StreamOut(oPos, oKind) {
  layout(points) in;
  layout(points, max_vertices = 2) out;
  in vec3 vPos[];
  flat in uint vKind[];
  out vec3 oPos;
  flat out uint oKind;
  void main() {
    oPos = vPos[0]; oKind = vKind[0]; EmitVertex();
    if (vKind[0] == 0u) { oPos = vPos[0] + vec3(Spread, 0, 0); oKind = 1u; EmitVertex(); }
  }
}
VertexShader DrawVS(float3 Position : POSITION, uint Kind : TYPE) {
  void main() { gl_Position = vec4(Position, 1.0); }
}
PixelShader DrawPS { layout(location = 0) out vec4 T; void main() { T = vec4(0.1, 0, 0, 1); } }
BlendState Add { BlendEnable = true; SrcBlend = One; DestBlend = One; }
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
technique11 StreamOutTech { pass P0 {
  VertexShader = PassVS; GeometryShader = SpawnGS; PixelShader = NULL; DepthStencilState = NoDepth;
} }
technique11 DrawTech { pass P0 {
  VertexShader = DrawVS; PixelShader = DrawPS; BlendState = Add; DepthStencilState = NoDepth;
} }
)";

// The memory layout of one streamed vertex: the geometry shader writes oPos and then oKind without
// a gap, 16 bytes in all. The input layout reads kind at offset 12, so the fields must keep this
// order and these sizes.
struct Particle {
  float x, y, z;
  uint32_t kind;
};

// Runs the particles through three stream output passes, using two buffers in turn, and counts the
// points after each. DrawAuto is given no count, so the totals 6, 9 and 12 come out right only if
// the number of written vertices is tracked with each buffer.
TEST_F(D3D11Test, StreamOutputThenDrawAutoDrawsExactlyWhatWasWritten) {
  ID3DX11Effect* effect = MakeEffect(kParticles);
  ASSERT_NE(effect, nullptr);
  ID3DX11EffectTechnique* so = effect->GetTechniqueByName("StreamOutTech");
  ID3DX11EffectTechnique* drawTech = effect->GetTechniqueByName("DrawTech");
  ASSERT_TRUE(so->IsValid());
  ASSERT_TRUE(drawTech->IsValid());
  D3DX11_PASS_DESC pd;
  ASSERT_EQ(so->GetPassByIndex(0)->GetDesc(&pd), S_OK);
  const D3D11_INPUT_ELEMENT_DESC e[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TYPE", 0, DXGI_FORMAT_R32_UINT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ID3D11InputLayout* layout = nullptr;
  // Made from the signature of the stream output pass but used for both techniques, which works
  // because their vertex shaders declare the same inputs.
  ASSERT_EQ(device_->CreateInputLayout(e, 2, pd.pIAInputSignature, pd.IAInputSignatureSize, &layout), S_OK);

  // Three emitters at pixel centres of an 8x8 target (rows 1, 3 and 5, column 1).
  auto centre = [](int px) { return (float(px) + 0.5f) / 4.0f - 1.0f; };
  // Column 1 of 8 is centred at 1.5 / 4 - 1 = -0.625. The y value is negated because rows count
  // downwards while clip space points up: row 3 becomes +0.125.
  const Particle seeds[] = {{centre(1), -centre(1), 0, 0}, {centre(1), -centre(3), 0, 0}, {centre(1), -centre(5), 0, 0}};
  D3D11_BUFFER_DESC initial{sizeof seeds, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA seedData{seeds, 0, 0};
  ID3D11Buffer* init = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&initial, &seedData, &init), S_OK);
  // Room for 64 particles, well above the 12 that the last pass writes. Both bind flags are needed
  // because the buffers swap between being written and being read.
  D3D11_BUFFER_DESC big{64 * sizeof(Particle), D3D11_USAGE_DEFAULT,
                        D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_STREAM_OUTPUT, 0, 0, 0};
  ID3D11Buffer* a = nullptr;
  ID3D11Buffer* b = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&big, nullptr, &a), S_OK);
  ASSERT_EQ(device_->CreateBuffer(&big, nullptr, &b), S_OK);

  ID3D11Texture2D* target = Target(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  const D3D11_VIEWPORT vp = {0, 0, 8, 8, 0, 1};
  const UINT stride = sizeof(Particle), offset = 0;

  // Sends the points of input through the geometry shader into output, writing from offset 0. The
  // seed buffer was never filled by stream output, so the first pass has to name its 3 vertices,
  // while later ones use DrawAuto. Output is unbound at the end, since a buffer cannot be a stream
  // target and a vertex source at the same time.
  auto streamOut = [&](ID3D11Buffer* input, ID3D11Buffer* output, bool first) {
    ctx_->IASetInputLayout(layout);
    ctx_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    ctx_->IASetVertexBuffers(0, 1, &input, &stride, &offset);
    ctx_->SOSetTargets(1, &output, &offset);
    ASSERT_EQ(so->GetPassByIndex(0)->Apply(0, ctx_), S_OK);
    if (first) ctx_->Draw(3, 0);
    else ctx_->DrawAuto();
    ID3D11Buffer* none = nullptr;
    ctx_->SOSetTargets(1, &none, &offset);
  };
  // Draws the buffer additively over black and derives the number of points from the summed red.
  // It sets neither input layout nor point topology, so streamOut must have run before it. A
  // lambda that returns a value cannot use ASSERT, hence the EXPECT inside.
  auto countDrawn = [&](ID3D11Buffer* input) {
    ctx_->OMSetRenderTargets(1, &rtv, nullptr);
    ctx_->RSSetViewports(1, &vp);
    const float black[4] = {0, 0, 0, 0};
    ctx_->ClearRenderTargetView(rtv, black);
    ctx_->IASetVertexBuffers(0, 1, &input, &stride, &offset);
    EXPECT_EQ(drawTech->GetPassByIndex(0)->Apply(0, ctx_), S_OK);
    ctx_->DrawAuto();
    ctx_->OMSetRenderTargets(0, nullptr, nullptr);
    auto px = Pixels(target);
    int red = 0;
    for (size_t i = 0; i < px.size(); i += 4) red += px[i];
    // Adding half of 26 rounds to the nearest count, which absorbs the rounding of overlapping
    // points. After the third pass each of the three rows holds about 26 + 77 = 103, and (309 +
    // 13) / 26 gives 12.
    return (red + 13) / 26;  // 0.1 of 255 per point
  };

  streamOut(init, a, true);
  EXPECT_EQ(countDrawn(a), 6) << "3 seeds, each passed on and spawning one";
  streamOut(a, b, false);
  EXPECT_EQ(countDrawn(b), 9) << "3 of kind 0 spawn again, 3 of kind 1 only pass on";
  // The buffer just written becomes the source, and the older one is overwritten from its start.
  std::swap(a, b);
  streamOut(a, b, false);
  EXPECT_EQ(countDrawn(b), 12);
  // A spawn lands one quarter to the right: column 2 of row 1 holds two points by now.
  ctx_->OMSetRenderTargets(1, &rtv, nullptr);
  auto px = Pixels(target);
  // The seed is alone in its pixel: 0.1 of 255 is about 26. A shift of 0.25 in clip space is one
  // column of eight, and each of the three passes spawned one point there, so red adds up to about
  // 77.
  EXPECT_NEAR(px[(1 * 8 + 1) * 4], 26, 2);
  EXPECT_NEAR(px[(1 * 8 + 2) * 4], 77, 3);
  ctx_->OMSetRenderTargets(0, nullptr, nullptr);

  rtv->Release();
  target->Release();
  a->Release();
  b->Release();
  init->Release();
  layout->Release();
  effect->Release();
}

}  // namespace

namespace {

// Pick chooses the matrix at draw time, so one program can show each array element in turn.
const char* const kPalette = R"(
float4x4 Bones[3] : BoneMatrix;
float Pick = 0;
VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = Bones[int(Pick)] * vec4(Position, 1.0); }
}
PixelShader PS { layout(location = 0) out vec4 T; void main() { T = vec4(1.0); } }
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
technique11 T { pass P { VertexShader = VS; PixelShader = PS; DepthStencilState = NoDepth; } }
)";

// Uploads three different translations in one call and draws the same quad with each, so that an
// element that is missing, shifted or repeated puts the quad in the wrong place.
TEST_F(D3D11Test, MatrixArraysReachTheProgramElementByElement) {
  ID3DX11Effect* effect = MakeEffect(kPalette);
  ASSERT_NE(effect, nullptr);
  ID3D11Texture2D* target = Target(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  // A quarter-size quad around the origin, clockwise on screen.
  ID3D11Buffer* vb = Positions({-0.25f, 0.25f, 0, 0.25f, 0.25f, 0, 0.25f, -0.25f, 0,
                                 -0.25f, 0.25f, 0, 0.25f, -0.25f, 0, -0.25f, -0.25f, 0});
  ID3DX11EffectPass* pass = effect->GetTechniqueByIndex(0)->GetPassByIndex(0);
  ID3D11InputLayout* layout = PositionLayout(pass);
  ASSERT_TRUE(vb && layout);

  // Three row-vector translations: to the upper left, upper right and lower right.
  float palette[3][16];
  const float moves[3][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
  for (int m = 0; m < 3; ++m) {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this writes an identity. The
    // translation then goes into elements 12 and 13, the start of the last row.
    for (int i = 0; i < 16; ++i) palette[m][i] = (i % 5 == 0) ? 1.0f : 0.0f;
    palette[m][12] = moves[m][0];
    palette[m][13] = moves[m][1];
  }
  // The nested array is contiguous, so a pointer to its first float covers all 48.
  ASSERT_EQ(effect->GetVariableByName("Bones")->AsMatrix()->SetMatrixArray(&palette[0][0], 0, 3), S_OK);
  // The quad is 0.5 wide in clip space, two pixels of eight. Moved by (-0.5, 0.5) it spans -0.75
  // to -0.25 in x, columns 1 and 2, and also rows 1 and 2. Each pixel listed is the corner of the
  // moved quad nearest the middle of the target.
  const std::pair<UINT, UINT> expectedPixel[3] = {{2, 2}, {5, 2}, {5, 5}};
  for (int pick = 0; pick < 3; ++pick) {
    ASSERT_EQ(effect->GetVariableByName("Pick")->AsScalar()->SetFloat(float(pick)), S_OK);
    BindTriangles(rtv, 8, 8, layout, vb);
    const float black[4] = {0, 0, 0, 0};
    // Clearing for each bone keeps the previous quad out of the count of lit pixels.
    ctx_->ClearRenderTargetView(rtv, black);
    ASSERT_EQ(pass->Apply(0, ctx_), S_OK);
    ctx_->Draw(6, 0);
    auto px = Pixels(target);
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] > 128;
    // Two by two pixels; another number would mean that the matrix also scaled or cut off the
    // quad.
    EXPECT_EQ(lit, 4) << "bone " << pick;
    ExpectPixel(px, 8, expectedPixel[pick].first, expectedPixel[pick].second, {255, 255, 255, 255},
                "bone " + std::to_string(pick));
  }
  ctx_->OMSetRenderTargets(0, nullptr, nullptr);
  layout->Release();
  vb->Release();
  rtv->Release();
  target->Release();
  effect->Release();
}

}  // namespace
