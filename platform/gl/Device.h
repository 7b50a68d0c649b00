#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One OpenGL 4.5 core device shared by the Direct3D layers. Direct3D conventions hold
// here: depth 0..1, row 0 of every texture and target is the top row, and matrices are
// uploaded as stored so that GLSL `M * v` equals HLSL `mul(v, M)`.
namespace gl {

enum class Format : uint32_t {
  Unknown, RGBA8, BGRA8, RGBA16F, RGBA32F, R32F, R16F, RG16F, RG32F, RGB32F, R8, BC1, BC2, BC3, D24S8
};

struct FormatInfo {
  GLenum internal;
  GLenum format;  // upload/read format (0 for compressed)
  GLenum type;
  uint32_t bytes;  // per pixel, or per 4x4 block when compressed
  bool compressed;
  bool depth;
};
const FormatInfo& Info(Format format);
// Bytes of one whole surface (one face, one mip, all slices).
uint64_t SurfaceBytes(Format format, uint32_t width, uint32_t height, uint32_t depth);

enum class TextureKind { Texture2D, Texture3D, Cube };

class Buffer {
 public:
  Buffer(uint64_t size, const void* data, bool dynamic);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  GLuint Name() const { return name_; }
  uint64_t Size() const { return size_; }
  // Vertices written by stream output since the buffer was last bound as a target at offset 0.
  uint32_t written = 0;
  uint64_t writeOffset = 0;

 private:
  GLuint name_ = 0;
  uint64_t size_ = 0;
};

class Texture {
 public:
  Texture(TextureKind kind, Format format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mips);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  // Replaces one whole surface; `bytes` must be SurfaceBytes of that level.
  bool Upload(uint32_t face, uint32_t mip, const void* data, uint64_t bytes);
  GLuint Name() const { return name_; }
  TextureKind Kind() const { return kind_; }
  Format GetFormat() const { return format_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Depth() const { return depth_; }
  uint32_t Mips() const { return mips_; }
  GLenum Target() const;
  // The mip range sampling sees; set only when it differs from the last one set.
  void SetLevels(GLint base, GLint max);

 private:
  GLuint name_ = 0;
  GLint baseLevel_ = 0, maxLevel_ = 1000;  // GL's defaults
  TextureKind kind_;
  Format format_;
  uint32_t width_, height_, depth_, mips_;
};

class Program {
 public:
  // Links the given stages (an empty source is left out); `captured` names the outputs
  // stream output writes, interleaved in that order.
  static std::unique_ptr<Program> Link(const std::string& vertex, const std::string& geometry,
                                       const std::string& pixel, const std::vector<std::string>& captured,
                                       std::string& log);
  ~Program();
  GLuint Name() const { return name_; }
  GLint Location(const std::string& uniform) const;
  // Bytes per captured vertex and the primitive kind captured (0 when nothing is).
  uint32_t CaptureStride() const { return captureStride_; }
  GLenum CaptureMode() const { return captureMode_; }
  bool HasPixelStage() const { return hasPixel_; }

 private:
  Program() = default;
  GLuint name_ = 0;
  uint32_t captureStride_ = 0;
  GLenum captureMode_ = 0;
  bool hasPixel_ = false;
};

struct BlendDesc {
  bool enable = false;
  GLenum src = GL_ONE, dest = GL_ZERO, op = GL_FUNC_ADD;
  GLenum srcAlpha = GL_ONE, destAlpha = GL_ZERO, opAlpha = GL_FUNC_ADD;
  uint32_t writeMask = 15;
};
struct DepthDesc {
  bool enable = true;
  bool write = true;
  GLenum func = GL_LESS;
};
struct RasterDesc {
  GLenum cull = GL_BACK;  // 0 for none
  bool wireframe = false;
  bool frontCounterClockwise = false;
};

struct VertexAttrib {
  uint32_t location;
  GLint components;
  GLenum type;
  bool normalized;
  bool integer;
  uint32_t offset;
};

// Attribute locations: the engine's vertex semantics have fixed ones (POSITION 0 ...
// TEXCOORD0-7 at 7-14); any other semantic takes a location its program leaves free, so
// inputs are matched to programs by (semantic, index), never by location alone.
uint32_t FixedAttributeLocation(const std::string& semantic, uint32_t index);  // UINT32_MAX: none
// Locations for one program's inputs in order; empty when they do not fit in 16.
std::vector<uint32_t> AssignAttributeLocations(const std::vector<std::pair<std::string, uint32_t>>& inputs);

class Device {
 public:
  // Made once over the current context provider; null with a reason when no GL 4.5 core
  // context can be had.
  static Device* Create(std::string& error);
  static Device* Get();
  static void Destroy();

  bool MakeCurrent();
  void SetRenderTargets(const std::vector<Texture*>& colors, Texture* depth);
  void SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth);
  void ClearColor(Texture* target, const float rgba[4]);
  void ClearDepth(Texture* target, bool depth, float depthValue, bool stencil, uint8_t stencilValue);
  // A texture that is a current render target binds as nothing.
  void BindTexture(uint32_t unit, Texture* texture);
  void ApplyStates(const BlendDesc& blend, const DepthDesc& depth, const RasterDesc& raster);
  void UseProgram(Program* program);
  Program* CurrentProgram() const { return program_; }
  // Drops every binding of a texture about to be deleted.
  void Forget(Texture* texture);
  // GL unbinds a deleted buffer from the vertex input; the remembered input follows.
  void Forget(Buffer* buffer);
  void SetVertexInput(Buffer* buffer, uint32_t stride, uint32_t offset, const std::vector<VertexAttrib>& attribs);
  void SetIndexBuffer(Buffer* buffer, GLenum type, uint32_t offset);
  // Offset 0 starts the buffer afresh; UINT32_MAX appends to what it holds.
  void SetStreamTarget(Buffer* buffer, uint32_t offset);
  Buffer* StreamTarget() const { return streamTarget_; }
  void Draw(GLenum mode, uint32_t first, uint32_t count);
  void DrawIndexed(GLenum mode, uint32_t count, uint32_t firstIndex, int32_t baseVertex);
  bool Present(Texture* color, void* window);

  // Reads one surface back as stored: 4 bytes per pixel for 8-bit formats, floats otherwise.
  bool Read(Texture* texture, uint32_t face, uint32_t mip, std::vector<uint8_t>& out);

 private:
  Device() = default;
  ~Device();
  template <typename Fn>
  void Captured(GLenum mode, Fn&& draw);

  // What was last handed to GL, so unchanged state is not sent again: every state
  // change costs the driver a revalidation at the next draw.
  struct AttribState {
    bool enabled = false;
    VertexAttrib format{};
  };
  bool statesKnown_ = false;
  BlendDesc blend_;
  DepthDesc depthState_;
  RasterDesc raster_;
  GLenum cullFace_ = GL_BACK;
  AttribState attribs_[16];
  GLuint vertexBuffer_ = 0;
  GLintptr vertexOffset_ = 0;
  GLsizei vertexStride_ = 0;
  GLuint indexBuffer_ = 0;
  GLuint attached_[9] = {};  // colour 0-7, depth-stencil
  std::vector<GLenum> drawBuffers_;
  bool targetsKnown_ = false;
  float viewport_[6] = {};
  bool viewportKnown_ = false;

  GLuint vao_ = 0;
  GLuint fbo_ = 0;
  GLuint readFbo_ = 0;
  GLuint feedback_ = 0;
  GLuint query_ = 0;
  std::vector<Texture*> colors_;
  Texture* depth_ = nullptr;
  Texture* bound_[32] = {};
  Program* program_ = nullptr;
  Buffer* streamTarget_ = nullptr;
  GLenum indexType_ = GL_UNSIGNED_SHORT;
  uint32_t indexOffset_ = 0;
};

}  // namespace gl
