/*
 * Draws small scenes through gl::Device on a real EGL context and checks the pixels, buffers or
 * window contents that result. The GlTest suite creates one context and one device and shares
 * them, so bindings made by one test can still be in place when the next begins; each test sets
 * the state it depends on. A drawing test links a program, sets targets and viewport, then
 * program, vertex input and states, draws, and reads back. A debug callback counts GL errors, and
 * any error fails the test that raised it. Attribute location rules are checked separately and
 * need no context.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gl/Context.h"
#include "platform/gl/Device.h"

namespace {

class GlTest : public testing::Test {
 protected:
  // Device::Create is handed no context, so the provider has to be set before it. If a step fails,
  // ASSERT leaves this function with device_ still null, which SetUp checks.
  static void SetUpTestSuite() {
    std::string error;
    context_ = gl::EglContext::Create(error);
    ASSERT_NE(context_, nullptr) << error;
    gl::SetContextProvider(context_);
    device_ = gl::Device::Create(error);
    ASSERT_NE(device_, nullptr) << error;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes GL run the callback before the faulty call returns, so an error is
    // counted in the test that caused it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // A lambda without captures converts to the plain function pointer GL needs. It can still
    // reach glErrors because that member is static.
    glDebugMessageCallback([](GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* m, const void*) {
      if (type == GL_DEBUG_TYPE_ERROR) {
        ++glErrors;
        fprintf(stderr, "GL error: %s\n", m);
      }
    }, nullptr);
  }
  // Undoes the setup in reverse: the device goes while its context still exists, and the provider
  // is cleared before the context it points to is deleted.
  static void TearDownTestSuite() {
    gl::Device::Destroy();
    gl::SetContextProvider(nullptr);
    delete context_;
  }
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test calls through a null device.
    ASSERT_NE(device_, nullptr);
    glErrors = 0;
  }
  void TearDown() override { EXPECT_EQ(glErrors, 0) << "the device raised GL errors"; }
  static inline int glErrors = 0;

  // An empty gs or ps leaves that stage out, and captured names the outputs to record for stream
  // output. EXPECT does not stop the caller, so callers assert the returned pointer before using
  // it.
  static std::unique_ptr<gl::Program> Link(const std::string& vs, const std::string& gs, const std::string& ps,
                                           const std::vector<std::string>& captured = {}) {
    std::string log;
    auto p = gl::Program::Link(vs, gs, ps, captured, log);
    EXPECT_NE(p, nullptr) << log;
    return p;
  }

  static std::vector<uint8_t> ReadRgba(gl::Texture& t) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(device_->Read(&t, 0, 0, out));
    return out;
  }
  // Pixels take four bytes and row 0 is the top: (10, 5) in an image 64 wide starts at byte (5 *
  // 64 + 10) * 4 = 1320. The tolerance of 2 absorbs rounding, as 0.5 * 255 = 127.5 may be stored
  // as 127 or 128.
  static void ExpectPixel(const std::vector<uint8_t>& px, uint32_t width, uint32_t x, uint32_t y,
                          std::vector<int> rgba, const char* what) {
    const uint8_t* p = &px[(size_t(y) * width + x) * 4];
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], rgba[c], 2) << what << " at " << x << "," << y << " channel " << c;
  }

  // The suite owns context_ and deletes it itself, while device_ is released through
  // Device::Destroy.
  static gl::EglContext* context_;
  static gl::Device* device_;
};
gl::EglContext* GlTest::context_ = nullptr;
gl::Device* GlTest::device_ = nullptr;

// w is 1, so vertex positions in these tests are clip coordinates: x and y span -1 to 1 and z is
// the depth.
const char* const kFlatVs = R"(#version 450 core
layout(location = 0) in vec3 Position;
void main() { gl_Position = vec4(Position, 1.0); }
)";
// Out1 swaps red and blue, so a test can tell the second target from a copy of the first.
const char* const kColorPs = R"(#version 450 core
uniform vec4 Color;
layout(location = 0) out vec4 Out0;
layout(location = 1) out vec4 Out1;
void main() { Out0 = Color; Out1 = Color.bgra; }
)";

struct Target {
  gl::Texture color{gl::TextureKind::Texture2D, gl::Format::RGBA8, 64, 64, 1, 1};
  gl::Texture depth{gl::TextureKind::Texture2D, gl::Format::D24S8, 64, 64, 1, 1};
};

// xyz holds three floats per vertex, hence the stride of 12 bytes and the count of size / 3. Empty
// blend and depth descriptions select the defaults, under which nearer fragments win and store
// their depth. Targets and viewport must be set beforehand. The color is written into the program
// object, so it stays there until it is set again.
void DrawTriangles(gl::Program& p, const std::vector<float>& xyz, const float color[4], gl::RasterDesc raster = {}) {
  gl::Buffer vb(xyz.size() * 4, xyz.data(), false);
  gl::Device* d = gl::Device::Get();
  d->UseProgram(&p);
  glProgramUniform4fv(p.Name(), p.Location("Color"), 1, color);
  d->SetVertexInput(&vb, 12, 0, {{0, 3, GL_FLOAT, false, false, 0}});
  d->ApplyStates({}, {}, raster);
  d->Draw(GL_TRIANGLES, 0, uint32_t(xyz.size() / 3));
}

TEST_F(GlTest, TopLeftOriginDepthZeroToOneAndClockwiseFront) {
  Target t;
  device_->SetRenderTargets({&t.color}, &t.depth);
  device_->SetViewport(0, 0, 64, 64, 0, 1);
  const float black[4] = {0, 0, 0, 1};
  device_->ClearColor(&t.color, black);
  device_->ClearDepth(&t.depth, true, 1.0f, false, 0);
  auto p = Link(kFlatVs, "", kColorPs);
  ASSERT_TRUE(p);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
  // Upper half (y > 0 in clip space) at depth 0.25, clockwise as seen on screen.
  DrawTriangles(*p, {-1, 1, 0.25f, 1, 1, 0.25f, 1, 0, 0.25f, -1, 1, 0.25f, 1, 0, 0.25f, -1, 0, 0.25f}, red);
  // A full quad behind it fails the depth test where the red one is.
  DrawTriangles(*p, {-1, 1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f}, green);
  // Depth below 0 lies outside the 0..1 clip volume and is not drawn.
  DrawTriangles(*p, {-1, 1, -0.5f, 1, 1, -0.5f, 1, -1, -0.5f, -1, 1, -0.5f, 1, -1, -0.5f, -1, -1, -0.5f}, blue);
  // Counter-clockwise on screen is a back face and culled by default.
  DrawTriangles(*p, {-1, 1, 0.1f, 1, -1, 0.1f, 1, 1, 0.1f}, white);
  // Pixel (60, 50) is about clip (0.89, -0.58), inside the white triangle, whose depth of 0.1
  // would beat green; green there shows that it was culled. Blue tests the clip range: under GL's
  // default of -1 to 1, z = -0.5 would become depth 0.25 against 0.75 for green and cover it.
  auto px = ReadRgba(t.color);
  ExpectPixel(px, 64, 10, 5, {255, 0, 0, 255}, "top row is the upper half");
  ExpectPixel(px, 64, 10, 58, {0, 255, 0, 255}, "bottom half");
  ExpectPixel(px, 64, 60, 50, {0, 255, 0, 255}, "culled triangle left nothing");

  // With culling off the counter-clockwise triangle shows.
  gl::RasterDesc noCull;
  // 0 turns culling off. The geometry is the same as before, so winding alone decides whether it
  // shows.
  noCull.cull = 0;
  DrawTriangles(*p, {-1, 1, 0.1f, 1, -1, 0.1f, 1, 1, 0.1f}, white, noCull);
  px = ReadRgba(t.color);
  ExpectPixel(px, 64, 60, 50, {255, 255, 255, 255}, "not culled");
}

TEST_F(GlTest, WireframeDrawsOnlyEdges) {
  Target t;
  device_->SetRenderTargets({&t.color}, nullptr);
  device_->SetViewport(0, 0, 64, 64, 0, 1);
  const float black[4] = {0, 0, 0, 1};
  device_->ClearColor(&t.color, black);
  auto p = Link(kFlatVs, "", kColorPs);
  ASSERT_TRUE(p);
  gl::RasterDesc wire;
  wire.wireframe = true;
  gl::DepthDesc noDepth;
  noDepth.enable = false;
  const float white[4] = {1, 1, 1, 1};
  // Clip -0.5 to 0.5 maps to pixels 16 to 48, with the top edge at row 16. The winding is
  // clockwise, so the default culling keeps the triangle.
  std::vector<float> tri = {-0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0};
  gl::Buffer vb(tri.size() * 4, tri.data(), false);
  device_->UseProgram(p.get());
  glProgramUniform4fv(p->Name(), p->Location("Color"), 1, white);
  device_->SetVertexInput(&vb, 12, 0, {{0, 3, GL_FLOAT, false, false, 0}});
  device_->ApplyStates({}, noDepth, wire);
  device_->Draw(GL_TRIANGLES, 0, 3);
  auto px = ReadRgba(t.color);
  ExpectPixel(px, 64, 40, 30, {0, 0, 0, 255}, "inside stays clear");
  int lit = 0;
  // The edge is about 32 pixels long. Asking for more than 20 leaves slack for how a driver places
  // the ends of lines.
  for (uint32_t x = 14; x < 50; ++x) lit += px[(size_t(16) * 64 + x) * 4] > 128;
  EXPECT_GT(lit, 20) << "the top edge is drawn";
}

TEST_F(GlTest, ProgramWithoutPixelStageWritesOnlyDepth) {
  Target t;
  device_->SetRenderTargets({&t.color}, &t.depth);
  device_->SetViewport(0, 0, 64, 64, 0, 1);
  const float black[4] = {0, 0, 0, 1};
  device_->ClearColor(&t.color, black);
  device_->ClearDepth(&t.depth, true, 1.0f, false, 0);
  auto depthOnly = Link(kFlatVs, "", "");
  auto colour = Link(kFlatVs, "", kColorPs);
  ASSERT_TRUE(depthOnly && colour);
  const float red[4] = {1, 0, 0, 1};
  const std::vector<float> left = {-1, 1, 0.2f, 0, 1, 0.2f, 0, -1, 0.2f, -1, 1, 0.2f, 0, -1, 0.2f, -1, -1, 0.2f};
  DrawTriangles(*depthOnly, left, red);
  auto px = ReadRgba(t.color);
  // GL leaves colour output undefined when there is no fragment stage, so the black pixel shows
  // that the target was left untouched.
  ExpectPixel(px, 64, 10, 30, {0, 0, 0, 255}, "no colour written");
  const std::vector<float> full = {-1, 1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
  DrawTriangles(*colour, full, red);
  px = ReadRgba(t.color);
  // Red at depth 0.5 loses to the 0.2 stored in the left half. At x = 50 the depth is still the
  // cleared 1.0, so red shows.
  ExpectPixel(px, 64, 10, 30, {0, 0, 0, 255}, "hidden by the depth-only draw");
  ExpectPixel(px, 64, 50, 30, {255, 0, 0, 255}, "beside it");
}

TEST_F(GlTest, TwoColourTargetsShareOneDepth) {
  Target t;
  gl::Texture second(gl::TextureKind::Texture2D, gl::Format::RGBA8, 64, 64, 1, 1);
  device_->SetRenderTargets({&t.color, &second}, &t.depth);
  device_->SetViewport(0, 0, 64, 64, 0, 1);
  const float clear[4] = {0, 0, 0, 0};
  device_->ClearColor(&t.color, clear);
  device_->ClearColor(&second, clear);
  device_->ClearDepth(&t.depth, true, 1.0f, false, 0);
  auto p = Link(kFlatVs, "", kColorPs);
  ASSERT_TRUE(p);
  const float near[4] = {1, 0.5f, 0, 1}, far[4] = {0, 0, 1, 1};
  DrawTriangles(*p, {-1, 1, 0.2f, 0, 1, 0.2f, 0, -1, 0.2f, -1, 1, 0.2f, 0, -1, 0.2f, -1, -1, 0.2f}, near);
  DrawTriangles(*p, {-1, 1, 0.6f, 1, 1, 0.6f, 1, -1, 0.6f, -1, 1, 0.6f, 1, -1, 0.6f, -1, -1, 0.6f}, far);
  auto a = ReadRgba(t.color);
  auto b = ReadRgba(second);
  // Near is (1, 0.5, 0), which Out1 turns into (0, 0.5, 1), or 0, 128, 255. Far is drawn later but
  // hidden on the left in both targets, as they use one depth buffer.
  ExpectPixel(a, 64, 5, 30, {255, 128, 0, 255}, "target 0 near");
  ExpectPixel(b, 64, 5, 30, {0, 128, 255, 255}, "target 1 near");
  ExpectPixel(a, 64, 50, 30, {0, 0, 255, 255}, "target 0 far");
  ExpectPixel(b, 64, 50, 30, {255, 0, 0, 255}, "target 1 far");
}

TEST_F(GlTest, CubeFacesSampleByDirection) {
  gl::Texture cube(gl::TextureKind::Cube, gl::Format::RGBA8, 1, 1, 1, 1);
  // Faces follow GL's order +X, -X, +Y, -Y, +Z, -Z, the same as dirs in the shader. Each has its
  // own colour, so swapped faces would show.
  const uint8_t faces[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                               {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  for (uint32_t f = 0; f < 6; ++f) ASSERT_TRUE(cube.Upload(f, 0, faces[f], 4));
  // A cube has faces 0 to 5 and one RGBA8 pixel needs 4 bytes, so both uploads must be refused.
  // TearDown also demands that they raise no GL error.
  EXPECT_FALSE(cube.Upload(6, 0, faces[0], 4));
  EXPECT_FALSE(cube.Upload(0, 0, faces[0], 3));
  // At 6 by 1, column x shows face x: gl_FragCoord.x is 0.5 in the first column, and int() makes
  // that 0.
  gl::Texture target(gl::TextureKind::Texture2D, gl::Format::RGBA8, 6, 1, 1, 1);
  device_->SetRenderTargets({&target}, nullptr);
  device_->SetViewport(0, 0, 6, 1, 0, 1);
  auto p = Link(kFlatVs, "", R"(#version 450 core
uniform samplerCube Sky;
layout(location = 0) out vec4 Out0;
const vec3 dirs[6] = vec3[6](vec3(1,0,0), vec3(-1,0,0), vec3(0,1,0), vec3(0,-1,0), vec3(0,0,1), vec3(0,0,-1));
void main() { Out0 = texture(Sky, dirs[int(gl_FragCoord.x)]); }
)");
  ASSERT_TRUE(p);
  // A sampler uniform holds a texture unit, which has to equal the slot given to BindTexture.
  glProgramUniform1i(p->Name(), p->Location("Sky"), 3);
  device_->BindTexture(3, &cube);
  gl::RasterDesc noCull;
  noCull.cull = 0;
  gl::DepthDesc noDepth;
  noDepth.enable = false;
  std::vector<float> quad = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, 1, 0, 1, -1, 0, -1, -1, 0};
  gl::Buffer vb(quad.size() * 4, quad.data(), false);
  device_->UseProgram(p.get());
  device_->SetVertexInput(&vb, 12, 0, {{0, 3, GL_FLOAT, false, false, 0}});
  device_->ApplyStates({}, noDepth, noCull);
  device_->Draw(GL_TRIANGLES, 0, 6);
  auto px = ReadRgba(target);
  for (uint32_t f = 0; f < 6; ++f)
    ExpectPixel(px, 6, f, 0, {faces[f][0], faces[f][1], faces[f][2], faces[f][3]}, "face");
}

// Sampling a texture while rendering to it gives undefined results in GL, so the device must make
// such a texture read as if nothing were bound.
TEST_F(GlTest, TargetBoundForWritingReadsAsUnbound) {
  gl::Texture source(gl::TextureKind::Texture2D, gl::Format::RGBA8, 4, 4, 1, 1);
  std::vector<uint8_t> red;
  for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
  ASSERT_TRUE(source.Upload(0, 0, red.data(), red.size()));
  gl::Texture out(gl::TextureKind::Texture2D, gl::Format::RGBA8, 4, 4, 1, 1);
  auto p = Link(kFlatVs, "", R"(#version 450 core
uniform sampler2D Src;
layout(location = 0) out vec4 Out0;
void main() { Out0 = texture(Src, vec2(0.5)) + vec4(0, 0, 0.5, 0); }
)");
  ASSERT_TRUE(p);
  glProgramUniform1i(p->Name(), p->Location("Src"), 0);
  std::vector<float> quad = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, 1, 0, 1, -1, 0, -1, -1, 0};
  gl::Buffer vb(quad.size() * 4, quad.data(), false);
  gl::DepthDesc noDepth;
  noDepth.enable = false;
  // In the second call source is still bound from the first when it becomes a target, and it is
  // then bound again, so the conflict arises in both orders.
  auto draw = [&](std::vector<gl::Texture*> targets) {
    device_->SetRenderTargets(targets, nullptr);
    device_->SetViewport(0, 0, 4, 4, 0, 1);
    device_->BindTexture(0, &source);
    device_->UseProgram(p.get());
    device_->SetVertexInput(&vb, 12, 0, {{0, 3, GL_FLOAT, false, false, 0}});
    device_->ApplyStates({}, noDepth, {});
    device_->Draw(GL_TRIANGLES, 0, 6);
  };
  draw({&out});
  // The shader adds 0.5 to blue, so the red source gives 255, 0, 128.
  ExpectPixel(ReadRgba(out), 4, 1, 1, {255, 0, 128, 255}, "readable");
  draw({&out, &source});
  // An unbound texture reads as (0, 0, 0, 1), which leaves just the added blue and full alpha.
  ExpectPixel(ReadRgba(out), 4, 1, 1, {0, 0, 128, 255}, "source is also a target");
}

TEST_F(GlTest, StreamOutputCountsWhatWasWrittenPerBuffer) {
  auto p = Link(R"(#version 450 core
layout(location = 0) in vec3 Position;
out vec3 vPos;
void main() { vPos = Position; }
)",
                R"(#version 450 core
layout(points) in;
layout(points, max_vertices = 2) out;
in vec3 vPos[];
out vec3 oPos;
flat out uint oId;
void main() {
  oPos = vPos[0]; oId = uint(gl_PrimitiveIDIn * 2); EmitVertex();
  oPos = vPos[0] + vec3(10.0); oId = uint(gl_PrimitiveIDIn * 2 + 1); EmitVertex();
}
)",
                "", {"oPos", "oId"});
  ASSERT_TRUE(p);
  // oPos takes 12 bytes and oId takes 4, so one record is 16 bytes.
  EXPECT_EQ(p->CaptureStride(), 16u);
  EXPECT_EQ(p->CaptureMode(), GLenum(GL_POINTS));
  std::vector<float> points = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  gl::Buffer vb(points.size() * 4, points.data(), false);
  gl::Buffer so(16 * 16, nullptr, false);
  device_->UseProgram(p.get());
  device_->SetVertexInput(&vb, 12, 0, {{0, 3, GL_FLOAT, false, false, 0}});
  device_->SetStreamTarget(&so, 0);
  device_->Draw(GL_POINTS, 0, 3);
  // written counts vertices, not bytes: the geometry stage emits two per point, so 3 points give
  // 6.
  EXPECT_EQ(so.written, 6u);
  device_->Draw(GL_POINTS, 0, 1);  // appends while still bound
  EXPECT_EQ(so.written, 8u);
  // Unbinding ends the capture before the buffer is read back.
  device_->SetStreamTarget(nullptr, 0);
  std::vector<uint8_t> bytes(8 * 16);
  glGetNamedBufferSubData(so.Name(), 0, GLsizeiptr(bytes.size()), bytes.data());
  float f[4];
  uint32_t id;
  // Record 3 is the second vertex of point 1: x is 4 + 10 = 14 and the id is 1 * 2 + 1 = 3.
  std::memcpy(f, &bytes[16 * 3], 12);
  std::memcpy(&id, &bytes[16 * 3 + 12], 4);
  EXPECT_FLOAT_EQ(f[0], 14.0f);
  EXPECT_EQ(id, 3u);
  // Record 6 is the first vertex of the second draw, point 0 again, so z is 3. This shows that the
  // draw was appended behind the six earlier records.
  std::memcpy(f, &bytes[16 * 6], 12);
  EXPECT_FLOAT_EQ(f[2], 3.0f);

  // Binding again at offset 0 starts afresh; a full buffer stops counting.
  gl::Buffer small(16 * 3, nullptr, false);
  device_->SetStreamTarget(&small, 0);
  device_->Draw(GL_POINTS, 0, 3);
  // The draw produces 6 vertices, but 3 records of 16 bytes fit.
  EXPECT_EQ(small.written, 3u);
  device_->SetStreamTarget(nullptr, 0);
}

TEST_F(GlTest, PresentShowsTheTopRowAtTheTopOfTheWindow) {
  gl::Texture color(gl::TextureKind::Texture2D, gl::Format::RGBA8, 4, 2, 1, 1);
  // Texture rows run top down: red first, then blue.
  const uint8_t rows[4 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                   0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  ASSERT_TRUE(color.Upload(0, 0, rows, sizeof rows));
  int notAWindow = 0;
  // The window is passed as an untyped pointer, so an address that is no window has to be refused
  // with false.
  EXPECT_FALSE(device_->Present(&color, &notAWindow));
  void* window = context_->CreatePbufferWindow(4, 2);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(device_->Present(&color, window));
  // Read the window back: GL's window rows run bottom-up.
  int w = 0, h = 0;
  // After this call framebuffer 0 is the window, which is what the reads below rely on.
  ASSERT_TRUE(context_->BindWindow(window, w, h));
  EXPECT_EQ(w, 4);
  uint8_t bottom[4] = {}, top[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(bottom[0], 0);
  EXPECT_EQ(bottom[2], 255);
  context_->DestroyPbufferWindow(window);
  // BindWindow moved the context to the window, so the device is made current again for whatever
  // runs next.
  ASSERT_TRUE(device_->MakeCurrent());
}

TEST(AttributeLocationTest, EngineSemanticsFixedOthersFillFreeSlots) {
  EXPECT_EQ(gl::FixedAttributeLocation("POSITION", 0), 0u);
  // TEXCOORD starts at 7, so index 3 gives 10. A semantic without a fixed place returns
  // UINT32_MAX.
  EXPECT_EQ(gl::FixedAttributeLocation("TEXCOORD", 3), 10u);
  EXPECT_EQ(gl::FixedAttributeLocation("COLOR", 0), 4u);
  EXPECT_EQ(gl::FixedAttributeLocation("VELOCITY", 0), UINT32_MAX);
  auto particle = gl::AssignAttributeLocations({{"POSITION", 0}, {"VELOCITY", 0}, {"SIZE", 0}, {"AGE", 0}, {"TYPE", 0}});
  // Semantics without a fixed place take the lowest free slot in list order. TYPE may use 4, the
  // place of COLOR, because no COLOR is in this list.
  EXPECT_EQ(particle, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  auto mesh = gl::AssignAttributeLocations({{"TEXCOORD", 0}, {"EXTRA", 0}, {"POSITION", 0}});
  // EXTRA gets 1 although POSITION comes after it: fixed places are reserved first, or EXTRA would
  // have taken 0.
  EXPECT_EQ(mesh, (std::vector<uint32_t>{7, 1, 0}));
  std::vector<std::pair<std::string, uint32_t>> many;
  // 17 inputs are one more than the 16 locations GL guarantees; an empty result signals that they
  // do not fit.
  for (uint32_t i = 0; i < 17; ++i) many.push_back({"X", i});
  EXPECT_TRUE(gl::AssignAttributeLocations(many).empty());
}

}  // namespace
