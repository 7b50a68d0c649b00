#pragma once

#include <cstdint>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshObject.h"

namespace Tamrin {

class Material;
class Texture;
class UIScene;

// Draws a level's UI scene and then the HTML page's texture over the game image,
// through an orthographic camera whose view spans -0.5 to 0.5 both ways.
class UIScenePainter : public MemObj {
 public:
  UIScenePainter() = default;
  ~UIScenePainter() override;
  UIScenePainter(const UIScenePainter&) = delete;
  UIScenePainter& operator=(const UIScenePainter&) = delete;

  // `viewportSize` places the page quad: a page of that size at view position (0, 0)
  // covers the whole view. Nothing of the page is drawn while the viewport is 0 x 0.
  // Without a scene (no level) only the page is drawn.
  virtual void Paint(UIScene* scene, const Vec2I& viewportSize);

  // The page's quad edges in view units for a page of `page` pixels centred `offset`
  // pixels from the screen centre (y upwards) on a viewport of `viewport` pixels.
  struct QuadEdges {
    float left = 0, right = 0, top = 0, bottom = 0;
  };
  static bool ComputeQuadEdges(const Vec2I& page, const Vec2I& offset, const Vec2I& viewport, QuadEdges* edges);

  MeshObject* GetQuad() const { return m_quad.Get(); }
  Material* GetMaterial() const { return m_pMaterial; }

 private:
  void CreateMaterial();
  void CreateQuad(const QuadEdges& edges);

  Camera m_camera;
  RefPtr<MeshObject> m_quad;
  Material* m_pMaterial = nullptr;
  // What the quad was built for; a change of any rebuilds it.
  Vec2I m_quadPage;
  Vec2I m_quadOffset;
  Vec2I m_quadViewport;
};

}  // namespace Tamrin
