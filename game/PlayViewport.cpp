/*
 * Paints one frame of the game window into the swap chain's render target: the scene, then the UI,
 * then the frame rate. Create makes the painters through Init before it sets the window and size.
 * Draw takes the full path only with both a camera and a level, and otherwise falls back to
 * DrawPageOnly. SetCameraEntity and SetSize both end in UpdateCameraAspect, so the projection
 * follows whichever of camera or window changed last.
 */
#include "game/PlayViewport.h"

#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Font.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextObject.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelPaintSource.h"
#include "engine/world/UIScene.h"
#include "game/UIScenePainter.h"

namespace Tamrin {

namespace {

constexpr const char* kSourceFile = "PlayViewport";

// Options are numbered by bit position, so option 3 has the mask 8.
uint32_t Bit(Viewport::Option option) { return 1u << option; }

}  // namespace

// The level is left null here; until the caller assigns it, Draw can paint no more than the page.
PlayViewport* PlayViewport::Create(void* window, const Vec2I& clientSize, GraphicsScene* scene) {
  auto* viewport = new PlayViewport;
  viewport->m_view.scene = scene;
  viewport->Init();
  viewport->window = window;
  viewport->fullScreen = ConfigBool("Fullscreen");
  viewport->SetSize(clientSize);
  return viewport;
}

PlayViewport::~PlayViewport() {
  delete m_pFPSText;
  delete m_pUIPainter;
  delete m_pScenePainter;
}

// May run again on a live viewport: the old painters are deleted first, and on the first run those
// pointers are null, which delete ignores.
void PlayViewport::Init() {
  delete m_pScenePainter;
  m_pScenePainter = new DefaultScenePainter;
  m_pScenePainter->Init();
  delete m_pUIPainter;
  m_pUIPainter = new UIScenePainter;
  m_view.ShowHelpers = false;
  m_view.ShowCollision = false;
  // Changes just the five bits named here; other options, such as Shadow or Wireframe, keep their
  // state through a repeated Init.
  options = (options & ~(Bit(Grid) | Bit(Boundary))) | Bit(Scene) | Bit(SkyBox) | Bit(UI);
}

void PlayViewport::SetSize(const Vec2I& size) {
  width = size.x;
  height = size.y;
  UpdateCameraAspect();
}

void PlayViewport::UpdateCameraAspect() {
  RefPtr<Camera> camera = m_view.GetCamera();
  // A minimised window is 0 wide; the camera keeps its last aspect.
  if (!camera || width <= 0) return;
  // The aspect is height over width, so 1280 by 720 gives 0.5625. The casts matter: integer
  // division would give 0 for any window wider than it is high.
  camera->params.aspect = float(height) / float(width);
  camera->UpdateProjection();
}

// On each failure the current camera stays in use, so a bad entity does not blank a view that was
// working.
void PlayViewport::SetCameraEntity(Entity* entity) {
  EntityModel* model = entity ? entity->GetModel() : nullptr;
  if (!model) {
    ReportAssert("pModel", kSourceFile, 132);
    return;
  }
  auto* property = dynamic_cast<EntityModelCameraProperty*>(model->GetProperty(EntityModelProperty::Type::Camera));
  if (!property || !property->GetCamera()) {
    Log::Error("[PlayViewport::SetCameraEntity] Entity[%s] has no Camera Property", entity->GetName().c_str());
    return;
  }
  m_view.SetCamera(property->GetCamera());
  // The new camera may still carry the aspect of another size, so it is fitted to this window at
  // once.
  UpdateCameraAspect();
}

void PlayViewport::Draw() {
  if (!m_view.GetCamera()) {
    DrawPageOnly();
    return;
  }
  SwapChain* chain = GetSwapChain();
  Renderer* renderer = Renderer::GetCurrent();
  if (!chain) {
    // Without a swap chain there is nothing to draw into; the next device
    // re-creation brings one.
    ReportAssert("m_spSwapChain", kSourceFile, 49);
    return;
  }
  if (!renderer) return;
  if (!level) {
    DrawPageOnly();
    return;
  }
  // Copied from the options at every frame, so a toggle shows in the next one, and values set
  // directly on the view for these fields last only until here.
  m_view.ShowCollision = IsOptionOn(Collision);
  m_view.Wireframe = IsOptionOn(Wireframe);
  m_view.Shadow = IsOptionOn(Shadow);
  m_view.ShowSkyBox = IsOptionOn(SkyBox);
  m_view.SSAO = IsOptionOn(SSAO);
  m_view.Glow = true;

  const Vec2I size(width, height);
  RefPtr<RenderTargetGroup> target = chain->GetRenderTargetGroup();
  LevelPaintSource paintLevel(level);
  m_pScenePainter->PaintToTarget(target, backgroundColor, m_view, level ? &paintLevel : nullptr, 1.0f, size);

  // The scene painter may leave another target current.
  renderer->SetRenderTargetGroup(target);
  renderer->SetViewportSize(size);
  if (IsOptionOn(UI) && level) {
    auto* ui = dynamic_cast<UIScene*>(level->GetComponent(LevelComponent::Type::UIScene));
    // Only reports; Paint still runs and receives null, as it can from DrawPageOnly.
    if (!ui) ReportAssert("pUIScene", kSourceFile, 72);
    m_pUIPainter->Paint(ui, size);
  }
  DrawFPS();
}

// Without a level or a camera (its script has not named one yet) there is no scene
// to draw, but the page is still the player's way on: a key must never reach a page
// that is not on screen.
void PlayViewport::DrawPageOnly() {
  SwapChain* chain = GetSwapChain();
  Renderer* renderer = Renderer::GetCurrent();
  if (!chain || !renderer) return;
  const Vec2I size(width, height);
  renderer->SetRenderTargetGroup(chain->GetRenderTargetGroup());
  renderer->SetViewportSize(size);
  // Clearing comes before the UI test, so with the UI switched off the window shows the background
  // and not leftovers of an earlier frame.
  renderer->Clear(Renderer::kClearColor | Renderer::kClearDepth, BackgroundARGB(), 1.0f, 0);
  if (!IsOptionOn(UI)) return;
  // The level may be present here, when only the camera is missing, so its UI scene is still
  // looked up.
  UIScene* ui = level ? dynamic_cast<UIScene*>(level->GetComponent(LevelComponent::Type::UIScene)) : nullptr;
  m_pUIPainter->Paint(ui, size);
}

// The text object is made on the first frame that shows the rate and then kept. Its font is looked
// up at that moment only.
void PlayViewport::DrawFPS() {
  if (!ConfigBool("ShowFPS")) return;
  if (!m_pFPSText) {
    m_pFPSText = new TextObject;
    FontManager* fonts = FontManager::Get();
    m_pFPSText->font = fonts ? fonts->FindFont("Default") : nullptr;
    m_pFPSText->scale = 0.5f;
    m_pFPSText->color = {0.0f, 0.0f, 2.0f, 1.0f};
  }
  char buffer[1000];
  std::snprintf(buffer, sizeof buffer, "FPS : %.2f", level ? double(level->GetFPS()) : 0.0);
  // The text is set again only when its two decimals change: 59.996 and 60.001 both print as 60.00
  // and cost one SetText.
  if (m_pFPSText->text != buffer) m_pFPSText->SetText(buffer);
  if (m_pFPSText->font) m_pFPSText->Draw(Vec2I(10, 30), Vec2I(width, height));
}

}  // namespace Tamrin
