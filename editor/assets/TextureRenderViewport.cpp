#include "editor/assets/TextureRenderViewport.h"

#include <wx/window.h>

#include "engine/core/Guid.h"
#include "engine/core/Log.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshObject.h"

namespace Tamrin {

namespace {

constexpr float kNear = -100.0f;
constexpr float kFar = 100.0f;

}  // namespace

TextureRenderViewport::TextureRenderViewport(const RefPtr<Texture>& texture) : m_spTexture(texture) {}

TextureRenderViewport::~TextureRenderViewport() {
  m_spTexture.Reset();
  m_spCamera.Reset();
  m_spQuad.Reset();
}

TextureRenderViewport* TextureRenderViewport::Create(const RefPtr<Texture>& texture, wxWindow* window) {
  const wxSize client = window->GetClientSize();
  auto* viewport = new TextureRenderViewport(texture);
  viewport->Init();
  viewport->window = window;
  viewport->SetSize(Vec2I(client.x, client.y));
  return viewport;
}

void TextureRenderViewport::Init() {
  m_spQuad = RefPtr<MeshObject>(new MeshObject(Mesh::CreateQuad()));
  // The camera looks down -z, so its right is world -x: turned to face it, the quad
  // shows the texture's first column on the left rather than mirrored.
  Mat3F& r = m_spQuad->transform.rotation;
  r.m[0][0] = -1.0f;
  r.m[2][2] = -1.0f;
  m_spQuad->Update();

  MaterialParam param;
  param.name = "diffuse_texture";
  param.binding = MaterialParam::Binding::DiffuseTexture;
  param.group = MaterialParam::Binding::GroupOf(param.binding);
  param.textureLocation.type = 0;
  param.textureLocation.guid = NewGuid();
  param.textureLocation.index = -1;
  param.textureLocation.package = -1;
  param.texture = m_spTexture;
  m_spQuad->materialInstance.params.SetParam(param);

  m_spCamera = RefPtr<Camera>(new Camera);
  CameraParams& p = m_spCamera->params;
  p.orthographic = 1;
  p.nearPlane = kNear;
  p.farPlane = kFar;
  p.orthoWidth = 1.0f;
  p.orthoHeight = 1.0f;
  m_spCamera->UpdateProjection();
  m_spCamera->LookAt(Vec3F(0, 0, 0), Vec3F(0, 0, 50), Vec3F(0, 1, 0));
  m_spCamera->Update();
}

void TextureRenderViewport::SetSize(const Vec2I& size) {
  Viewport::SetSize(size);
  if (!m_spCamera) return;
  CameraParams& p = m_spCamera->params;
  p.orthographic = 1;
  p.nearPlane = kNear;
  p.farPlane = kFar;
  // The shorter side spans one unit. A window not laid out yet has no shape to keep.
  if (size.x <= 0 || size.y <= 0) {
    p.orthoWidth = 1.0f;
    p.orthoHeight = 1.0f;
  } else if (size.x < size.y) {
    p.orthoWidth = 1.0f;
    p.orthoHeight = float(size.y) / float(size.x);
  } else {
    p.orthoWidth = float(size.x) / float(size.y);
    p.orthoHeight = 1.0f;
  }
  m_spCamera->UpdateProjection();
}

void TextureRenderViewport::Draw() {
  Renderer* renderer = Renderer::GetCurrent();
  SwapChain* chain = GetSwapChain();
  if (!chain) {
    ReportAssert("m_spSwapChain", "TextureRenderViewport", __LINE__);
    return;
  }
  if (!renderer) return;
  renderer->SetRenderTargetGroup(chain->GetRenderTargetGroup());
  renderer->SetViewportSize(Vec2I(width, height));
  renderer->Clear(Renderer::kClearColor | Renderer::kClearDepth, BackgroundARGB(), 1.0f, 0);
  renderer->view = m_spCamera->view;
  renderer->projection = m_spCamera->projection;

  MaterialGlobalEnvironment environment;
  environment.renderFlags = 0;

  // An image file's size is known once the renderer has read it, which the draw would
  // do only after the quad is scaled.
  if (m_spTexture && (m_spTexture->width == 0 || m_spTexture->height == 0))
    renderer->CreateTextureRendererData(m_spTexture.Get());
  if (m_spTexture && m_spTexture->width > 0 && m_spTexture->height > 0) {
    const float w = float(m_spTexture->width), h = float(m_spTexture->height);
    m_spQuad->transform.scale = w > h ? Vec3F(1.0f, h / w, 1.0f) : Vec3F(w / h, 1.0f, 1.0f);
    m_spQuad->Update();
  }
  renderer->Draw(m_spQuad.Get(), environment);
}

}  // namespace Tamrin
