/*
 * Draws the UI over the picture already rendered: first the mesh objects of the UI scene, then the
 * web page as a textured rectangle. Both use one orthographic camera whose view is a single unit
 * wide and high, centred on the origin, so positions run from -0.5 to 0.5. The page's material is
 * made at the first paint that has a page; its rectangle is kept and rebuilt only when the page
 * size, its offset or the viewport changes. The material must exist before the rectangle, which is
 * given it on creation.
 */
#include "game/UIScenePainter.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "engine/core/Guid.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/UIScene.h"
#include "game/UISceneService.h"

namespace Tamrin {

namespace {

constexpr const char* kShaderPath = "UIObject.fx";
constexpr float kViewSize = 1.0f;
// The camera stands at z -500, so the page lies 550 units from it along z, inside the range of 0
// to 1000 that Paint sets.
constexpr float kQuadDepth = 50.0f;

// Sets every parameter of that name in all groups, ignoring case; a name the material does not
// have changes nothing.
void SetParamValue(Material& material, const char* name, float x, float y, float z, float w) {
  for (auto& group : material.params.groups)
    for (MaterialParam& param : group)
      if (strcasecmp(param.name.c_str(), name) == 0) param.value = {x, y, z, w};
}

void SetParamTexture(Material& material, const char* name, Texture* texture) {
  for (auto& group : material.params.groups)
    for (MaterialParam& param : group)
      if (strcasecmp(param.name.c_str(), name) == 0) param.texture = RefPtr<Texture>(texture);
}

void PutFloats(std::vector<uint8_t>& bytes, std::initializer_list<float> values) {
  for (float v : values) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
  }
}

}  // namespace

UIScenePainter::~UIScenePainter() {
  // The quad was given the material, so it is let go before the material is deleted.
  m_quad.Reset();
  delete m_pMaterial;
}

// Turns pixels into view units. A page of 800 by 600 at offset (200, 0) in a viewport of 1600 by
// 1200 has half sizes 400 and 300 against 800 and 600: left is -200 * 0.5 / 800 = -0.125, right
// 600 * 0.5 / 800 = 0.375, top 0.25 and bottom -0.25.
bool UIScenePainter::ComputeQuadEdges(const Vec2I& page, const Vec2I& offset, const Vec2I& viewport,
                                      QuadEdges* edges) {
  // Halves drop their fraction, as the page and view positions are whole pixels.
  const int halfW = viewport.x / 2;
  const int halfH = viewport.y / 2;
  // A viewport side of 0 or 1 halves to 0 and would divide by zero below. The edges are left unset
  // in that case.
  if (halfW <= 0 || halfH <= 0) return false;
  const int pageHalfW = page.x / 2;
  const int pageHalfH = page.y / 2;
  edges->left = float(offset.x - pageHalfW) * 0.5f / float(halfW);
  edges->right = float(offset.x + pageHalfW) * 0.5f / float(halfW);
  edges->top = float(offset.y + pageHalfH) * 0.5f / float(halfH);
  edges->bottom = float(offset.y - pageHalfH) * 0.5f / float(halfH);
  return true;
}

void UIScenePainter::Paint(UIScene* scene, const Vec2I& viewportSize) {
  m_camera.params.orthographic = 1;
  m_camera.params.nearPlane = 0.0f;
  m_camera.params.farPlane = 1000.0f;
  m_camera.params.orthoWidth = kViewSize;
  m_camera.params.orthoHeight = kViewSize;
  m_camera.UpdateProjection();
  m_camera.transform.position = Vec3F(0.0f, 0.0f, -500.0f);
  m_camera.Update();

  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) {
    ReportAssert("pRenderer", "UIScenePainter", 144);
    return;
  }
  renderer->view = m_camera.view;
  renderer->projection = m_camera.projection;
  MaterialGlobalEnvironment environment;
  environment.camera = &m_camera;

  std::vector<MeshObject*> objects;
  if (scene)
    for (const RefPtr<SceneObject>& object : scene->GetUIObjects())
      if (object) CollectMeshObjects(object.Get(), objects, false);

  // Clears depth but not colour: the frame below stays visible, while its depth values cannot hide
  // the UI.
  renderer->Clear(Renderer::kClearDepth, 0, 1.0f, 0);
  for (MeshObject* object : objects) {
    // Screen fractions (0 to 1) into the camera's view, for this draw only: a second
    // paint before the object's next update must not move it again.
    Mat4F& world = object->worldMatrix;
    const Mat4F placed = world;
    // A fraction of 0 becomes -0.5, 0.75 becomes 0.25 and 1 becomes 0.5, the edges of the camera's
    // view.
    world.m[3][0] = world.m[3][0] * kViewSize - kViewSize / 2.0f;
    world.m[3][1] = world.m[3][1] * kViewSize - kViewSize / 2.0f;
    renderer->Draw(object, environment);
    world = placed;
  }

  UISceneService* ui = GetService<UISceneService>();
  RefPtr<SourceTexture> page = ui ? ui->GetViewTexture() : RefPtr<SourceTexture>();
  // With no page open, the scene's objects are all there is to draw.
  if (!page) return;
  if (!m_pMaterial) CreateMaterial();

  const Vec2I pageSize(int32_t(page->width), int32_t(page->height));
  const Vec2I offset(ui->GetViewX(), ui->GetViewY());
  if (!m_quad || !(pageSize == m_quadPage) || !(offset == m_quadOffset) || !(viewportSize == m_quadViewport)) {
    QuadEdges edges;
    // A minimised window has no area to lay the page out in.
    if (!ComputeQuadEdges(pageSize, offset, viewportSize, &edges)) return;
    // The three values are recorded only after the quad is built, so a paint that gave up above
    // leaves the old ones and the next paint compares again.
    CreateQuad(edges);
    m_quadPage = pageSize;
    m_quadOffset = offset;
    m_quadViewport = viewportSize;
  }

  SetParamValue(*m_pMaterial, "material_diffuse", 1, 1, 1, 1);
  for (const char* name : {"material_shineness", "material_refractive_index", "material_specular_intensity",
                           "material_emittance", "material_emittance_intensity", "AmbientColor"})
    SetParamValue(*m_pMaterial, name, 0, 0, 0, 0);
  // Set at every paint, because the service may hand out a different texture while the size and
  // place stay the same, in which case the quad is not rebuilt.
  SetParamTexture(*m_pMaterial, "diffuse_texture", page.Get());
  renderer->Draw(m_quad.Get(), environment);
}

// Runs once: if the shader data fails, the error is logged and the material is kept, so later
// paints do not try again.
void UIScenePainter::CreateMaterial() {
  AssetLocation location;
  location.type = 0;
  location.guid = NewGuid();
  location.index = -1;
  location.package = -1;
  m_pMaterial = new Material(location);
  m_pMaterial->shaderCodePath = kShaderPath;
  if (!m_pMaterial->CreateShaderData())
    Log::Error("[Material::SetShaderCodePath] CreateShaderData Failed[%s]", kShaderPath);
}

void UIScenePainter::CreateQuad(const QuadEdges& e) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::TEXCOORD, VertexFormat::Float2);
  std::vector<uint8_t> bytes;
  const float z = kQuadDepth;
  // Six vertices form two triangles sharing the diagonal from top left to bottom right. Each has
  // five floats, position then texture coordinates, which must match the two elements declared
  // above: 20 bytes a vertex, 120 in all. The texture's v runs from 0 at the top edge to 1 at the
  // bottom, while y runs upwards.
  PutFloats(bytes, {e.left, e.top, z, 0, 0});
  PutFloats(bytes, {e.right, e.top, z, 1, 0});
  PutFloats(bytes, {e.right, e.bottom, z, 1, 1});
  PutFloats(bytes, {e.left, e.top, z, 0, 0});
  PutFloats(bytes, {e.right, e.bottom, z, 1, 1});
  PutFloats(bytes, {e.left, e.bottom, z, 0, 1});
  mesh->vertexData.SetData(std::move(bytes));
  mesh->bound.SetFromPoints(Vec3F(e.right, e.top, z), Vec3F(e.left, e.bottom, z));
  // A flat box still needs a volume to pass culling tests.
  for (float* h : {&mesh->bound.halfExtents.x, &mesh->bound.halfExtents.y, &mesh->bound.halfExtents.z})
    if (*h < 0.0001f) *h = 0.0001f;
  m_quad = RefPtr<MeshObject>(new MeshObject(mesh));
  m_quad->Update();
  m_quad->materialInstance.AssignMaterial(m_pMaterial);
}

}  // namespace Tamrin
