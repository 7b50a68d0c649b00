#pragma once

#include <vector>

#include "engine/core/Plane.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class Camera;
class Culler;
class Entity;
class GraphicsScene;
class Light;
class MeshObject;
class SceneObject;

// One camera's view of a scene for one paint. The lists hold raw pointers into the
// scene and are refilled by every Cull.
class SceneView : public MemObj {
 public:
  SceneView();
  ~SceneView() override;
  SceneView(const SceneView&) = delete;
  SceneView& operator=(const SceneView&) = delete;

  virtual void Clear();
  // Whether the object and its subtree take part; lists collision outlines first.
  virtual bool Accept(SceneObject* object);
  virtual void AddVisible(SceneObject* object);
  virtual void AddLight(Light* light);

  void SetCamera(const RefPtr<Camera>& camera);
  RefPtr<Camera> GetCamera() const;
  void Cull(Culler& culler, GraphicsScene* scene);

  bool ShowHelpers = false;
  bool ShowCollision = false;
  bool Wireframe = false;
  bool Shadow = false;
  bool SSAO = false;
  bool ShowSkyBox = false;
  bool Glow = false;

  std::vector<MeshObject*> Visible;
  std::vector<MeshObject*> Collision;
  std::vector<Light*> Lights;
  std::vector<MeshObject*> UnlitOpaque;
  std::vector<MeshObject*> LitOpaque;
  std::vector<MeshObject*> GBuffer;
  std::vector<MeshObject*> Transparent;
  std::vector<MeshObject*> Particles;

  GraphicsScene* scene = nullptr;

 private:
  RefPtr<Camera> m_camera;
};

// Fills a view by walking the scene graph against the camera's frustum.
class Culler : public MemObj {
 public:
  Culler() = default;
  ~Culler() override = default;
  virtual void Cull(SceneView& view, SceneObject* object);

  PlaneF planes[6];
};

// Lists shadow casters: an object counts when its bound, swept along the light,
// reaches into the viewing camera's frustum.
class ShadowCuller : public Culler {
 public:
  ShadowCuller() = default;
  void Cull(SceneView& view, SceneObject* object) override;

  Vec3F lightDirection;
  Vec3F axisA;
  Vec3F axisB;
};

// The world layer answers whether an entity's model lets it cast dynamic shadows;
// without an answer every entity does.
using EntityShadowTest = bool (*)(Entity* entity);
void SetEntityShadowTest(EntityShadowTest test);

}  // namespace Tamrin
