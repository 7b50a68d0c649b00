#pragma once

#include <cstdint>

#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class SwapChain;

// One drawable view of one window; presents through its own swap chain.
class Viewport : public MemObj {
 public:
  enum Option : uint32_t {
    Invalid = 0, Scene = 1, Grid = 2, NavigationMesh = 3, Boundary = 4, Collision = 5,
    Wireframe = 6, HidingSpots = 7, SkyBox = 8, Shadow = 9, SSAO = 10, UI = 11,
  };

  Viewport() = default;
  ~Viewport() override;
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  virtual void Init() {}
  virtual void Draw() {}
  void Render();
  virtual void SetSize(const Vec2I& size) {
    width = size.x;
    height = size.y;
  }
  virtual void OnRemove() {}

  bool RecreateSwapChain(bool force);

  SwapChain* GetSwapChain() const { return m_pSwapChain; }
  bool IsOptionOn(Option option) const { return (options >> option) & 1u; }
  void SetOption(Option option, bool on) {
    options = on ? (options | (1u << option)) : (options & ~(1u << option));
  }
  // The background bytes are red, green, blue, alpha; clears take ARGB.
  uint32_t BackgroundARGB() const {
    return uint32_t(backgroundColor[3]) << 24 | uint32_t(backgroundColor[0]) << 16 |
           uint32_t(backgroundColor[1]) << 8 | uint32_t(backgroundColor[2]);
  }

  void* window = nullptr;
  bool fullScreen = false;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t backgroundColor[4] = {0, 0, 0, 0};
  bool active = false;

 private:
  SwapChain* m_pSwapChain = nullptr;

 public:
  uint32_t options = 0;
};

// A viewport that clears its swap chain's target to its background colour; the
// plain main window shows one until a game or editor view exists.
class ClearViewport : public Viewport {
 public:
  void Draw() override;
};

}  // namespace Tamrin
