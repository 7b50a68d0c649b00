/*
 * Drives one frame of a viewport, from drawing into its swap chain's target to presenting it.
 * Render calls the virtual Draw and then presents, while RecreateSwapChain makes the chain on
 * first need and resizes or rebuilds it later. Both work through the current renderer, and an
 * inactive viewport does nothing in Render.
 */
#include "engine/render/Viewport.h"

#include "engine/core/Log.h"
#include "engine/render/Renderer.h"

namespace Tamrin {

// The viewport owns its swap chain, which is why copying is disabled.
Viewport::~Viewport() { delete m_pSwapChain; }

void Viewport::Render() {
  if (!active) return;
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) {
    ReportAssert("pRenderer", "Viewport", __LINE__);
    return;
  }
  if (renderer->IsDeviceCreated() && renderer->BeginScene()) Draw();
  renderer->EndScene();
  if (m_pSwapChain) m_pSwapChain->Present(this);
  else ReportAssert("m_spSwapChain", "Viewport", 84);
  renderer->Present(this);
}

bool Viewport::RecreateSwapChain(bool force) {
  Log::Trace("Viewport::RecreateSwapChain\n");
  Renderer* renderer = Renderer::GetCurrent();
  // An existing chain is kept and only recreated, so a renderer is needed here just for the first
  // call.
  if (!m_pSwapChain && renderer) m_pSwapChain = renderer->CreateSwapChain();
  if (m_pSwapChain) return m_pSwapChain->Recreate(this, force);
  Log::Error("Create Swap Chain Failed");
  return false;
}

void ClearViewport::Draw() {
  Renderer* renderer = Renderer::GetCurrent();
  SwapChain* chain = GetSwapChain();
  if (!renderer || !chain) return;
  // The group has to be bound before Clear, because Clear works on the current group and the depth
  // buffer may be created by this bind.
  renderer->SetRenderTargetGroup(chain->GetRenderTargetGroup());
  renderer->SetViewportSize(Vec2I(width, height));
  renderer->Clear(Renderer::kClearColor | Renderer::kClearDepth, BackgroundARGB(), 1.0f, 0);
}

}  // namespace Tamrin
