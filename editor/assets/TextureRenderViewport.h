#pragma once

#include "engine/core/RefCounted.h"
#include "engine/render/Viewport.h"

class wxWindow;

namespace Tamrin {

class Camera;
class MeshObject;
class Texture;

// Shows one texture alone on a quad, centred, as large as the window's shorter side
// allows and with its aspect ratio kept.
class TextureRenderViewport : public Viewport {
 public:
  explicit TextureRenderViewport(const RefPtr<Texture>& texture);
  ~TextureRenderViewport() override;

  // Initialised, sized to the window's client area and bound to it.
  static TextureRenderViewport* Create(const RefPtr<Texture>& texture, wxWindow* window);

  void Init() override;
  void Draw() override;
  void SetSize(const Vec2I& size) override;
  void OnRemove() override {}

  MeshObject* GetQuad() const { return m_spQuad.Get(); }
  Camera* GetCamera() const { return m_spCamera.Get(); }
  Texture* GetTexture() const { return m_spTexture.Get(); }

 private:
  RefPtr<MeshObject> m_spQuad;
  RefPtr<Camera> m_spCamera;
  RefPtr<Texture> m_spTexture;
};

}  // namespace Tamrin
