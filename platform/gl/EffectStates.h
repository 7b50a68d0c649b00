#pragma once

// The render states an effect pass names, as the GL device takes them. Shared by the
// Direct3D 9 and 11 layers: both run our effects over the one GL device.

#include "platform/fx/Effect.h"
#include "platform/gl/Device.h"

namespace gl {

inline GLenum FxBlend(fx::Blend b) {
  static const GLenum table[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                 GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
  return size_t(b) < 10 ? table[size_t(b)] : GL_ONE;
}

inline GLenum FxBlendOp(fx::BlendOp op) {
  static const GLenum table[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
  return size_t(op) < 5 ? table[size_t(op)] : GL_FUNC_ADD;
}

inline GLenum FxCompare(fx::Compare c) {
  static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return size_t(c) < 8 ? table[size_t(c)] : GL_LESS;
}

// Fills the descriptions of the states the pass names; the ones it leaves unset keep
// their defaults. Returns whether the pass names a rasterizer state.
inline bool PassStates(const fx::EffectDesc& desc, const fx::Pass& pass, BlendDesc* blend, DepthDesc* depth,
                       RasterDesc* raster) {
  if (pass.blend != fx::kNone) {
    const fx::BlendState& b = desc.blendStates[size_t(pass.blend)];
    *blend = {b.enable,          FxBlend(b.src),       FxBlend(b.dest),        FxBlendOp(b.op),
              FxBlend(b.srcAlpha), FxBlend(b.destAlpha), FxBlendOp(b.opAlpha), b.writeMask};
  }
  if (pass.depth != fx::kNone) {
    const fx::DepthStencilState& d = desc.depthStates[size_t(pass.depth)];
    *depth = {d.depthEnable, d.depthWrite, FxCompare(d.func)};
  }
  if (pass.raster == fx::kNone) return false;
  const fx::RasterizerState& r = desc.rasterStates[size_t(pass.raster)];
  raster->cull = r.cull == fx::Cull::None ? 0 : r.cull == fx::Cull::Front ? GL_FRONT : GL_BACK;
  raster->wireframe = r.fill == fx::Fill::Wireframe;
  raster->frontCounterClockwise = r.frontCounterClockwise;
  return true;
}

}  // namespace gl
