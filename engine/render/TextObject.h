#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"

namespace Tamrin {

class Font;

// The built quads of one text, drawn like a mesh object at the origin.
class TextMeshObject : public RenderMeshObject, public RenderWorldTransform {
 public:
  explicit TextMeshObject(const RefPtr<Mesh>& mesh) : m_mesh(mesh) {}
  Mesh* GetMesh() const override { return m_mesh.Get(); }
  MaterialInstance& GetMaterialInstance() override { return m_instance; }
  const Mat4F& GetWorldMatrix() const override { return m_world; }

 private:
  RefPtr<Mesh> m_mesh;
  MaterialInstance m_instance;
  Mat4F m_world = Mat4F::Identity();
};

// A line of screen text: one textured quad per character, drawn in pixel
// coordinates through its own orthographic view with "Text.fx".
class TextObject : public MemObj {
 public:
  TextObject() = default;

  void SetText(const std::string& value) {
    text = value;
    dirty = true;
  }
  // Position: the text's left edge and vertical middle, in pixels from the view's top left.
  void Draw(const Vec2I& position, const Vec2I& viewSize);
  void BuildMesh();

  TextMeshObject* GetTextMesh() const { return m_textMesh.get(); }
  const Mat4F& GetViewMatrix() const { return m_view; }
  const Mat4F& GetProjectionMatrix() const { return m_projection; }

  std::string text;
  bool dirty = false;
  float scale = 1.0f;
  std::array<float, 4> color = {1, 1, 1, 1};
  Font* font = nullptr;

 private:
  std::unique_ptr<TextMeshObject> m_textMesh;
  Mat4F m_view = Mat4F::Identity();
  Mat4F m_projection = Mat4F::Identity();
};

}  // namespace Tamrin
