/*
 * Records the GL draws and clears of one painted frame and plays them back with only the state
 * changes they need. While Record runs the paint callback, four epoxy function pointers lead to
 * hooks, which store a snapshot of the GL state as a Step and then make the real call. Record then
 * builds framebuffers and vertex arrays of its own for those steps. Replay walks the steps,
 * comparing each with the one before, and Restore rebinds what the engine had bound at the end of
 * its frame. ReadLastTarget and SpoilLastTarget work on the texture the last recorded draw wrote
 * to. Record has to come first, and a GL context must be current throughout.
 */
#include "bench/render/GlFloor.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace bench {
namespace {

constexpr int kAttribs = 16;
// Replay indexes its table of bound textures by unit, so recorded sampler units must stay below
// this.
constexpr int kUnits = 32;

using Attachments = std::array<GLuint, 9>;  // colour 0-7, depth-stencil

// Whole GLint fields only, so the states compare bytewise with no padding.
struct Fixed {
  GLint blend = 0, src = 0, dest = 0, srcAlpha = 0, destAlpha = 0, op = 0, opAlpha = 0;
  GLint mask[4] = {};
  GLint depthTest = 0, depthFunc = 0;
  GLint depthMask = 0;
  GLint cull = 0, cullFace = 0, frontFace = 0, polygon = 0, discard = 0;
  bool operator==(const Fixed& o) const { return std::memcmp(this, &o, sizeof(Fixed)) == 0; }
};

struct VertexInput {
  GLint64 bufferOffset = 0;
  GLint enabled[kAttribs] = {}, size[kAttribs] = {}, type[kAttribs] = {}, normalized[kAttribs] = {},
        integer[kAttribs] = {}, offset[kAttribs] = {}, binding[kAttribs] = {};
  // The fourth GLint fills the tail: 8 + 7 * 64 + 16 = 472 bytes, a multiple of 8, so memcmp meets
  // no padding with undefined content.
  GLint buffer = 0, stride = 0, elements = 0, unused = 0;
  // The byte order has no numeric meaning; it only has to be consistent. Capture treats two inputs
  // as equal when neither is less than the other.
  bool operator<(const VertexInput& o) const { return std::memcmp(this, &o, sizeof(VertexInput)) < 0; }
};

struct Uniform {
  GLint location;
  GLenum type;
  std::vector<float> values;  // raw words: floats, or ints as their bits
};

struct Step {
  // The clears must stay ahead of the draws, because Replay tests kind < Arrays to recognise a
  // clear.
  enum Kind { ClearColor, ClearDepth, ClearDepthStencil, Arrays, Elements } kind;
  // A full snapshot rather than a difference, so Replay can compare any two neighbours. Clears
  // leave the program and everything about textures, uniforms and vertex input at their defaults.
  Attachments targets{};
  GLint drawBuffer = 0;
  float clear[4] = {};
  GLint stencil = 0;
  float viewport[4] = {};
  double depthRange[2] = {};
  Fixed fixed;
  GLint program = 0;
  std::vector<std::pair<GLint, GLint>> textures;  // (unit, name), 2D textures
  std::vector<Uniform> uniforms;
  size_t input = 0;  // index into the recorded vertex inputs
  GLenum mode = 0;
  GLint first = 0, count = 0, baseVertex = 0;
  GLenum indexType = 0;
  uintptr_t indexOffset = 0;
};

// An empty attachment point stays 0. Only the object's name is kept, and FramebufferFor later
// attaches it as a texture at level 0.
Attachments AttachmentsOf(GLuint fbo) {
  Attachments a{};
  for (int i = 0; i < 9; ++i) {
    const GLenum point = i == 8 ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0 + i;
    GLint type = GL_NONE, name = 0;
    glGetNamedFramebufferAttachmentParameteriv(fbo, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_NONE)
      glGetNamedFramebufferAttachmentParameteriv(fbo, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    a[size_t(i)] = GLuint(name);
  }
  return a;
}

// Blend factors, equations and colour mask are those of draw buffer 0, and ApplyFixed sets them
// for all draw buffers at once.
Fixed ReadFixed() {
  Fixed f;
  f.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC_RGB, &f.src);
  glGetIntegerv(GL_BLEND_DST_RGB, &f.dest);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &f.srcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &f.destAlpha);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &f.op);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &f.opAlpha);
  // GL writes single bytes here; they are widened to GLint so that Fixed keeps no padding.
  GLboolean mask[4] = {};
  glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
  for (int i = 0; i < 4; ++i) f.mask[i] = mask[i];
  f.depthTest = glIsEnabled(GL_DEPTH_TEST);
  glGetIntegerv(GL_DEPTH_FUNC, &f.depthFunc);
  GLboolean depthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  f.depthMask = depthMask;
  f.cull = glIsEnabled(GL_CULL_FACE);
  glGetIntegerv(GL_CULL_FACE_MODE, &f.cullFace);
  glGetIntegerv(GL_FRONT_FACE, &f.frontFace);
  // Two elements because GL may return separate front and back modes; the first stands for both.
  GLint polygon[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, polygon);
  f.polygon = polygon[0];
  f.discard = glIsEnabled(GL_RASTERIZER_DISCARD);
  return f;
}

void SetEnabled(GLenum cap, GLint on) {
  if (on) glEnable(cap);
  else glDisable(cap);
}

// Sends what differs between two fixed-function states (all of it without a `from`).
void ApplyFixed(const Fixed& to, const Fixed* from) {
  // `from` must be what GL really holds, or a needed call is left out. Values that share a GL call
  // are sent together: if only src changes, all four blend factors go out again.
  if (!from || from->blend != to.blend) SetEnabled(GL_BLEND, to.blend);
  if (!from || from->src != to.src || from->dest != to.dest || from->srcAlpha != to.srcAlpha ||
      from->destAlpha != to.destAlpha)
    glBlendFuncSeparate(GLenum(to.src), GLenum(to.dest), GLenum(to.srcAlpha), GLenum(to.destAlpha));
  if (!from || from->op != to.op || from->opAlpha != to.opAlpha) glBlendEquationSeparate(GLenum(to.op), GLenum(to.opAlpha));
  if (!from || std::memcmp(from->mask, to.mask, sizeof(to.mask)) != 0)
    glColorMask(GLboolean(to.mask[0]), GLboolean(to.mask[1]), GLboolean(to.mask[2]), GLboolean(to.mask[3]));
  if (!from || from->depthTest != to.depthTest) SetEnabled(GL_DEPTH_TEST, to.depthTest);
  if (!from || from->depthFunc != to.depthFunc) glDepthFunc(GLenum(to.depthFunc));
  if (!from || from->depthMask != to.depthMask) glDepthMask(GLboolean(to.depthMask));
  if (!from || from->cull != to.cull) SetEnabled(GL_CULL_FACE, to.cull);
  if (!from || from->cullFace != to.cullFace) glCullFace(GLenum(to.cullFace));
  if (!from || from->frontFace != to.frontFace) glFrontFace(GLenum(to.frontFace));
  if (!from || from->polygon != to.polygon) glPolygonMode(GL_FRONT_AND_BACK, GLenum(to.polygon));
  if (!from || from->discard != to.discard) SetEnabled(GL_RASTERIZER_DISCARD, to.discard);
}

bool IsSampler(GLenum type) {
  switch (type) {
    case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D: return true;
    default: return false;
  }
}

// Number of 4-byte words in one element. Capture leaves out a uniform whose type gives 0 here, so
// supporting a new type starts with a case in this switch.
GLint Words(GLenum type) {
  switch (type) {
    case GL_FLOAT: case GL_INT: case GL_UNSIGNED_INT: case GL_BOOL: return 1;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: return 2;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: return 3;
    case GL_FLOAT_VEC4: case GL_INT_VEC4: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
  }
}

// Writes to the program object directly, so the program need not be in use. The matrices were read
// back column by column, hence no transpose.
void Upload(GLuint program, const Uniform& u) {
  const float* f = u.values.data();
  GLint i[4];
  switch (u.type) {
    case GL_FLOAT: glProgramUniform1fv(program, u.location, 1, f); break;
    case GL_FLOAT_VEC2: glProgramUniform2fv(program, u.location, 1, f); break;
    case GL_FLOAT_VEC3: glProgramUniform3fv(program, u.location, 1, f); break;
    case GL_FLOAT_VEC4: glProgramUniform4fv(program, u.location, 1, f); break;
    case GL_FLOAT_MAT3: glProgramUniformMatrix3fv(program, u.location, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT4: glProgramUniformMatrix4fv(program, u.location, 1, GL_FALSE, f); break;
    default:
      // The int types were stored as raw bits in floats, so they are copied back as bytes, not
      // converted. The buffer holds four words, which is enough because the matrices have cases of
      // their own above.
      std::memcpy(i, f, sizeof(float) * u.values.size());
      if (u.values.size() == 1) glProgramUniform1iv(program, u.location, 1, i);
      else if (u.values.size() == 2) glProgramUniform2iv(program, u.location, 1, i);
      else if (u.values.size() == 3) glProgramUniform3iv(program, u.location, 1, i);
      else glProgramUniform4iv(program, u.location, 1, i);
  }
}

}  // namespace

// Owns the framebuffers and vertex arrays it makes. The textures, buffers and programs named in
// the steps belong to the engine and must still exist at each Replay.
struct GlFloor::Impl {
  std::vector<Step> steps;
  std::vector<VertexInput> inputs;
  std::map<Attachments, GLuint> framebuffers;
  // Runs parallel to inputs: a step's input indexes both. That holds as long as MakeArrays runs
  // once, after the inputs are complete.
  std::vector<GLuint> arrays;  // per recorded vertex input
  // The engine's bindings at the end of its frame.
  GLint engineFramebuffer = 0, engineArray = 0, engineProgram = 0;

  // The hooks are plain function pointers with no room for a context argument, so they find their
  // Impl through this static, and only one recording can run at a time.
  static Impl* recording;
  static decltype(epoxy_glDrawArrays) drawArrays;
  static decltype(epoxy_glDrawElementsBaseVertex) drawElements;
  static decltype(epoxy_glClearNamedFramebufferfv) clearfv;
  static decltype(epoxy_glClearNamedFramebufferfi) clearfi;

  static void HookArrays(GLenum mode, GLint first, GLsizei count) {
    Step s = recording->Capture(Step::Arrays);
    s.mode = mode;
    s.first = first;
    s.count = count;
    recording->steps.push_back(std::move(s));
    drawArrays(mode, first, count);
  }
  static void HookElements(GLenum mode, GLsizei count, GLenum type, const void* offset, GLint baseVertex) {
    // The index offset is kept as a number. It counts bytes into the element buffer, which is
    // captured with the vertex input.
    Step s = recording->Capture(Step::Elements);
    s.mode = mode;
    s.count = count;
    s.indexType = type;
    s.indexOffset = reinterpret_cast<uintptr_t>(offset);
    s.baseVertex = baseVertex;
    recording->steps.push_back(std::move(s));
    drawElements(mode, count, type, offset, baseVertex);
  }
  static void HookClearfv(GLuint fbo, GLenum buffer, GLint drawBuffer, const GLfloat* value) {
    // Other buffers, such as a stencil clear, are forwarded but not recorded.
    if (buffer == GL_COLOR || buffer == GL_DEPTH) {
      Step s = recording->Capture(buffer == GL_COLOR ? Step::ClearColor : Step::ClearDepth);
      // A named clear acts on the framebuffer it is given, not the bound one, so this replaces the
      // targets that Capture took from the binding.
      s.targets = AttachmentsOf(fbo);
      s.drawBuffer = drawBuffer;
      // A colour clear passes four floats, a depth clear just one; reading four there would run
      // past the caller's value.
      std::memcpy(s.clear, value, sizeof(float) * (buffer == GL_COLOR ? 4 : 1));
      recording->steps.push_back(std::move(s));
    }
    clearfv(fbo, buffer, drawBuffer, value);
  }
  static void HookClearfi(GLuint fbo, GLenum buffer, GLint drawBuffer, GLfloat depth, GLint stencil) {
    Step s = recording->Capture(Step::ClearDepthStencil);
    s.targets = AttachmentsOf(fbo);
    s.clear[0] = depth;
    s.stencil = stencil;
    recording->steps.push_back(std::move(s));
    clearfi(fbo, buffer, drawBuffer, depth, stencil);
  }

  // Reads the state back from GL instead of tracking the engine's calls, so it sees whatever is in
  // force at the moment of the draw or clear.
  Step Capture(Step::Kind kind) {
    Step s{kind};
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    s.targets = AttachmentsOf(GLuint(fbo));
    glGetFloati_v(GL_VIEWPORT, 0, s.viewport);
    glGetDoublei_v(GL_DEPTH_RANGE, 0, s.depthRange);
    // Taken for clears as well, because the colour and depth write masks also limit what a clear
    // writes.
    s.fixed = ReadFixed();
    if (kind != Step::Arrays && kind != Step::Elements) return s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    GLint active = 0;
    glGetProgramiv(GLuint(s.program), GL_ACTIVE_UNIFORMS, &active);
    GLint activeTexture = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    for (GLint u = 0; u < active; ++u) {
      char name[256];
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(GLuint(s.program), GLuint(u), sizeof(name), nullptr, &size, &type, name);
      // Built-in uniforms have no location and can't be set by the program's user.
      if (std::strncmp(name, "gl_", 3) == 0) continue;
      std::string base = name;
      // GL reports an array as "lights[0]" with its size. Stripped to "lights", it is expanded
      // again below into "lights[0]", "lights[1]" and so on, since each element is stored as a
      // uniform of its own.
      if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
      for (GLint element = 0; element < size; ++element) {
        const std::string full = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
        const GLint location = glGetUniformLocation(GLuint(s.program), full.c_str());
        // Members of uniform blocks are active but have no location, so they end here.
        if (location < 0) continue;
        if (IsSampler(type)) {
          GLint unit = 0, texture = 0;
          // A sampler's value is its texture unit. The binding can only be queried for the active
          // unit, hence the switch; the engine's active unit is put back after the loop.
          glGetUniformiv(GLuint(s.program), location, &unit);
          glActiveTexture(GLenum(GL_TEXTURE0 + unit));
          glGetIntegerv(type == GL_SAMPLER_CUBE ? GL_TEXTURE_BINDING_CUBE_MAP
                        : type == GL_SAMPLER_3D ? GL_TEXTURE_BINDING_3D
                                                : GL_TEXTURE_BINDING_2D,
                        &texture);
          s.textures.push_back({unit, texture});
          continue;
        }
        const GLint words = Words(type);
        if (words == 0) continue;
        // The vector is only storage for words here; for int types the call below writes integer
        // bits into it, and the type tells Upload how to read them.
        Uniform value{location, type, std::vector<float>(size_t(words))};
        const bool integer = type == GL_INT || type == GL_INT_VEC2 || type == GL_INT_VEC3 || type == GL_INT_VEC4 ||
                             type == GL_UNSIGNED_INT || type == GL_BOOL;
        if (integer) glGetnUniformiv(GLuint(s.program), location, words * 4, reinterpret_cast<GLint*>(value.values.data()));
        else glGetnUniformfv(GLuint(s.program), location, words * 4, value.values.data());
        s.uniforms.push_back(std::move(value));
      }
    }
    glActiveTexture(GLenum(activeTexture));
    GLint vao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    VertexInput in;
    for (GLuint i = 0; i < kAttribs; ++i) {
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &in.enabled[i]);
      // Fields of a disabled attribute stay zero, so leftovers in unused attributes don't make
      // equal inputs look different.
      if (!in.enabled[i]) continue;
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &in.size[i]);
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &in.type[i]);
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &in.normalized[i]);
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &in.integer[i]);
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, &in.offset[i]);
      glGetVertexArrayIndexediv(GLuint(vao), i, GL_VERTEX_ATTRIB_BINDING, &in.binding[i]);
    }
    // Only binding point 0 is read, and MakeArrays gives a buffer to that one alone, so recorded
    // attributes have to draw from it.
    glGetVertexArrayIndexediv(GLuint(vao), 0, GL_VERTEX_BINDING_BUFFER, &in.buffer);
    glGetVertexArrayIndexediv(GLuint(vao), 0, GL_VERTEX_BINDING_STRIDE, &in.stride);
    glGetVertexArrayIndexed64iv(GLuint(vao), 0, GL_VERTEX_BINDING_OFFSET, &in.bufferOffset);
    glGetVertexArrayiv(GLuint(vao), GL_ELEMENT_ARRAY_BUFFER_BINDING, &in.elements);
    // Looks for an equal input already stored, so draws that share a vertex layout and buffers get
    // the same index and later one vertex array.
    size_t index = 0;
    while (index < inputs.size() && (inputs[index] < in || in < inputs[index])) ++index;
    if (index == inputs.size()) inputs.push_back(in);
    s.input = index;
    return s;
  }

  // Gives one framebuffer per distinct set of attachments. try_emplace adds a 0 entry only for a
  // new set, and the creation call then fills it in place.
  GLuint FramebufferFor(const Attachments& a) {
    auto [it, made] = framebuffers.try_emplace(a, 0);
    if (!made) return it->second;
    glCreateFramebuffers(1, &it->second);
    GLenum buffers[8];
    GLsizei count = 0;
    for (int i = 0; i < 8; ++i) {
      if (a[size_t(i)]) glNamedFramebufferTexture(it->second, GLenum(GL_COLOR_ATTACHMENT0 + i), a[size_t(i)], 0);
      // Draw buffer i is colour attachment i, so recorded clear indices keep their meaning. With
      // attachments 0 and 2 the list is 0, none, 2 and the count is 3; with depth only, the count
      // is 0.
      buffers[i] = a[size_t(i)] ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
      if (a[size_t(i)]) count = i + 1;
    }
    glNamedFramebufferDrawBuffers(it->second, count, buffers);
    // Attached at the combined point, which requires a packed depth-stencil format.
    if (a[8]) glNamedFramebufferTexture(it->second, GL_DEPTH_STENCIL_ATTACHMENT, a[8], 0);
    return it->second;
  }

  void MakeArrays() {
    for (const VertexInput& in : inputs) {
      GLuint vao = 0;
      glCreateVertexArrays(1, &vao);
      for (GLuint i = 0; i < kAttribs; ++i) {
        if (!in.enabled[i]) continue;
        glEnableVertexArrayAttrib(vao, i);
        if (in.integer[i]) glVertexArrayAttribIFormat(vao, i, in.size[i], GLenum(in.type[i]), GLuint(in.offset[i]));
        else glVertexArrayAttribFormat(vao, i, in.size[i], GLenum(in.type[i]), GLboolean(in.normalized[i]), GLuint(in.offset[i]));
        glVertexArrayAttribBinding(vao, i, GLuint(in.binding[i]));
      }
      glVertexArrayVertexBuffer(vao, 0, GLuint(in.buffer), GLintptr(in.bufferOffset), in.stride);
      // The element buffer is part of the vertex array's state, so binding the array in Replay
      // brings it along.
      if (in.elements) glVertexArrayElementBuffer(vao, GLuint(in.elements));
      arrays.push_back(vao);
    }
  }
};

GlFloor::Impl* GlFloor::Impl::recording = nullptr;
decltype(epoxy_glDrawArrays) GlFloor::Impl::drawArrays = nullptr;
decltype(epoxy_glDrawElementsBaseVertex) GlFloor::Impl::drawElements = nullptr;
decltype(epoxy_glClearNamedFramebufferfv) GlFloor::Impl::clearfv = nullptr;
decltype(epoxy_glClearNamedFramebufferfi) GlFloor::Impl::clearfi = nullptr;

GlFloor::GlFloor() : impl_(new Impl) {}

// Deletes only the objects made here and needs the GL context still current.
GlFloor::~GlFloor() {
  for (auto& [targets, fbo] : impl_->framebuffers) glDeleteFramebuffers(1, &fbo);
  if (!impl_->arrays.empty()) glDeleteVertexArrays(GLsizei(impl_->arrays.size()), impl_->arrays.data());
}

bool GlFloor::Record(const std::function<void()>& paint) {
  // epoxy calls through these pointers; after a first frame they hold the driver's entry points.
  Impl::recording = impl_.get();
  // The originals are saved so that the hooks can forward to them and the pointers can be put back
  // after the paint. Draws or clears through other entry points still run but leave no step.
  Impl::drawArrays = epoxy_glDrawArrays;
  Impl::drawElements = epoxy_glDrawElementsBaseVertex;
  Impl::clearfv = epoxy_glClearNamedFramebufferfv;
  Impl::clearfi = epoxy_glClearNamedFramebufferfi;
  epoxy_glDrawArrays = Impl::HookArrays;
  epoxy_glDrawElementsBaseVertex = Impl::HookElements;
  epoxy_glClearNamedFramebufferfv = Impl::HookClearfv;
  epoxy_glClearNamedFramebufferfi = Impl::HookClearfi;
  paint();
  epoxy_glDrawArrays = Impl::drawArrays;
  epoxy_glDrawElementsBaseVertex = Impl::drawElements;
  epoxy_glClearNamedFramebufferfv = Impl::clearfv;
  epoxy_glClearNamedFramebufferfi = Impl::clearfi;
  Impl::recording = nullptr;
  // Read after the paint, as these are the bindings the engine expects to find again; Restore uses
  // them.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &impl_->engineFramebuffer);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &impl_->engineArray);
  glGetIntegerv(GL_CURRENT_PROGRAM, &impl_->engineProgram);
  // Built here so that Replay only has to bind. The create and named calls leave the current
  // bindings alone.
  for (const Step& s : impl_->steps) impl_->FramebufferFor(s.targets);
  impl_->MakeArrays();
  // False means that no hooked draw or clear took place, so there is nothing to replay.
  return !impl_->steps.empty();
}

void GlFloor::Replay() {
  Impl& m = *impl_;
  // What GL holds as the floor goes; the first step sends everything.
  const Step* last = nullptr;
  // No recorded set maps to framebuffer 0, so the first step always binds.
  GLuint fbo = 0;
  // Uniform values live in the program object, so they are tracked per program and survive a
  // switch to another and back. The map starts empty in each Replay, since the engine may have
  // changed them in between.
  std::map<GLint, std::map<GLint, std::vector<float>>> held;  // program -> location -> values
  GLint units[kUnits];
  // No texture has the name -1, so the first use of a unit always binds.
  std::fill(units, units + kUnits, -1);
  for (const Step& s : m.steps) {
    // Record has already made an entry for each step's targets, so this lookup finds one.
    const GLuint wanted = m.framebuffers[s.targets];
    if (wanted != fbo) glBindFramebuffer(GL_FRAMEBUFFER, wanted);
    fbo = wanted;
    if (!last || std::memcmp(last->viewport, s.viewport, sizeof(s.viewport)) != 0)
      glViewportIndexedf(0, s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    if (!last || std::memcmp(last->depthRange, s.depthRange, sizeof(s.depthRange)) != 0)
      glDepthRangeIndexed(0, s.depthRange[0], s.depthRange[1]);
    ApplyFixed(s.fixed, last ? &last->fixed : nullptr);
    switch (s.kind) {
      case Step::ClearColor: glClearNamedFramebufferfv(fbo, GL_COLOR, s.drawBuffer, s.clear); break;
      case Step::ClearDepth: glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, s.clear); break;
      case Step::ClearDepthStencil: glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, s.clear[0], s.stencil); break;
      case Step::Arrays:
      case Step::Elements: {
        // A clear step records program 0, so the first draw after a clear calls glUseProgram
        // again.
        if (!last || last->program != s.program) glUseProgram(GLuint(s.program));
        for (const auto& [unit, texture] : s.textures)
          if (units[unit] != texture) {
            glBindTextureUnit(GLuint(unit), GLuint(texture));
            units[unit] = texture;
          }
        auto& values = held[s.program];
        for (const Uniform& u : s.uniforms) {
          std::vector<float>& h = values[u.location];
          // On first use h is empty, which never equals a recorded value, so the uniform is sent.
          if (h == u.values) continue;
          Upload(GLuint(s.program), u);
          h = u.values;
        }
        // A clear step keeps input at 0, which could pass for the draw's own input 0; checking the
        // kind prevents a wrong skip.
        if (!last || last->kind < Step::Arrays || last->input != s.input) glBindVertexArray(m.arrays[s.input]);
        if (s.kind == Step::Arrays) glDrawArrays(s.mode, s.first, s.count);
        else
          glDrawElementsBaseVertex(s.mode, s.count, s.indexType, reinterpret_cast<const void*>(s.indexOffset),
                                   s.baseVertex);
        break;
      }
    }
    // Points into steps, which doesn't change during the replay.
    last = &s;
  }
}

// Resets these three bindings only. Textures, viewport and fixed-function state stay as the last
// step left them.
void GlFloor::Restore() {
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(impl_->engineFramebuffer));
  glBindVertexArray(GLuint(impl_->engineArray));
  glUseProgram(GLuint(impl_->engineProgram));
}

namespace {

// Colour attachment 0 of the last draw; clears don't count. Draws to 5 and then 7 followed by a
// clear of 9 give 7. If the last draw had no colour attachment, the result is 0.
GLuint LastTarget(const std::vector<Step>& steps) {
  GLuint target = 0;
  for (const Step& s : steps)
    if (s.kind == Step::Arrays || s.kind == Step::Elements) target = s.targets[0];
  return target;
}

}  // namespace

std::vector<uint8_t> GlFloor::ReadLastTarget() const {
  std::vector<uint8_t> bytes;
  const GLuint target = LastTarget(impl_->steps);
  if (!target) return bytes;
  GLint width = 0, height = 0;
  glGetTextureLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
  glGetTextureLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
  // Four bytes per pixel, so a 4 x 2 target takes 32 bytes, and rows always meet GL's default
  // 4-byte pack alignment without gaps.
  bytes.resize(size_t(width) * size_t(height) * 4);
  glGetTextureImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
  return bytes;
}

void GlFloor::SpoilLastTarget() const {
  const uint8_t magenta[4] = {255, 0, 255, 7};
  // Overwrites the whole texture, unaffected by write masks or framebuffers, so pixels that a
  // later Replay fails to draw stand out in ReadLastTarget instead of passing for old, correct
  // ones.
  if (const GLuint target = LastTarget(impl_->steps)) glClearTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
}

}  // namespace bench
