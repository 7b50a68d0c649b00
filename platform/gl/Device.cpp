/*
 * Runs the process's single GL device and the buffers, textures and programs drawn with it. The
 * device keeps copies of the state it last sent and skips calls that would change nothing, so code
 * that touches the same GL state must put it back. Create needs a context provider set beforehand;
 * callers then set targets, states, program and vertex input before Draw or DrawIndexed, which
 * both go through Captured to add stream output. Resource destructors call back into the device
 * first, as it holds raw pointers and GL names that would otherwise go stale.
 */
#include "platform/gl/Device.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gl/Context.h"

namespace gl {
namespace {

// Null before Create and after Destroy; resource destructors test it so that they can run without
// a device.
Device* theDevice = nullptr;

// Rows must stay in the order of the Format enum, because Info indexes this table by the enum's
// value. BGRA8 shares its storage format with RGBA8 and differs in the byte order of transfers.
const FormatInfo kFormats[] = {
    {0, 0, 0, 0, false, false},                                                  // Unknown
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false},                      // RGBA8
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false},                      // BGRA8
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false},                       // RGBA16F
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false},                           // RGBA32F
    {GL_R32F, GL_RED, GL_FLOAT, 4, false, false},                                // R32F
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false},                           // R16F
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false},                           // RG16F
    {GL_RG32F, GL_RG, GL_FLOAT, 8, false, false},                                // RG32F
    {GL_RGB32F, GL_RGB, GL_FLOAT, 12, false, false},                             // RGB32F
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false},                          // R8
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false},                    // BC1
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false},                   // BC2
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false},                   // BC3
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true},  // D24S8
};

constexpr uint32_t kLocationCount = 16;  // the least GL 4.5 guarantees

// Size of one captured output, counted as 4 bytes per component, so a vec3 gives 12. Link sums
// these into the stride.
uint32_t CapturedBytes(GLenum type) {
  switch (type) {
    case GL_FLOAT: case GL_INT: case GL_UNSIGNED_INT: return 4;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_UNSIGNED_INT_VEC2: return 8;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_UNSIGNED_INT_VEC3: return 12;
    case GL_FLOAT_VEC4: case GL_INT_VEC4: case GL_UNSIGNED_INT_VEC4: return 16;
    case GL_FLOAT_MAT4: return 64;
    default: return 0;
  }
}

}  // namespace

// A value past the table falls back to the Unknown row, whose zero sizes make SurfaceBytes return
// 0.
const FormatInfo& Info(Format format) {
  size_t i = size_t(format);
  return kFormats[i < std::size(kFormats) ? i : 0];
}

uint64_t SurfaceBytes(Format format, uint32_t width, uint32_t height, uint32_t depth) {
  const FormatInfo& f = Info(format);
  // Partial blocks count as whole ones: a 5x5 BC1 surface has (5+3)/4 = 2 blocks each way, so 4
  // blocks of 8 bytes, 32 in total.
  if (f.compressed) return uint64_t((width + 3) / 4) * ((height + 3) / 4) * f.bytes * depth;
  return uint64_t(width) * height * depth * f.bytes;
}

// ---- Buffer ----
Buffer::Buffer(uint64_t size, const void* data, bool dynamic) : size_(size) {
  glCreateBuffers(1, &name_);
  glNamedBufferData(name_, GLsizeiptr(size), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}
Buffer::~Buffer() {
  // The device's stream target is a raw pointer to this object, so it is cleared while the object
  // still exists.
  if (theDevice && theDevice->StreamTarget() == this) theDevice->SetStreamTarget(nullptr, 0);
  // Must come before the name is deleted: GL may hand the same name to a later buffer, which the
  // cached input would then take for one already bound.
  if (theDevice) theDevice->Forget(this);
  glDeleteBuffers(1, &name_);
}

// ---- Texture ----
Texture::Texture(TextureKind kind, Format format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mips)
    : kind_(kind), format_(format), width_(width), height_(height), depth_(std::max(1u, depth)),
      mips_(std::max(1u, mips)) {
  // Target() reads kind_, which the initializer list has already set.
  glCreateTextures(Target(), 1, &name_);
  const GLenum internal = Info(format).internal;
  // Storage is immutable, so size, format and mip count are fixed from here on and Upload can only
  // replace contents. For a cube, the 2D call allocates all six faces.
  if (kind == TextureKind::Texture3D) glTextureStorage3D(name_, GLsizei(mips_), internal, GLsizei(width), GLsizei(height), GLsizei(depth_));
  else glTextureStorage2D(name_, GLsizei(mips_), internal, GLsizei(width), GLsizei(height));
  if (!Info(format).depth) {
    // A mipmap filter is chosen only when there is more than one level to blend between.
    glTextureParameteri(name_, GL_TEXTURE_MIN_FILTER, mips_ > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTextureParameteri(name_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = kind == TextureKind::Cube ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTextureParameteri(name_, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(name_, GL_TEXTURE_WRAP_T, wrap);
    glTextureParameteri(name_, GL_TEXTURE_WRAP_R, wrap);
  }
}

Texture::~Texture() {
  // Detaches the texture from the device's framebuffer and clears remembered pointers before the
  // name becomes free for reuse.
  if (theDevice) theDevice->Forget(this);
  glDeleteTextures(1, &name_);
}

// The remembered values start at GL's defaults, 0 and 1000, so a first call with that range sends
// nothing.
void Texture::SetLevels(GLint base, GLint max) {
  if (base != baseLevel_) glTextureParameteri(name_, GL_TEXTURE_BASE_LEVEL, base);
  if (max != maxLevel_) glTextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, max);
  baseLevel_ = base;
  maxLevel_ = max;
}

GLenum Texture::Target() const {
  switch (kind_) {
    case TextureKind::Texture3D: return GL_TEXTURE_3D;
    case TextureKind::Cube: return GL_TEXTURE_CUBE_MAP;
    case TextureKind::Texture2D: break;
  }
  return GL_TEXTURE_2D;
}

// Returns false without touching GL when the surface does not exist or the byte count differs from
// the level's size; data must hold that many bytes.
bool Texture::Upload(uint32_t face, uint32_t mip, const void* data, uint64_t bytes) {
  if (mip >= mips_ || face >= (kind_ == TextureKind::Cube ? 6u : 1u)) return false;
  // Sizes halve per level but stop at 1: an 8x2 texture at mip 2 is 2x1.
  const uint32_t w = std::max(1u, width_ >> mip), h = std::max(1u, height_ >> mip);
  // Only a volume loses slices with each mip; a 2D texture or cube face is one slice deep.
  const uint32_t d = kind_ == TextureKind::Texture3D ? std::max(1u, depth_ >> mip) : 1u;
  if (bytes != SurfaceBytes(format_, w, h, d)) return false;
  const FormatInfo& f = Info(format_);
  // The 3D sub-image calls address a cube's faces as layers, so the face number becomes the z
  // offset with a depth of 1.
  const GLint z = kind_ == TextureKind::Cube ? GLint(face) : 0;
  if (f.compressed) {
    if (kind_ == TextureKind::Texture2D)
      glCompressedTextureSubImage2D(name_, GLint(mip), 0, 0, GLsizei(w), GLsizei(h), f.internal, GLsizei(bytes), data);
    else
      glCompressedTextureSubImage3D(name_, GLint(mip), 0, 0, z, GLsizei(w), GLsizei(h), GLsizei(d), f.internal,
                                    GLsizei(bytes), data);
  } else if (kind_ == TextureKind::Texture2D) {
    glTextureSubImage2D(name_, GLint(mip), 0, 0, GLsizei(w), GLsizei(h), f.format, f.type, data);
  } else {
    glTextureSubImage3D(name_, GLint(mip), 0, 0, z, GLsizei(w), GLsizei(h), GLsizei(d), f.format, f.type, data);
  }
  return glGetError() == GL_NO_ERROR;
}

// ---- Program ----
std::unique_ptr<Program> Program::Link(const std::string& vertex, const std::string& geometry,
                                       const std::string& pixel, const std::vector<std::string>& captured,
                                       std::string& log) {
  // Held in a unique_ptr from the start, so a failed return also deletes the GL program through
  // the destructor.
  std::unique_ptr<Program> p(new Program());
  p->name_ = glCreateProgram();
  std::vector<GLuint> shaders;
  bool ok = true;
  const std::pair<GLenum, const std::string*> stages[] = {
      {GL_VERTEX_SHADER, &vertex}, {GL_GEOMETRY_SHADER, &geometry}, {GL_FRAGMENT_SHADER, &pixel}};
  for (const auto& [type, source] : stages) {
    if (source->empty()) continue;
    GLuint s = glCreateShader(type);
    const char* text = source->c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint status = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &status);
    // A failed stage does not end the loop, so the log gathers the messages of the later stages
    // too; linking is skipped.
    if (!status) {
      char buffer[4096] = {};
      glGetShaderInfoLog(s, sizeof buffer - 1, nullptr, buffer);
      log += buffer;
      ok = false;
    }
    glAttachShader(p->name_, s);
    shaders.push_back(s);
  }
  p->hasPixel_ = !pixel.empty();
  if (ok) {
    std::vector<const char*> names;
    for (const std::string& n : captured) names.push_back(n.c_str());
    // Captured outputs take effect at link time, so they have to be named before glLinkProgram.
    if (!names.empty()) glTransformFeedbackVaryings(p->name_, GLsizei(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(p->name_);
    GLint status = 0;
    glGetProgramiv(p->name_, GL_LINK_STATUS, &status);
    if (!status) {
      char buffer[4096] = {};
      glGetProgramInfoLog(p->name_, sizeof buffer - 1, nullptr, buffer);
      log += buffer;
      ok = false;
    }
  }
  // Attached shaders are merely flagged for deletion here and go away with the program.
  for (GLuint s : shaders) glDeleteShader(s);
  if (!ok) return nullptr;
  // The stride is summed from what the linker reports, not from the names. A vec3 followed by a
  // vec2 gives 12 + 8 = 20 bytes; an array multiplies its element size by its length.
  for (GLuint i = 0; i < GLuint(captured.size()); ++i) {
    GLsizei length = 0, size = 0;
    GLenum type = 0;
    char name[256];
    glGetTransformFeedbackVarying(p->name_, i, sizeof name, &length, &size, &type, name);
    p->captureStride_ += CapturedBytes(type) * uint32_t(std::max(1, size));
  }
  if (!captured.empty()) {
    GLint outType = GL_POINTS;
    // Transform feedback writes strips out as separate primitives, so a strip output type maps to
    // the matching list mode. Without a geometry stage the mode stays GL_POINTS, and GL then
    // requires the draw itself to use points.
    if (!geometry.empty()) glGetProgramiv(p->name_, GL_GEOMETRY_OUTPUT_TYPE, &outType);
    p->captureMode_ = outType == GL_LINE_STRIP ? GL_LINES : outType == GL_TRIANGLE_STRIP ? GL_TRIANGLES : GL_POINTS;
  }
  return p;
}

Program::~Program() {
  // Unbinding first keeps the device from holding a dangling pointer and lets GL free the program
  // at once, since a program in use is only flagged.
  if (theDevice && theDevice->CurrentProgram() == this) theDevice->UseProgram(nullptr);
  glDeleteProgram(name_);
}

// Gives -1 when the linked program has no active uniform of that name.
GLint Program::Location(const std::string& uniform) const { return glGetUniformLocation(name_, uniform.c_str()); }

// ---- Device ----
Device* Device::Create(std::string& error) {
  // Later calls return the existing device and leave error untouched.
  if (theDevice) return theDevice;
  ContextProvider* provider = GetContextProvider();
  // The context must be current before the version check and the object creation below, as these
  // query or call GL.
  if (!provider || !provider->MakeCurrent()) {
    error = "no GL context";
    return nullptr;
  }
  if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) {
    error = "OpenGL 4.5 is not available";
    return nullptr;
  }
  auto* d = new Device();
  // One vertex array serves the device's whole life and stays bound; SetVertexInput and
  // SetIndexBuffer edit it by name. The core profile cannot draw without one.
  glCreateVertexArrays(1, &d->vao_);
  glBindVertexArray(d->vao_);
  glCreateFramebuffers(1, &d->fbo_);
  // Complete even with nothing attached, for stream output without targets.
  glNamedFramebufferParameteri(d->fbo_, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
  glNamedFramebufferParameteri(d->fbo_, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
  // A scratch framebuffer for textures that are not current targets. ClearColor, ClearDepth and
  // Present attach a texture to it and detach it again when done.
  glCreateFramebuffers(1, &d->readFbo_);
  glCreateTransformFeedbacks(1, &d->feedback_);
  glGenQueries(1, &d->query_);
  // Gives the top-left origin and 0..1 depth range that the viewport, winding and Present code
  // rely on.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  // Rows are tightly packed, as SurfaceBytes assumes. With GL's default alignment of 4, a 3-pixel
  // R8 row would be read as 4 bytes instead of 3.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, d->fbo_);
  theDevice = d;
  return d;
}

Device* Device::Get() { return theDevice; }

// The context has to be current, since the destructor deletes GL objects. Resources deleted
// afterwards see a null device and skip its bookkeeping, but still make their own GL delete calls.
void Device::Destroy() {
  delete theDevice;
  theDevice = nullptr;
}

Device::~Device() {
  glDeleteQueries(1, &query_);
  glDeleteTransformFeedbacks(1, &feedback_);
  glDeleteFramebuffers(1, &readFbo_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteVertexArrays(1, &vao_);
}

std::vector<uint32_t> AssignAttributeLocations(const std::vector<std::pair<std::string, uint32_t>>& inputs) {
  std::vector<uint32_t> result(inputs.size(), UINT32_MAX);
  bool used[kLocationCount] = {};
  // Fixed semantics are placed first, so a free one listed earlier cannot take their slot: for FOO
  // 0 then POSITION 0, POSITION gets 0 and FOO gets 1.
  for (size_t i = 0; i < inputs.size(); ++i) {
    result[i] = FixedAttributeLocation(inputs[i].first, inputs[i].second);
    if (result[i] != UINT32_MAX) {
      // Two inputs that claim the same fixed location make the whole assignment fail with an empty
      // result.
      if (used[result[i]]) return {};
      used[result[i]] = true;
    }
  }
  // Other semantics take the lowest locations this program leaves free.
  uint32_t next = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (result[i] != UINT32_MAX) continue;
    while (next < kLocationCount && used[next]) ++next;
    // More inputs than locations also gives an empty list. An empty input list returns the same,
    // so callers have to tell the two apart by the inputs.
    if (next == kLocationCount) return {};
    used[next] = true;
    result[i] = next;
  }
  return result;
}

// Matching is case-sensitive and depends on the index: TEXCOORD 3 gives 7 + 3 = 10, while POSITION
// 1 has no fixed location.
uint32_t FixedAttributeLocation(const std::string& semantic, uint32_t index) {
  static const std::pair<const char*, uint32_t> fixed[] = {
      {"POSITION", 0}, {"NORMAL", 1}, {"BINORMAL", 2}, {"TANGENT", 3}, {"BONE_INDEX", 5}, {"BONE_WEIGHT", 6}};
  for (const auto& [name, location] : fixed)
    if (semantic == name && index == 0) return location;
  if (semantic == "COLOR" && index == 0) return 4;
  // The second colour sits at 15 because 5 to 14 belong to the bone and texture coordinate
  // semantics.
  if (semantic == "COLOR" && index == 1) return 15;
  if (semantic == "TEXCOORD" && index < 8) return 7 + index;
  return UINT32_MAX;
}

bool Device::MakeCurrent() {
  ContextProvider* provider = GetContextProvider();
  return provider && provider->MakeCurrent();
}

void Device::SetRenderTargets(const std::vector<Texture*>& colors, Texture* depth) {
  colors_ = colors;
  depth_ = depth;
  std::vector<GLenum> buffers;
  // Slots 0 to 7 are colours and slot 8 is depth-stencil; a slot with no texture gets name 0,
  // which detaches what was there.
  for (uint32_t i = 0; i < 9; ++i) {
    Texture* t = i == 8 ? depth : i < colors.size() ? colors[i] : nullptr;
    const GLuint name = t ? t->Name() : 0;
    // Gaps are kept as GL_NONE so that shader output i still reaches target i: with targets A,
    // null, B the list is attachment 0, none, attachment 2.
    if (i < 8) buffers.push_back(t ? GL_COLOR_ATTACHMENT0 + i : GL_NONE);
    if (targetsKnown_ && attached_[i] == name) continue;
    glNamedFramebufferTexture(fbo_, i == 8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0 + i, name, 0);
    attached_[i] = name;
  }
  while (!buffers.empty() && buffers.back() == GL_NONE) buffers.pop_back();
  if (!targetsKnown_ || buffers != drawBuffers_)
    glNamedFramebufferDrawBuffers(fbo_, GLsizei(buffers.size()), buffers.empty() ? nullptr : buffers.data());
  drawBuffers_ = std::move(buffers);
  targetsKnown_ = true;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // A texture that became a target is no longer readable.
  for (uint32_t unit = 0; unit < 32; ++unit) {
    Texture* t = bound_[unit];
    // Sampling a texture while drawing into it is undefined in GL, hence the unbinding. The null
    // test keeps empty units from matching an absent depth target.
    if (t && (t == depth || std::find(colors.begin(), colors.end(), t) != colors.end())) {
      glBindTextureUnit(unit, 0);
      bound_[unit] = nullptr;
    }
  }
}

void Device::SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth) {
  // Window row 0 is the top row, so the top-left origin maps without a flip.
  const float wanted[6] = {x, y, width, height, minDepth, maxDepth};
  // Compares the values exactly; any difference sends both viewport and depth range.
  if (viewportKnown_ && std::equal(wanted, wanted + 6, viewport_)) return;
  glViewportIndexedf(0, x, y, width, height);
  glDepthRangeIndexed(0, minDepth, maxDepth);
  std::copy(wanted, wanted + 6, viewport_);
  viewportKnown_ = true;
}

void Device::ClearColor(Texture* target, const float rgba[4]) {
  // Clears ignore the write mask; the pass's mask is put back afterwards.
  GLboolean mask[4];
  // Putting the mask back also keeps blend_ in step with GL, so ApplyStates can go on skipping
  // unchanged masks.
  glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  bool bound = false;
  for (size_t i = 0; i < colors_.size() && !bound; ++i) {
    if (colors_[i] == target) {
      // The clear takes a draw buffer index, which equals the slot number because SetRenderTargets
      // keeps the gaps.
      glClearNamedFramebufferfv(fbo_, GL_COLOR, GLint(i), rgba);
      bound = true;
    }
  }
  // A texture that is not a current target is cleared at its top level through the scratch
  // framebuffer, leaving the attached targets alone.
  if (!bound) {
    glNamedFramebufferTexture(readFbo_, GL_COLOR_ATTACHMENT0, target->Name(), 0);
    glNamedFramebufferDrawBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
    glClearNamedFramebufferfv(readFbo_, GL_COLOR, 0, rgba);
    glNamedFramebufferTexture(readFbo_, GL_COLOR_ATTACHMENT0, 0, 0);
  }
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
}

void Device::ClearDepth(Texture* target, bool depth, float depthValue, bool stencil, uint8_t stencilValue) {
  // With no target or nothing selected, this returns before touching GL state.
  if (!target || (!depth && !stencil)) return;
  const GLuint fbo = target == depth_ ? fbo_ : readFbo_;
  if (fbo == readFbo_) glNamedFramebufferTexture(readFbo_, GL_DEPTH_STENCIL_ATTACHMENT, target->Name(), 0);
  GLboolean depthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  // GL applies the depth and stencil write masks to clears as well, so both are opened. The depth
  // mask is restored below, as ApplyStates tracks it.
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  const GLint s = stencilValue;
  // The combined call clears both parts at once; the other two leave the part that was not asked
  // for unchanged.
  if (depth && stencil) glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depthValue, s);
  else if (depth) glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depthValue);
  else glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
  glDepthMask(depthMask);
  if (fbo == readFbo_) glNamedFramebufferTexture(readFbo_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
}

void Device::Forget(Texture* texture) {
  bool attached = depth_ == texture;
  for (Texture*& t : colors_)
    if (t == texture) {
      t = nullptr;
      attached = true;
    }
  if (depth_ == texture) depth_ = nullptr;
  // Sends the targets again with nulls in place, which detaches the texture and resets attached_.
  // Otherwise a new texture given the same GL name would seem attached already. Passing colors_ to
  // a method that assigns it is a harmless self-assignment.
  if (attached) SetRenderTargets(colors_, depth_);
  // GL itself empties the units when the texture is deleted, so only the pointers need clearing; a
  // new texture at the same address must not look bound.
  for (Texture*& t : bound_)
    if (t == texture) t = nullptr;
}

void Device::Forget(Buffer* buffer) {
  // Name 0 makes the next SetVertexInput or SetIndexBuffer with a real buffer bind it again.
  if (vertexBuffer_ == buffer->Name()) vertexBuffer_ = 0;
  if (indexBuffer_ == buffer->Name()) indexBuffer_ = 0;
}

// Units from 32 up are ignored. A unit left empty because its texture was a target stays empty
// until this is called again after the targets change.
void Device::BindTexture(uint32_t unit, Texture* texture) {
  if (unit >= 32) return;
  if (texture && (texture == depth_ || std::find(colors_.begin(), colors_.end(), texture) != colors_.end()))
    texture = nullptr;
  if (bound_[unit] == texture) return;
  bound_[unit] = texture;
  glBindTextureUnit(unit, texture ? texture->Name() : 0);
}

void Device::ApplyStates(const BlendDesc& blend, const DepthDesc& depth, const RasterDesc& raster) {
  // False on the first call, which therefore sends the state whatever the defaults say.
  const bool known = statesKnown_;
  // This is a reference to the member, not a copy, as are d0 and r0; the new state may be stored
  // only after the last comparison.
  const BlendDesc& b0 = blend_;
  if (!known || blend.enable != b0.enable) {
    if (blend.enable) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
  }
  if (!known || blend.src != b0.src || blend.dest != b0.dest || blend.srcAlpha != b0.srcAlpha ||
      blend.destAlpha != b0.destAlpha)
    glBlendFuncSeparate(blend.src, blend.dest, blend.srcAlpha, blend.destAlpha);
  if (!known || blend.op != b0.op || blend.opAlpha != b0.opAlpha) glBlendEquationSeparate(blend.op, blend.opAlpha);
  if (!known || blend.writeMask != b0.writeMask) {
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, so a mask of 7 writes colour but
    // keeps alpha.
    const GLboolean r = (blend.writeMask & 1) != 0, g = (blend.writeMask & 2) != 0, b = (blend.writeMask & 4) != 0,
                    a = (blend.writeMask & 8) != 0;
    glColorMask(r, g, b, a);
  }
  const DepthDesc& d0 = depthState_;
  if (!known || depth.enable != d0.enable) {
    if (depth.enable) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
  }
  if (!known || depth.func != d0.func) glDepthFunc(depth.func);
  if (!known || depth.write != d0.write) glDepthMask(depth.write ? GL_TRUE : GL_FALSE);
  const RasterDesc& r0 = raster_;
  // Whether culling is on and which face is culled are tracked apart. Going from back to none and
  // to back again toggles the enable without sending the face, since cullFace_ outlives the none.
  if (!known || bool(raster.cull) != bool(r0.cull)) {
    if (raster.cull) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
  }
  if (raster.cull && (!known || raster.cull != cullFace_)) {
    glCullFace(raster.cull);
    cullFace_ = raster.cull;
  }
  // The upper-left clip origin keeps on-screen winding, so Direct3D's clockwise front
  // faces are GL's clockwise ones.
  if (!known || raster.frontCounterClockwise != r0.frontCounterClockwise)
    glFrontFace(raster.frontCounterClockwise ? GL_CCW : GL_CW);
  if (!known || raster.wireframe != r0.wireframe) glPolygonMode(GL_FRONT_AND_BACK, raster.wireframe ? GL_LINE : GL_FILL);
  blend_ = blend;
  depthState_ = depth;
  raster_ = raster;
  statesKnown_ = true;
}

void Device::UseProgram(Program* program) {
  // Compares object pointers, which holds because a program unbinds itself before it is destroyed.
  if (program == program_) return;
  program_ = program;
  glUseProgram(program ? program->Name() : 0);
}

void Device::SetVertexInput(Buffer* buffer, uint32_t stride, uint32_t offset, const std::vector<VertexAttrib>& attribs) {
  const GLuint name = buffer ? buffer->Name() : 0;
  // The attributes read from binding 0, so switching buffer, offset or stride needs just this one
  // call and leaves their formats alone.
  if (name != vertexBuffer_ || GLintptr(offset) != vertexOffset_ || GLsizei(stride) != vertexStride_) {
    glVertexArrayVertexBuffer(vao_, 0, name, GLintptr(offset), GLsizei(stride));
    vertexBuffer_ = name;
    vertexOffset_ = GLintptr(offset);
    vertexStride_ = GLsizei(stride);
  }
  bool wanted[kLocationCount] = {};
  for (const VertexAttrib& a : attribs) {
    if (a.location >= kLocationCount) continue;
    wanted[a.location] = true;
    AttribState& state = attribs_[a.location];
    const VertexAttrib& f = state.format;
    // A disabled attribute does not count as the same, so its format is sent again when it comes
    // back.
    const bool same = state.enabled && f.components == a.components && f.type == a.type &&
                      f.normalized == a.normalized && f.integer == a.integer && f.offset == a.offset;
    if (same) continue;
    if (!state.enabled) glEnableVertexArrayAttrib(vao_, a.location);
    if (a.integer) glVertexArrayAttribIFormat(vao_, a.location, a.components, a.type, a.offset);
    else glVertexArrayAttribFormat(vao_, a.location, a.components, a.type, a.normalized, a.offset);
    // By default GL ties each attribute to the binding of its own number, so it has to be pointed
    // at binding 0.
    glVertexArrayAttribBinding(vao_, a.location, 0);
    state.enabled = true;
    state.format = a;
  }
  // Arrays left on from an earlier layout would still be fetched from the new buffer, so those not
  // named this time are switched off.
  for (GLuint i = 0; i < kLocationCount; ++i) {
    if (wanted[i] || !attribs_[i].enabled) continue;
    glDisableVertexArrayAttrib(vao_, i);
    attribs_[i].enabled = false;
  }
}

void Device::SetIndexBuffer(Buffer* buffer, GLenum type, uint32_t offset) {
  const GLuint name = buffer ? buffer->Name() : 0;
  // Just the buffer is GL state; type and offset are kept for DrawIndexed to use when it draws.
  if (name != indexBuffer_) glVertexArrayElementBuffer(vao_, name);
  indexBuffer_ = name;
  indexType_ = type;
  indexOffset_ = offset;
}

void Device::SetStreamTarget(Buffer* buffer, uint32_t offset) {
  streamTarget_ = buffer;
  // Without UINT32_MAX the counters restart at the given offset, clamped to the buffer's size so
  // that the room computed in Captured cannot underflow.
  if (buffer && offset != UINT32_MAX) {
    buffer->written = 0;
    buffer->writeOffset = std::min<uint64_t>(offset, buffer->Size());
  }
}

// Runs the draw with the stream output and pixel-less handling around it. Capturing needs both a
// stream target and a program linked with captured outputs; otherwise the draw runs plainly.
template <typename Fn>
void Device::Captured(GLenum mode, Fn&& draw) {
  const bool capture = streamTarget_ && program_ && program_->CaptureStride() > 0;
  // Without a pixel stage nothing reaches the colour targets; only depth is written, and
  // with no depth test either there is nothing to rasterize at all.
  const bool noPixel = program_ && !program_->HasPixelStage();
  // Asks GL for the real depth test state. Discarding still lets the vertex and geometry stages
  // run, so capture works.
  const bool discard = noPixel && !glIsEnabled(GL_DEPTH_TEST);
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  if (noPixel && !discard) {
    glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  }
  if (discard) glEnable(GL_RASTERIZER_DISCARD);
  // Used on both exits, so the colour mask and discard setting return to what ApplyStates
  // remembers.
  auto restore = [&] {
    if (discard) glDisable(GL_RASTERIZER_DISCARD);
    if (noPixel && !discard) glColorMask(mask[0], mask[1], mask[2], mask[3]);
  };
  if (!capture) {
    draw();
    restore();
    return;
  }
  (void)mode;
  const uint32_t stride = program_->CaptureStride();
  Buffer* target = streamTarget_;
  const uint64_t room = target->Size() - target->writeOffset;
  // The feedback object is bound first because it holds the indexed buffer binding; the buffer is
  // likewise unbound below while the object is still bound.
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback_);
  // Starts at writeOffset, so successive draws append to one another.
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, target->Name(), GLintptr(target->writeOffset),
                    GLsizeiptr(room));
  glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query_);
  glBeginTransformFeedback(program_->CaptureMode());
  draw();
  glEndTransformFeedback();
  glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  GLuint primitives = 0;
  // Waits for the GPU to finish the count, because the offset for the next draw depends on it.
  glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &primitives);
  const GLenum m = program_->CaptureMode();
  // The query counts primitives, not vertices: 10 triangles make 30 vertices, and at a stride of
  // 20 the offset moves on by 600 bytes.
  const uint32_t vertices = primitives * (m == GL_TRIANGLES ? 3u : m == GL_LINES ? 2u : 1u);
  target->written += vertices;
  target->writeOffset += uint64_t(vertices) * stride;
  restore();
}

void Device::Draw(GLenum mode, uint32_t first, uint32_t count) {
  if (count == 0) return;
  Captured(mode, [&] { glDrawArrays(mode, GLint(first), GLsizei(count)); });
}

void Device::DrawIndexed(GLenum mode, uint32_t count, uint32_t firstIndex, int32_t baseVertex) {
  if (count == 0) return;
  const uint32_t size = indexType_ == GL_UNSIGNED_INT ? 4 : 2;
  // A byte position in the bound index buffer, which GL takes in the form of a pointer. With
  // offset 100, first index 6 and 16-bit indices it is 100 + 6 * 2 = 112.
  const uintptr_t offset = indexOffset_ + uintptr_t(firstIndex) * size;
  Captured(mode, [&] {
    glDrawElementsBaseVertex(mode, GLsizei(count), indexType_, reinterpret_cast<const void*>(offset), baseVertex);
  });
}

bool Device::Present(Texture* color, void* window) {
  ContextProvider* provider = GetContextProvider();
  int width = 0, height = 0;
  // Binding the window comes first, as it makes framebuffer 0 the window's and gives the size to
  // scale to.
  if (!provider || !color || !provider->BindWindow(window, width, height)) return false;
  // Our rows run top-down; the window's run bottom-up.
  glNamedFramebufferTexture(readFbo_, GL_COLOR_ATTACHMENT0, color->Name(), 0);
  glNamedFramebufferReadBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
  // The destination runs from height to 0, which flips the image; linear filtering covers a window
  // whose size differs from the texture's.
  glBlitNamedFramebuffer(readFbo_, 0, 0, 0, GLint(color->Width()), GLint(color->Height()), 0, height, width, 0,
                         GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glNamedFramebufferTexture(readFbo_, GL_COLOR_ATTACHMENT0, 0, 0);
  provider->SwapWindow(window);
  // Leaves the window's drawable and rebinds the device's framebuffer, so that later draws go to
  // the current targets again.
  provider->MakeCurrent();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  return true;
}

bool Device::Read(Texture* texture, uint32_t face, uint32_t mip, std::vector<uint8_t>& out) {
  const FormatInfo& f = Info(texture->GetFormat());
  // Compressed and depth formats are refused, as is a mip the texture does not have.
  if (f.compressed || f.depth || mip >= texture->Mips()) return false;
  const uint32_t w = std::max(1u, texture->Width() >> mip), h = std::max(1u, texture->Height() >> mip);
  const uint32_t d = texture->Kind() == TextureKind::Texture3D ? std::max(1u, texture->Depth() >> mip) : 1u;
  const bool bytes = f.type == GL_UNSIGNED_BYTE;
  const uint32_t channels = f.format == GL_RED ? 1 : f.format == GL_RG ? 2 : f.format == GL_RGB ? 3 : 4;
  // Half floats are widened to 32-bit floats: a 2x2 RGBA16F surface gives 2 * 2 * 4 * 4 = 64
  // bytes.
  out.assign(uint64_t(w) * h * d * channels * (bytes ? 1 : 4), 0);
  const GLenum type = bytes ? GL_UNSIGNED_BYTE : GL_FLOAT;
  // The face matters for cubes alone; a volume is read with its slices together.
  const GLint z = texture->Kind() == TextureKind::Cube ? GLint(face) : 0;
  glGetTextureSubImage(texture->Name(), GLint(mip), 0, 0, z, GLsizei(w), GLsizei(h), GLsizei(d), f.format, type,
                       GLsizei(out.size()), out.data());
  return glGetError() == GL_NO_ERROR;
}

}  // namespace gl
