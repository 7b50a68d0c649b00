#pragma once

#include <list>

#include "engine/core/RefCounted.h"
#include "engine/core/Service.h"
#include "engine/render/Material.h"

namespace Tamrin {

class FontManager;
class Message;
class Renderer;
class Viewport;

// Creates and owns the one renderer, keeps the live materials and the registered
// viewports, re-creates the device when a window asks, and writes the compiled-shader
// caches back at shutdown.
class RenderService : public Service, public MaterialRegistry {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::RenderService;
  using RendererCreator = Renderer* (*)();

  explicit RenderService(RendererCreator creator);
  ~RenderService() override;

  bool OnInit() override;
  bool OnUpdate() override;
  void OnRemove() override;

  bool OnRecreateDeviceRequest(Message* message);
  void CreateDefaultResources();
  void ReloadMaterial();

  void AddMaterial(Material* material) override { m_materials.push_back(material); }
  void RemoveMaterial(Material* material) override { m_materials.remove(material); }
  const std::list<Material*>& GetMaterials() const { return m_materials; }

  std::list<Viewport*>& GetViewports() { return m_viewports; }
  void RequestRecreate() { m_recreateRequested = true; }
  bool IsRecreateRequested() const { return m_recreateRequested; }

  Renderer* GetRenderer() const { return m_renderer.Get(); }
  // The asset manager's side of the texture rule, installed by the program at start-up;
  // textures named only by an asset location are not drawn without it.
  void SetTextureAssetResolver(TextureAssetResolver* resolver) { m_pTextureResolver = resolver; }
  TextureAssetResolver* GetTextureAssetResolver() const { return m_pTextureResolver; }
  FontManager* GetFontManager() const { return m_pFontManager; }

  // The "Config.ini" key CheckShaderModification, read at start-up.
  static bool CheckShaderModification() { return s_checkShaderModification; }
  static void SetCheckShaderModification(bool on) { s_checkShaderModification = on; }

 private:
  static bool s_checkShaderModification;

  RefPtr<Renderer> m_renderer;
  RendererCreator m_creator;
  std::list<Material*> m_materials;
  std::list<Viewport*> m_viewports;
  bool m_recreateRequested = false;
  FontManager* m_pFontManager = nullptr;
  TextureAssetResolver* m_pTextureResolver = nullptr;
};

// The windows' side of the viewport list, shared by canvases and frames. Handing over
// replaces (and deletes) the viewport held, sizes the new one to the window's client
// area, lists it once and asks for a re-creation; releasing unlists and deletes it.
void HandOverViewport(Viewport*& held, Viewport* incoming, void* window, int width, int height);
void ReleaseViewport(Viewport*& held);

}  // namespace Tamrin
