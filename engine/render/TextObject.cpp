/*
 * Turns a string into a mesh of textured quads and draws it in pixel units. Draw rebuilds the mesh
 * only while dirty is set, then works out the matrices, writes texture, offset and colour into the
 * font manager's text material and passes the mesh to the current renderer. That material is
 * shared by text objects, so the values are written anew on each draw. SetText sets dirty; code
 * that assigns text or font directly must set it too.
 */
#include "engine/render/TextObject.h"

#include <cstring>
#include <functional>
#include <strings.h>

#include "engine/render/Font.h"
#include "engine/render/Renderer.h"

namespace Tamrin {

namespace {

// The caller sizes the buffer beforehand; nothing here grows it.
void PutFloat(std::vector<uint8_t>& out, size_t& at, float value) {
  std::memcpy(&out[at], &value, 4);
  at += 4;
}

// Left-handed look-at, row-vector convention.
Mat4F LookAt(const Vec3F& eye, const Vec3F& target, const Vec3F& up) {
  Vec3F z(target.x - eye.x, target.y - eye.y, target.z - eye.z);
  Vec3Normalize(z);
  // The cross product of up and z, so up must not be parallel to the viewing direction, or x would
  // have no length.
  Vec3F x(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
  Vec3Normalize(x);
  Vec3F y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
  auto dot = [](const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  Mat4F m = Mat4F::Identity();
  m.m[0][0] = x.x; m.m[0][1] = y.x; m.m[0][2] = z.x;
  m.m[1][0] = x.y; m.m[1][1] = y.y; m.m[1][2] = z.y;
  m.m[2][0] = x.z; m.m[2][1] = y.z; m.m[2][2] = z.z;
  // Moves the eye to the origin. For the eye at (0, 0, -100) used by Draw, z is (0, 0, 1) and the
  // last term is 100, so the text plane lies at depth 100.
  m.m[3][0] = -dot(x, eye); m.m[3][1] = -dot(y, eye); m.m[3][2] = -dot(z, eye);
  return m;
}

// Left-handed orthographic projection onto depth 0..1.
Mat4F Ortho(float width, float height, float zNear, float zFar) {
  Mat4F m = Mat4F::Identity();
  // Half the width maps to 1: in an 800-pixel view, x = 400 lands on the right edge. Width and
  // height must not be zero.
  m.m[0][0] = 2.0f / width;
  m.m[1][1] = 2.0f / height;
  m.m[2][2] = 1.0f / (zFar - zNear);
  m.m[3][2] = zNear / (zNear - zFar);
  return m;
}

// The text material's own table holds the effect's variables (its plain variant gave
// them to it), so the draw binds these values before any variant's defaults.
void SetTextParam(MaterialParamTable& table, const char* name, const std::function<void(MaterialParam&)>& set) {
  // Sets each global parameter whose name matches, ignoring case; a name the effect lacks is
  // passed over.
  for (MaterialParam& param : table.groups[MaterialParam::Group::Global])
    if (strcasecmp(param.name.c_str(), name) == 0) set(param);
}

}  // namespace

void TextObject::BuildMesh() {
  if (!font || !font->texture) return;
  const float w = float(font->texture->width), h = float(font->texture->height);
  if (w <= 0 || h <= 0) return;

  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float2);
  mesh->vertexData.AddElement(VertexUsage::TEXCOORD, VertexFormat::Float2);
  // Six vertices per character, each 16 bytes (two Float2), which is exactly what the loop writes:
  // 192 bytes for two characters.
  std::vector<uint8_t> bytes(text.size() * 6 * 16);
  size_t at = 0;
  int32_t cursor = 0;
  for (char c : text) {
    GlyphRect g;
    font->GetGlyph(c, &g);
    const int32_t gw = g.right - g.left, gh = g.bottom - g.top;
    // Truncating keeps the edges on whole pixels around the middle line: a height of 16 gives 8
    // and -8, a height of 15 gives 7 and -7.
    const float yt = float(int32_t(float(gh) * 0.5f)), yb = float(int32_t(-float(gh) * 0.5f));
    const float x0 = float(cursor), x1 = float(cursor + gw);
    const float ul = float(g.left) / w, ur = float(g.right) / w, vt = float(g.top) / h, vb = float(g.bottom) / h;
    const float quad[6][4] = {{x0, yt, ul, vt}, {x1, yt, ur, vt}, {x1, yb, ur, vb},
                              {x0, yt, ul, vt}, {x1, yb, ur, vb}, {x0, yb, ul, vb}};
    for (const auto& v : quad)
      for (float f : v) PutFloat(bytes, at, f);
    // Leaves a one-pixel gap: after a glyph 8 wide at 0, the next starts at 9.
    cursor += gw + 1;
  }
  mesh->vertexData.SetData(std::move(bytes));

  m_textMesh = std::make_unique<TextMeshObject>(mesh);
  if (FontManager* manager = FontManager::Get())
    m_textMesh->GetMaterialInstance().AssignMaterial(manager->GetTextMaterial());
}

void TextObject::Draw(const Vec2I& position, const Vec2I& viewSize) {
  if (dirty) {
    BuildMesh();
    dirty = false;
  }
  m_projection = Ortho(float(viewSize.x), float(viewSize.y), 0.0f, 10000.0f);
  m_view = LookAt(Vec3F(0, 0, -100), Vec3F(0, 0, 0), Vec3F(0, 1, 0));

  FontManager* manager = FontManager::Get();
  Material* material = manager ? manager->GetTextMaterial() : nullptr;
  if (!material) return;
  MaterialParamTable& params = material->params;
  // Converts from a top-left origin with y down to a centred one with y up: position (10, 20) in
  // an 800 by 600 view becomes (-390, 280).
  const std::array<float, 4> offset = {float(position.x - viewSize.x / 2), float(viewSize.y / 2 - position.y),
                                       scale, 0};
  SetTextParam(params, "SourceTexture", [&](MaterialParam& p) { p.texture = font ? font->texture : nullptr; });
  SetTextParam(params, "PositionScale", [&](MaterialParam& p) { p.value = offset; });
  SetTextParam(params, "Diffuse", [&](MaterialParam& p) { p.value = color; });

  Renderer* renderer = Renderer::GetCurrent();
  // There is no mesh if BuildMesh has not yet run with a usable font texture.
  if (!renderer || !m_textMesh) return;
  renderer->SetViewportSize(viewSize);
  renderer->view = m_view;
  renderer->projection = m_projection;
  MaterialGlobalEnvironment environment;
  environment.renderFlags = MaterialGlobalEnvironment::Flag::DepthWrite | MaterialGlobalEnvironment::Flag::DepthTest;
  renderer->Draw(m_textMesh.get(), environment);
}

}  // namespace Tamrin
