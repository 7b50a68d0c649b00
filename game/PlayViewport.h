#pragma once

#include "engine/render/Viewport.h"
#include "engine/scene/SceneView.h"

namespace Tamrin {

class DefaultScenePainter;
class Entity;
class GraphicsScene;
class Level;
class TextObject;
class UIScenePainter;

// The game window's view: the level's scene through the light pre-pass, then the UI
// scene and the HTML page, then the frame rate. Nothing is drawn until a script names
// the camera entity.
class PlayViewport : public Viewport {
 public:
  // `window` is the native window the viewport presents to; its client size sizes it.
  static PlayViewport* Create(void* window, const Vec2I& clientSize, GraphicsScene* scene);

  PlayViewport() = default;
  ~PlayViewport() override;

  void Init() override;
  void Draw() override;
  void SetSize(const Vec2I& size) override;

  void UpdateCameraAspect();
  void SetCameraEntity(Entity* entity);
  void DrawPageOnly();
  void DrawFPS();

  SceneView& GetSceneView() { return m_view; }
  UIScenePainter* GetUIPainter() const { return m_pUIPainter; }
  TextObject* GetFPSText() const { return m_pFPSText; }

  Level* level = nullptr;

 private:
  SceneView m_view;
  DefaultScenePainter* m_pScenePainter = nullptr;
  UIScenePainter* m_pUIPainter = nullptr;
  TextObject* m_pFPSText = nullptr;
};

}  // namespace Tamrin
