#include "engine/render/RenderService.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/DefaultFontGlyphs.h"
#include "engine/render/Font.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/Texture.h"
#include "engine/render/Viewport.h"

namespace Tamrin {

bool RenderService::s_checkShaderModification = false;

RenderService::RenderService(RendererCreator creator) : Service(kId, 0), m_creator(creator) {}

RenderService::~RenderService() {
  delete m_pFontManager;
  m_pFontManager = nullptr;
  m_renderer.Reset();
}

bool RenderService::OnInit() {
  Log::Info("[RenderService::OnInit] Start");
  PostalService* post = GetService<PostalService>();
  if (post)
    post->AddHandler<RenderService, &RenderService::OnRecreateDeviceRequest>(MessageType::RecreateDeviceRequest,
                                                                             this);
  auto fail = [&](const char* text) {
    Log::Error("%s", text);
    if (post) post->RemoveHandler(MessageType::RecreateDeviceRequest, this);
    return false;
  };
  if (!m_creator) return fail("[RenderService::OnInit] No Renderer Creator");
  m_renderer.Reset();
  m_renderer = m_creator();
  if (!m_renderer) return fail("[RenderService::OnInit] Renderer Creation Failed");
  if (!m_renderer->Init()) return fail("[RenderService::OnInit] Rederer Init Failed");
  m_renderer->GetCompiledShaderDataCache().Load();
  s_checkShaderModification = ConfigBool("CheckShaderModification");
  Log::Info("[RenderService::OnInit] Succeeded");
  return true;
}

bool RenderService::OnUpdate() {
  if (!m_renderer || !m_recreateRequested) return true;
  if (!m_viewports.empty()) {
    m_renderer->RecreateDevice(m_viewports, false);
    CreateDefaultResources();
  }
  m_recreateRequested = false;
  return true;
}

bool RenderService::OnRecreateDeviceRequest(Message*) {
  m_recreateRequested = true;
  Log::Trace("RenderService::OnRecreateDeviceRequest\n");
  return true;
}

void RenderService::CreateDefaultResources() {
  if (m_pFontManager) return;
  // Made after a failed device creation they would never be made again.
  if (!m_renderer || !m_renderer->IsDeviceCreated()) return;
  m_pFontManager = new FontManager;
  m_pFontManager->CreateTextMaterial();

  Font* font = new Font("Default");
  // Without its texture the font still exists and draws nothing.
  if (SourceTexture* texture = SourceTexture::Create("../Data/Shader/DefaultFont.png")) {
    font->texture = texture;
    m_renderer->CreateTextureRendererData(texture);
  }
  for (const DefaultFontGlyph& glyph : kDefaultFontGlyphs)
    font->AddGlyph(glyph.character, GlyphRect{glyph.left, glyph.top, glyph.right, glyph.bottom});
  m_pFontManager->AddFont(font);
}

void RenderService::OnRemove() {
  m_pTextureResolver = nullptr;
  delete m_pFontManager;
  m_pFontManager = nullptr;
  if (m_renderer) m_renderer->GetCompiledShaderDataCache().Save();
  if (auto* post = GetService<PostalService>()) post->RemoveHandler(MessageType::RecreateDeviceRequest, this);
  Log::Info("[RenderService::OnRemove] Start");
  if (m_renderer) {
    m_renderer->Shutdown();
    Log::Info("[RenderService::OnRemove] Succeeded");
  } else {
    Log::Info("[RenderService::OnRemove] Succeeded(There is no Renderer)");
  }
}

void RenderService::ReloadMaterial() {
  Log::Info("Reload All Material Start");
  if (!m_renderer) return;
  if (!m_renderer->GetShaderCodeManager().Reload()) {
    Log::Error("[RenderService::ReloadMaterial] ShaderCodeManager::Reload() Failed");
    return;
  }
  for (Material* material : m_materials) material->OnShaderReload();
  Log::Info("Reload All Material Finished");
}

void HandOverViewport(Viewport*& held, Viewport* incoming, void* window, int width, int height) {
  RenderService* render = GetService<RenderService>();
  if (incoming != held) {
    if (held) {
      if (render) render->GetViewports().remove(held);
      delete held;
    }
    held = incoming;
  }
  if (!held || !render) return;
  held->window = window;
  // A size event may have come before the viewport.
  held->SetSize(Vec2I(width, height));
  // Handing over the viewport already held must not list it a second time.
  std::list<Viewport*>& list = render->GetViewports();
  if (std::find(list.begin(), list.end(), held) == list.end()) list.push_back(held);
  render->RequestRecreate();
}

void ReleaseViewport(Viewport*& held) {
  RenderService* render = GetService<RenderService>();
  if (render && held) {
    render->GetViewports().remove(held);
    render->RequestRecreate();
  }
  if (held) held->OnRemove();
  delete held;
  held = nullptr;
}

}  // namespace Tamrin
