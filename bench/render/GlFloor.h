// The floor for the painter's frame rate: the same frame drawn with plain GL calls.
// One engine frame is recorded at the GL boundary (every clear and draw with the state
// it ran under: targets, viewport, program, textures, fixed-function state, vertex
// input, uniform values); the floor then replays that list as a hand-written renderer
// would, with one framebuffer per target set, one vertex array per vertex input, and
// nothing sent that GL already holds. It draws the same targets, draws and programs, so
// the driver's shading work is the same and the difference is the engine's own cost.
#pragma once

#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <vector>

namespace bench {

class GlFloor {
 public:
  GlFloor();
  ~GlFloor();
  // Records what `paint` sends to GL; false when it drew nothing.
  bool Record(const std::function<void()>& paint);
  // Draws the recorded frame once (call glFinish to time it).
  void Replay();
  // Puts back the bindings the engine had at the end of its frame, so it may go on.
  void Restore();
  // The RGBA8 bytes of the last draw's first colour target, for comparing frames.
  std::vector<uint8_t> ReadLastTarget() const;
  // Fills that target with a colour no frame paints, so a replay that draws nothing shows.
  void SpoilLastTarget() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
