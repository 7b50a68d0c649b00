/*
 * Checks which objects a cull puts in the view's lists, and in what order. The fixture supplies a
 * scene, a camera with a simple box-shaped view and a plain culler; each test places objects by
 * world bound, adds them to the scene, calls Cull and compares the lists with raw pointers. No
 * Update runs in between, so the bounds set by hand are what the cull sees. A second fixture adds
 * a shadow culler, which also considers where an object's shadow falls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/scene/SceneView.h"
#include "tests/engine/scene/SceneTestSupport.h"

namespace SceneTest {
namespace {

using Meshes = std::vector<MeshObject*>;

// An orthographic camera at the origin looking along +z: x and y in [-5, 5],
// z in [1, 100].
RefPtr<Camera> MakeCamera() {
  RefPtr<Camera> camera(new Camera);
  camera->params.orthographic = 1;
  camera->params.orthoWidth = 10.0f;
  camera->params.orthoHeight = 10.0f;
  camera->params.nearPlane = 1.0f;
  camera->params.farPlane = 100.0f;
  return camera;
}

// Writes the world bound and world matrix directly, leaving the local transform alone, and wraps
// the new object in the RefPtr that owns it. The default half extent of 1 makes an object at x =
// 20 span 19 to 21.
template <class T>
RefPtr<T> At(T* object, Vec3F centre, float half = 1.0f) {
  object->worldBound = MakeBound(centre, Vec3F(half, half, half));
  object->worldMatrix = Translation(centre.x, centre.y, centre.z);
  return RefPtr<T>(object);
}

// Members are destroyed in reverse order, so the materials, declared first, outlive the scene
// whose objects point at them. They are held through unique_ptr so that the raw pointers given out
// by MakeMaterial stay valid when the vector grows.
class SceneViewTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterPhysicsShapeFactory();
    view.SetCamera(MakeCamera());
  }
  Material* MakeMaterial(uint32_t flags) {
    materials.push_back(std::make_unique<Material>(AssetLocation::MakeEmpty(2)));
    materials.back()->flags = flags;
    return materials.back().get();
  }

  std::vector<std::unique_ptr<Material>> materials;
  GraphicsScene scene{nullptr};
  SceneView view;
  Culler culler;
};

TEST_F(SceneViewTest, ViewStartsEmptyWithEveryFlagOff) {
  SceneView fresh;
  EXPECT_FALSE(fresh.ShowHelpers || fresh.ShowCollision || fresh.Wireframe || fresh.Shadow || fresh.SSAO ||
               fresh.ShowSkyBox || fresh.Glow);
  EXPECT_EQ(fresh.GetCamera().Get(), nullptr);
  EXPECT_EQ(fresh.scene, nullptr);
}

TEST_F(SceneViewTest, ObjectsAreSortedByTheirMaterial) {
  RefPtr<MeshObject> bare = At(new MeshObject, Vec3F(0, 0, 10));
  RefPtr<MeshObject> lit = At(new MeshObject, Vec3F(1, 0, 10));
  lit->materialInstance.AssignMaterial(MakeMaterial(Material::kLightEnable));
  RefPtr<MeshObject> unlitFlag = At(new MeshObject, Vec3F(2, 0, 10));
  unlitFlag->materialInstance.AssignMaterial(MakeMaterial(Material::kLightEnable));
  unlitFlag->flags = SceneObject::Flag::Unlit;
  RefPtr<MeshObject> blended = At(new MeshObject, Vec3F(3, 0, 10));
  blended->materialInstance.AssignMaterial(MakeMaterial(Material::kAlphaBlending | Material::kLightEnable));
  RefPtr<ParticleManager> particles = At(new ParticleManager, Vec3F(-1, 0, 10));
  RefPtr<SceneObject> plain = At(new SceneObject, Vec3F(-2, 0, 10));
  for (const RefPtr<SceneObject>& o : std::vector<RefPtr<SceneObject>>{
           bare, lit, unlitFlag, blended, particles, plain})
    scene.AddSceneObject(o, false);

  view.Cull(culler, &scene);
  // Opaque meshes land in GBuffer and also in one of the two opaque lists. The mesh without a
  // material counts as unlit, and the Unlit flag wins over a material that has lighting enabled.
  // Blending takes a mesh out of all three, particles go to their own list and not to Visible, and
  // the plain SceneObject appears in none of these.
  EXPECT_EQ(view.GBuffer, (Meshes{bare.Get(), lit.Get(), unlitFlag.Get()}));
  EXPECT_EQ(view.UnlitOpaque, (Meshes{bare.Get(), unlitFlag.Get()}));
  EXPECT_EQ(view.LitOpaque, (Meshes{lit.Get()}));
  EXPECT_EQ(view.Transparent, (Meshes{blended.Get()}));
  EXPECT_EQ(view.Particles, (Meshes{particles.Get()}));
  EXPECT_EQ(view.Visible, (Meshes{bare.Get(), lit.Get(), unlitFlag.Get(), blended.Get()}));
}

TEST_F(SceneViewTest, FrustumSkipsWholeSubtreesAndListsChildrenBeforeParents) {
  // Only this one of the four lone meshes meets the view box. The next spans x 19 to 21 against an
  // edge at 5, the third ends at z = -9 before the near plane at 1, and the fourth starts at z =
  // 149 beyond the far plane at 100.
  RefPtr<MeshObject> inside = At(new MeshObject, Vec3F(0, 0, 50));
  RefPtr<MeshObject> beside = At(new MeshObject, Vec3F(20, 0, 50));
  RefPtr<MeshObject> behind = At(new MeshObject, Vec3F(0, 0, -10));
  RefPtr<MeshObject> far = At(new MeshObject, Vec3F(0, 0, 150));
  // A child inside the frustum under a parent whose own bound is outside is skipped.
  RefPtr<SceneNode> outsideNode = At(new SceneNode, Vec3F(0, 30, 50));
  RefPtr<MeshObject> lost = At(new MeshObject, Vec3F(0, 0, 20));
  outsideNode->AddChild(RefPtr<SceneObject>(lost));
  // The half extent of 40 gives the node z 10 to 90, so it passes the frustum test and its
  // children are then tested themselves. The node is no mesh and does not appear in Visible.
  RefPtr<SceneNode> node = At(new SceneNode, Vec3F(0, 0, 50), 40.0f);
  RefPtr<MeshObject> childA = At(new MeshObject, Vec3F(1, 1, 30));
  RefPtr<MeshObject> childB = At(new MeshObject, Vec3F(-1, 1, 30));
  node->AddChild(RefPtr<SceneObject>(childA));
  node->AddChild(RefPtr<SceneObject>(childB));
  for (const RefPtr<SceneObject>& o :
       std::vector<RefPtr<SceneObject>>{inside, beside, behind, far, outsideNode, node})
    scene.AddSceneObject(o, false);

  view.Cull(culler, &scene);
  EXPECT_EQ(view.Visible, (Meshes{inside.Get(), childA.Get(), childB.Get()}));
}

TEST_F(SceneViewTest, HiddenNodeHidesItsSubtreeButNotItsCollisionOutline) {
  RefPtr<SceneNode> hidden = At(new SceneNode, Vec3F(0, 0, 10), 5.0f);
  hidden->flags = SceneObject::Flag::Hidden;
  RefPtr<MeshObject> child = At(new MeshObject, Vec3F(0, 0, 10));
  hidden->AddChild(RefPtr<SceneObject>(child));
  RefPtr<MeshObject> hiddenMesh = At(new MeshObject, Vec3F(0, 0, 20));
  hiddenMesh->flags = SceneObject::Flag::Hidden;
  hiddenMesh->SetCollisionShape(PhysicsShape::Type::AABB, 0);
  ASSERT_NE(hiddenMesh->GetCollisionShape(), nullptr);
  RefPtr<MeshObject> helper = At(new MeshObject, Vec3F(0, 0, 30));
  helper->flags = SceneObject::Flag::Helper;
  // Outside the frustum, yet its outline is listed: the test comes first.
  RefPtr<MeshObject> outsideShape = At(new MeshObject, Vec3F(50, 0, 30));
  outsideShape->SetCollisionShape(PhysicsShape::Type::AABB, 0);
  for (const RefPtr<SceneObject>& o :
       std::vector<RefPtr<SceneObject>>{hidden, hiddenMesh, helper, outsideShape})
    scene.AddSceneObject(o, false);

  // With both switches off, the first cull lists nothing: two objects are hidden, the helper is
  // not asked for and the last mesh spans x 49 to 51, outside the view.
  view.Cull(culler, &scene);
  EXPECT_TRUE(view.Visible.empty());
  EXPECT_TRUE(view.Collision.empty());

  view.ShowCollision = true;
  view.ShowHelpers = true;
  view.Cull(culler, &scene);
  // The switches bring in the helper and the two outlines, but the child of the hidden node stays
  // out, because hiding a node ends the walk into its subtree.
  EXPECT_EQ(view.Visible, (Meshes{helper.Get()}));
  EXPECT_EQ(view.Collision, (Meshes{hiddenMesh.Get(), outsideShape.Get()}));
}

TEST_F(SceneViewTest, LightsAreTestedByTheirReach) {
  RefPtr<Light> none = At<Light>(new PointLight, Vec3F(0, 0, 10));
  none->radius = 0.0f;
  RefPtr<Light> sun = At<Light>(new DirectionalLight, Vec3F(0, 0, -500));
  RefPtr<Light> near = At<Light>(new PointLight, Vec3F(8, 0, 50));
  near->radius = 3.5f;
  RefPtr<Light> short_ = At<Light>(new PointLight, Vec3F(8, 0, 50));
  short_->radius = 2.5f;
  for (const RefPtr<Light>& l : {none, sun, near, short_}) scene.AddSceneObject(RefPtr<SceneObject>(l), true);
  view.Cull(culler, &scene);
  EXPECT_EQ(view.Lights, (std::vector<Light*>{sun.Get(), near.Get()}));
}

TEST_F(SceneViewTest, NoSceneOrNoCameraEmptiesTheLists) {
  scene.AddSceneObject(At(new MeshObject, Vec3F(0, 0, 10)), false);
  view.Cull(culler, &scene);
  // The list has to be filled first, or the empty lists below would prove nothing. A cull without
  // a scene or without a camera must still clear what the previous one left, so that no stale
  // pointers are drawn.
  ASSERT_EQ(view.Visible.size(), 1u);
  view.Cull(culler, nullptr);
  EXPECT_TRUE(view.Visible.empty());
  view.Cull(culler, &scene);
  view.SetCamera(nullptr);
  view.Cull(culler, &scene);
  EXPECT_TRUE(view.GBuffer.empty());
}

class ShadowCullerTest : public SceneViewTest {
 protected:
  void SetUp() override {
    SceneViewTest::SetUp();
    // The two axes span the plane across a light that shines along x, as in the first test below.
    shadow.axisA = Vec3F(0, 1, 0);
    shadow.axisB = Vec3F(0, 0, 1);
  }
  ShadowCuller shadow;
};

// The caster spans x 19 to 21 and the view ends at x = 5. Light towards -x sweeps the shadow
// through the view, so the caster is listed; light towards +x carries it away. The plain culler
// looks at the bound alone and drops the caster.
TEST_F(ShadowCullerTest, CasterOutsideIsListedWhenItsShadowReachesIn) {
  RefPtr<MeshObject> caster = At(new MeshObject, Vec3F(20, 0, 50));
  scene.AddSceneObject(caster, false);
  shadow.lightDirection = Vec3F(-1, 0, 0);
  view.Cull(shadow, &scene);
  EXPECT_EQ(view.Visible, (Meshes{caster.Get()}));
  shadow.lightDirection = Vec3F(1, 0, 0);
  view.Cull(shadow, &scene);
  EXPECT_TRUE(view.Visible.empty());
  view.Cull(culler, &scene);
  EXPECT_TRUE(view.Visible.empty());
}

TEST_F(ShadowCullerTest, Flag8AndAnEntityWithoutShadowCastNothing) {
  shadow.lightDirection = Vec3F(0, -1, 0);
  RefPtr<SceneNode> marked = At(new SceneNode, Vec3F(0, 0, 10), 3.0f);
  // Flag 8 on the node takes its child out as well, although the child stands inside the view.
  marked->flags = 8;
  marked->AddChild(RefPtr<SceneObject>(At(new MeshObject, Vec3F(0, 0, 10))));
  RefPtr<TopSceneNode> top = At(new TopSceneNode, Vec3F(0, 0, 20), 3.0f);
  RefPtr<MeshObject> topChild = At(new MeshObject, Vec3F(0, 0, 20));
  top->AddChild(RefPtr<SceneObject>(topChild));
  // A made-up address that serves as an identity. It is compared but must not be dereferenced, so
  // the installed test function may only record it.
  auto* entity = reinterpret_cast<Entity*>(0x10);
  top->ownerEntity = entity;
  scene.AddSceneObject(marked, false);
  scene.AddSceneObject(top, false);

  view.Cull(shadow, &scene);
  EXPECT_EQ(view.Visible, (Meshes{topChild.Get()}));
  // Static, so that the lambda can write to it without a capture.
  static Entity* asked = nullptr;
  SetEntityShadowTest([](Entity* e) {
    asked = e;
    return false;
  });
  view.Cull(shadow, &scene);
  // The hook is set outside the fixture, so it has to be removed here or it would act on later
  // tests.
  SetEntityShadowTest(nullptr);
  EXPECT_EQ(asked, entity);
  EXPECT_TRUE(view.Visible.empty());
}

}  // namespace
}  // namespace SceneTest
