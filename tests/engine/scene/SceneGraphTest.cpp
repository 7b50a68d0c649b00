/*
 * Exercises the scene tree in memory: transforms, bounds, child ownership, name search, picking,
 * collision shapes, copying and asset notices. A test builds a small tree held by RefPtr, sets
 * local transforms or bounds, and calls Update on the topmost object before it reads world
 * matrices, world bounds or Pick results, because those are derived by Update. A node holds a
 * reference to its children, while a child's parent pointer holds none, so lifetime runs downwards
 * only. The helpers supply named objects, a two-triangle square and rays along z, which keep the
 * expected numbers small enough to work out by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/scene/AssetMsg.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

// New objects start at reference count 0, so the RefPtr made here takes the first reference and
// the returned pointer is the sole owner.
RefPtr<SceneObject> Named(const std::string& name) {
  RefPtr<SceneObject> o(new SceneObject);
  o->name = name;
  return o;
}

// Reads the child array in its stored order, so that a comparison shows which slot each child
// landed in and not merely which children are present.
std::vector<std::string> ChildNames(const SceneNode& node) {
  std::vector<std::string> names;
  for (const auto& c : node.children) names.push_back(c->name);
  return names;
}

// A unit square in the x/y plane at z, as two triangles.
std::vector<Vec3F> Square(float z) {
  // Both triangles share the diagonal from (-1,-1) to (1,1): the first covers the half where x >=
  // y, the second the half where x <= y. Picking tests choose their rays by this split. All six
  // corners are written out, so the list works without indices.
  return {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, -1, z}, {1, 1, z}, {-1, 1, z}};
}

// The direction has length 1, so a hit distance is simply the hit's z minus fromZ, and length is
// in the same units.
Ray RayAlongZ(float x, float y, float fromZ, float length) {
  Ray r;
  r.origin = Vec3F(x, y, fromZ);
  r.direction = Vec3F(0, 0, 1);
  r.length = length;
  return r;
}

// Stands in for a child whose post-load step goes wrong, to show how a node passes the failure up.
class FailingPostLoad : public SceneObject {
 public:
  bool OnPostLoad() override { return false; }
};

}  // namespace

TEST(SceneObject, NewObjectsHaveTheDocumentedDefaults) {
  SceneObject o;
  EXPECT_EQ(o.transform.rotation, Mat3F::Identity());
  EXPECT_EQ(o.transform.scale, Vec3F(1, 1, 1));
  EXPECT_EQ(o.transform.position, Vec3F());
  EXPECT_FALSE(o.localBound.valid);
  EXPECT_FALSE(o.worldBound.valid);
  EXPECT_EQ(o.parent, nullptr);
  EXPECT_EQ(o.GetRefCount(), 0u);
  MeshObject m;
  EXPECT_EQ(m.GetMesh(), nullptr);
  EXPECT_EQ(m.materialInstance.materialLocation.type, 0u);
  EXPECT_EQ(m.materialInstance.materialLocation.index, -1);
  EXPECT_EQ(m.materialInstance.materialLocation.package, -1);
  // The numbers above are those of an empty location, yet the guid is not the null one. The asset
  // notice test below relies on a fresh material location being distinguishable from others.
  EXPECT_NE(m.materialInstance.materialLocation.guid, Guid());
}

TEST(SceneObject, KindsAnswerIsKindOfForThemselvesAndTheirBases) {
  RefPtr<SceneObject> objects[] = {new SceneObject, new SceneNode, new TopSceneNode, new MeshObject,
                                   new ParticleManager};
  // Row i lists the kinds that object i must accept: its own type first, then its bases. Type 10
  // also answers to 3, so code that asks for mesh objects gets particle managers too.
  const std::vector<uint32_t> yes[] = {{0}, {1, 0}, {2, 1, 0}, {3, 0}, {10, 3, 0}};
  const uint32_t types[] = {0, 1, 2, 3, 10};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(objects[i]->GetType(), types[i]);
    // Running through all the values from 0 to 10 also covers 4 to 9, which none of these five
    // objects may accept.
    for (uint32_t kind = 0; kind <= 10; ++kind) {
      bool want = std::find(yes[i].begin(), yes[i].end(), kind) != yes[i].end();
      EXPECT_EQ(objects[i]->IsKindOf(kind), want) << types[i] << " kind " << kind;
    }
  }
}

// Points are multiplied as row vectors, so each row of a rotation is the image of one axis: row 0
// being (0,1,0) sends x to y. Uneven child scale and a scaled parent make a wrong multiplication
// order show up in the result.
TEST(SceneObject, WorldIsScaleRotationTranslationTimesParentWorld) {
  RefPtr<SceneNode> root(new SceneNode);
  root->transform.position = Vec3F(10, 0, 0);
  root->transform.scale = Vec3F(2, 2, 2);
  RefPtr<SceneObject> child(new SceneObject);
  child->transform.position = Vec3F(0, 1, 0);
  child->transform.scale = Vec3F(1, 3, 1);
  // A quarter turn about z: x goes to y.
  child->transform.rotation = Mat3F{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  root->AddChild(child);
  // Updating the root is enough: it carries its own world matrix down to the child, which is never
  // updated directly.
  root->Update();
  Vec3F p;
  Vec3TransformCoord(p, Vec3F(1, 0, 0), child->worldMatrix);
  // (1,0,0) -> rotate -> (0,1,0) -> +(0,1,0) -> (0,2,0) -> x2 -> (0,4,0) -> +(10,0,0)
  ExpectVecNear(p, Vec3F(10, 4, 0));
  Vec3TransformCoord(p, Vec3F(0, 1, 0), child->worldMatrix);
  // scale y 3 first: (0,3,0) -> rotate -> (-3,0,0) -> (-3,1,0) -> (-6,2,0) -> (4,2,0)
  ExpectVecNear(p, Vec3F(4, 2, 0));
}

TEST(SceneObject, NodeBoundIsTheUnionOfValidChildBoundsOnly) {
  RefPtr<SceneNode> node(new SceneNode);
  // A bound set on the node itself must be ignored. If it counted, the node would become valid
  // here and the union below would stretch out to x = 100.
  node->localBound = MakeBound(Vec3F(100, 0, 0), Vec3F(1, 1, 1));
  node->Update();
  EXPECT_FALSE(node->worldBound.valid);
  RefPtr<SceneObject> empty(new SceneObject);
  // A child without a valid bound must not count as a point at the origin, so the node stays
  // invalid.
  node->AddChild(empty);
  node->Update();
  EXPECT_FALSE(node->worldBound.valid);

  RefPtr<SceneObject> a(new SceneObject), b(new SceneObject);
  a->localBound = MakeBound(Vec3F(), Vec3F(0.5f, 0.5f, 0.5f));
  b->localBound = MakeBound(Vec3F(), Vec3F(0.5f, 0.5f, 0.5f));
  b->transform.position = Vec3F(4, 0, 0);
  node->AddChild(a);
  node->AddChild(b);
  node->Update();
  // On x, a covers -0.5 to 0.5 and b covers 3.5 to 4.5, so the union runs from -0.5 to 4.5: centre
  // 2, half extent 2.5. The radius equals the largest half extent, not the half diagonal, which
  // would be about 2.6.
  ASSERT_TRUE(node->worldBound.valid);
  ExpectVecNear(node->worldBound.centre, Vec3F(2, 0, 0));
  ExpectVecNear(node->worldBound.halfExtents, Vec3F(2.5f, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(node->worldBound.radius, 2.5f);
}

TEST(SceneNode, AddChildMovesTheChildAndTheLastTakesItsSlot) {
  RefPtr<SceneNode> first(new SceneNode), second(new SceneNode);
  RefPtr<SceneObject> a = Named("a"), b = Named("b"), c = Named("c"), d = Named("d");
  // The braced list holds copies of the pointers, but they are gone once the loop ends, so they do
  // not disturb the reference count checked at the end.
  for (auto& o : {a, b, c, d}) first->AddChild(o);
  // Taking b out of a, b, c, d moves d into slot 1 instead of shifting the rest, which leaves a,
  // d, c. Child indices are therefore not stable across a removal, and neither is the order.
  second->AddChild(b);
  EXPECT_EQ(ChildNames(*first), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_EQ(ChildNames(*second), (std::vector<std::string>{"b"}));
  EXPECT_EQ(b->parent, second.Get());
  // Again into the same node: to the end, the former last child into its slot.
  first->AddChild(a);
  EXPECT_EQ(ChildNames(*first), (std::vector<std::string>{"c", "d", "a"}));
  EXPECT_EQ(a->parent, first.Get());
  EXPECT_EQ(a->GetRefCount(), 2u);  // ours and the node's
}

// A failed removal returns an empty pointer. A successful one hands the node's reference to the
// caller, so the child can survive leaving the tree, and clears its parent.
TEST(SceneNode, RemoveChildOfAStrangerChangesNothing) {
  RefPtr<SceneNode> node(new SceneNode);
  RefPtr<SceneObject> a = Named("a"), b = Named("b"), stranger = Named("s");
  node->AddChild(a);
  node->AddChild(b);
  EXPECT_FALSE(node->RemoveChild(stranger.Get()));
  EXPECT_EQ(node->GetChildCount(), 2u);
  RefPtr<SceneObject> removed = node->RemoveChild(a.Get());
  EXPECT_EQ(removed.Get(), a.Get());
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(ChildNames(*node), (std::vector<std::string>{"b"}));
}

TEST(SceneNode, ANodeCannotBecomeItsOwnDescendant) {
  RefPtr<SceneNode> root(new SceneNode), mid(new SceneNode);
  root->AddChild(mid);
  // Accepting either of these calls would close a loop of references that never reaches zero, and
  // a walk down the children would not end. Both are ignored without an error return.
  mid->AddChild(root);
  mid->AddChild(mid);
  EXPECT_EQ(mid->GetChildCount(), 0u);
  EXPECT_EQ(root->parent, nullptr);
  // Refusing the self-add has to happen before mid is detached from its old parent, otherwise mid
  // would have dropped out of root here.
  EXPECT_EQ(mid->parent, root.Get());
}

TEST(SceneNode, ChildrenOutlivingTheirNodeForgetIt) {
  RefPtr<SceneObject> child(new SceneObject);
  {
    RefPtr<SceneNode> node(new SceneNode);
    // The outer pointer keeps the child alive when the block ends and the node dies. As parent is
    // not counted, the dying node has to clear it in each child it leaves behind.
    node->AddChild(child);
  }
  EXPECT_EQ(child->parent, nullptr);
  child->Update();  // must not read the dead parent
}

TEST(SceneNode, FindByNameIsPreOrderAndFindsTheRootFirst) {
  RefPtr<SceneNode> root(new SceneNode), left(new SceneNode);
  root->name = "x";
  left->name = "left";
  RefPtr<SceneObject> deep = Named("target"), later = Named("target");
  left->AddChild(deep);
  root->AddChild(left);
  root->AddChild(later);
  EXPECT_EQ(root->FindByName("x"), root.Get());
  // Both deep and later carry this name. The search finishes the whole left subtree before it
  // moves to the next sibling, so the deeper object wins over the one directly under the root.
  EXPECT_EQ(root->FindByName("target"), deep.Get());
  // Names are compared with regard to case.
  EXPECT_EQ(root->FindByName("Target"), nullptr);
  RefPtr<SceneObject> alsoX = Named("x");
  left->AddChild(alsoX);
  EXPECT_EQ(root->FindByName("x"), root.Get());
}

TEST(SceneNode, CollectMeshObjectsTakesParticleManagersAndSkipsHiddenSubtrees) {
  RefPtr<SceneNode> root(new SceneNode), hidden(new SceneNode);
  RefPtr<MeshObject> m1(new MeshObject), m2(new MeshObject), hiddenMesh(new MeshObject);
  RefPtr<ParticleManager> particles(new ParticleManager);
  hidden->flags = SceneObject::Flag::Hidden;
  // m2 has no flag of its own. It is left out of the first result only because its parent is
  // hidden, which shows that the walk does not enter a hidden node.
  hidden->AddChild(m2);
  root->AddChild(m1);
  root->AddChild(hidden);
  root->AddChild(particles);
  root->AddChild(Named("plain"));
  hiddenMesh->flags = SceneObject::Flag::Hidden;
  root->AddChild(hiddenMesh);

  std::vector<MeshObject*> shown;
  CollectMeshObjects(root.Get(), shown, false);
  EXPECT_EQ(shown, (std::vector<MeshObject*>{m1.Get(), particles.Get()}));
  std::vector<MeshObject*> all;
  // The last argument includes hidden objects. The result follows the order of the walk, with m2
  // where its hidden parent stands, and the plain object is absent in both runs.
  CollectMeshObjects(root.Get(), all, true);
  EXPECT_EQ(all, (std::vector<MeshObject*>{m1.Get(), m2.Get(), particles.Get(), hiddenMesh.Get()}));
}

TEST(SceneObject, LookAtStoresTheAxesAsColumns) {
  SceneObject o;
  o.transform.scale = Vec3F(2, 2, 2);
  // The first argument is the point looked at, the second the place to stand, which becomes the
  // position. Scale is kept, so LookAt can be used on an object that is already scaled.
  o.LookAt(Vec3F(0, 0, 0), Vec3F(10, 0, 0), Vec3F(0, 1, 0));
  // Looking down -x: z = (-1,0,0), x = up x z = (0,0,1), y = (0,1,0).
  const Mat3F& r = o.transform.rotation;
  // m is indexed by row first, so holding the second index fixed reads a column. The layout
  // matters here: column 0 is (0,0,1) while row 0 is (0,0,-1), so a transposed matrix would fail.
  ExpectVecNear(Vec3F(r.m[0][0], r.m[1][0], r.m[2][0]), Vec3F(0, 0, 1));
  ExpectVecNear(Vec3F(r.m[0][1], r.m[1][1], r.m[2][1]), Vec3F(0, 1, 0));
  ExpectVecNear(Vec3F(r.m[0][2], r.m[1][2], r.m[2][2]), Vec3F(-1, 0, 0));
  EXPECT_EQ(o.transform.position, Vec3F(10, 0, 0));
  EXPECT_EQ(o.transform.scale, Vec3F(2, 2, 2));
}

TEST(MeshObject, PickTestsEveryTriangleOfTheListItHas) {
  struct Case {
    const char* name;
    int indexKind;  // 0 none, 16, 32
    float x, y;
    bool hit;
    float distance;
  };
  // The point (0.5,0.5) lies on the diagonal, so a hit on a triangle's edge counts. The 16-bit
  // case falls in the second triangle and the 32-bit case in the first, so between them both index
  // triples are reached.
  const Case cases[] = {
      {"triples, inside", 0, 0.5f, 0.5f, true, 7},
      {"triples, outside", 0, 1.5f, 0.5f, false, -1},
      {"16-bit", 16, -0.5f, 0.5f, true, 7},
      {"32-bit", 32, 0.2f, -0.7f, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<Mesh> mesh;
    if (c.indexKind == 0) {
      mesh = MakeTriangleMesh(Square(2));
    } else {
      // Only four corners are stored here, so the second triangle exists through the indices
      // alone.
      mesh = MakeTriangleMesh({{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}});
      if (c.indexKind == 16) mesh->indices16 = {0, 1, 2, 0, 2, 3};
      else mesh->indices32 = {0, 1, 2, 0, 2, 3};
    }
    RefPtr<MeshObject> object(new MeshObject(mesh));
    object->transform.position = Vec3F(0, 0, 5);  // the square now lies at z = 7
    object->Update();
    // A distance of -1 means nothing has been hit yet. A miss leaves the value as it was, which is
    // why the outside case expects -1 again.
    float distance = -1.0f;
    EXPECT_EQ(object->Pick(RayAlongZ(c.x, c.y, 0, 20), distance), c.hit);
    EXPECT_NEAR(distance, c.distance, 1e-4f);
  }
}

TEST(MeshObject, PickSkipsTrianglesNamingVerticesPastTheData) {
  RefPtr<Mesh> mesh = MakeTriangleMesh({{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}});
  // The mesh has four vertices, so index 60000 spoils the first triangle only. Picking drops that
  // one and goes on to 0, 2, 3, where the ray at (-0.5,0.5) hits at z = 2.
  mesh->indices16 = {0, 1, 60000, 0, 2, 3};
  RefPtr<MeshObject> object(new MeshObject(mesh));
  object->Update();
  float distance = -1.0f;
  EXPECT_FALSE(object->Pick(RayAlongZ(0.5f, -0.5f, 0, 10), distance));  // only in the bad one
  EXPECT_TRUE(object->Pick(RayAlongZ(-0.5f, 0.5f, 0, 10), distance));
  EXPECT_NEAR(distance, 2.0f, 1e-4f);
}

TEST(MeshObject, PickNeedsATriangleListWithPositions) {
  RefPtr<Mesh> strip = MakeTriangleMesh(Square(2));
  // The same vertices would be hit at (0,0) if they were read as a list, so the miss comes from
  // the primitive type.
  strip->primitiveType = PrimitiveType::TriangleStrip;
  RefPtr<MeshObject> a(new MeshObject(strip)), none(new MeshObject);
  a->Update();
  // Without a mesh the bound is set by hand in the ray's path, so that the miss is due to the
  // absent mesh and not to the bound test.
  none->localBound = MakeBound(Vec3F(0, 0, 2), Vec3F(1, 1, 1));
  none->Update();
  float distance = -1.0f;
  EXPECT_FALSE(a->Pick(RayAlongZ(0, 0, 0, 10), distance));
  EXPECT_FALSE(none->Pick(RayAlongZ(0, 0, 0, 10), distance));
  // A ray too short for the bound.
  RefPtr<MeshObject> far(new MeshObject(MakeTriangleMesh(Square(2))));
  far->Update();
  EXPECT_FALSE(far->Pick(RayAlongZ(0, 0, 0, 1), distance));
  EXPECT_EQ(distance, -1.0f);
}

TEST(SceneNode, PickStopsAtTheFirstChildThatImprovesTheDistance) {
  RefPtr<SceneNode> node(new SceneNode);
  RefPtr<MeshObject> farther(new MeshObject(MakeTriangleMesh(Square(8))));
  RefPtr<MeshObject> nearer(new MeshObject(MakeTriangleMesh(Square(3))));
  node->AddChild(farther);
  node->AddChild(nearer);
  node->Update();
  float distance = -1.0f;
  // With no hit so far, the square at z = 8 counts as an improvement and ends the search before
  // the nearer one is asked. The result thus depends on child order, and finding the nearest hit
  // takes repeated calls with the same distance variable.
  EXPECT_TRUE(node->Pick(RayAlongZ(0.5f, 0.5f, 0, 20), distance));
  EXPECT_NEAR(distance, 8.0f, 1e-4f);
  // Asked again with that distance, the first child no longer improves it.
  EXPECT_TRUE(node->Pick(RayAlongZ(0.5f, 0.5f, 0, 20), distance));
  EXPECT_NEAR(distance, 3.0f, 1e-4f);
  // A ray outside the node's bound asks no child.
  float untouched = -1.0f;
  EXPECT_FALSE(node->Pick(RayAlongZ(5, 5, 0, 20), untouched));
}

TEST(MeshObject, SetCollisionShapeByKind) {
  RefPtr<Mesh> mesh = MakeTriangleMesh(Square(0));
  MeshObject object(mesh);
  // This centre differs from the square's own, (0,0,0), so the shape's bound can be seen to come
  // from the object's local bound.
  object.localBound = MakeBound(Vec3F(1, 2, 3), Vec3F(1, 1, 1));
  for (uint32_t kind = 3; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    PhysicsShape* shape = object.SetCollisionShape(kind, PhysicsShape::TriggerType::Collision);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape, object.GetCollisionShape());
    EXPECT_EQ(shape->m_Type, int32_t(kind));
    EXPECT_EQ(shape->m_Param, 2);
    EXPECT_EQ(shape->m_TriggerType, 1);
    EXPECT_EQ(shape->m_pMesh, mesh.Get());
    ExpectVecNear(shape->m_LocalBound.centre, Vec3F(1, 2, 3));
  }
  // Kind 9 makes no shape and removes none: the last one, of kind 8, stays in place, but its local
  // bound is refreshed from the object.
  PhysicsShape* kept = object.GetCollisionShape();
  object.localBound = MakeBound(Vec3F(7, 7, 7), Vec3F(1, 1, 1));
  EXPECT_EQ(object.SetCollisionShape(9, 0), kept);
  EXPECT_EQ(kept->m_Type, 8);
  ExpectVecNear(kept->m_LocalBound.centre, Vec3F(7, 7, 7));
  for (uint32_t kind : {1u, 2u, 0u}) {
    // A shape is made afresh in every round, otherwise kinds 2 and 0 would find nothing left to
    // remove and prove nothing.
    object.SetCollisionShape(5, 0);
    EXPECT_EQ(object.SetCollisionShape(kind, 0), nullptr) << kind;
    EXPECT_EQ(object.GetCollisionShape(), nullptr);
  }
}

TEST(MeshObject, WorldBoundMovesTheShapeWithIt) {
  RefPtr<MeshObject> object(new MeshObject(MakeTriangleMesh(Square(0))));
  object->SetCollisionShape(PhysicsShape::Type::OBB, 0);
  object->transform.position = Vec3F(0, 5, 0);
  // Update also pushes the new world bound and matrix into the collision shape, so callers need no
  // separate step to keep the shape in place.
  object->Update();
  ExpectVecNear(object->worldBound.centre, Vec3F(0, 5, 0));
  ExpectVecNear(object->GetCollisionShape()->m_WorldBound.centre, Vec3F(0, 5, 0));
  EXPECT_EQ(object->GetCollisionShape()->m_WorldMatrix, object->worldMatrix);
}

TEST(ParticleManager, BoundIsFiveAroundItsWorldPosition) {
  RefPtr<SceneNode> root(new SceneNode);
  root->transform.position = Vec3F(1, 2, 3);
  RefPtr<ParticleManager> particles(new ParticleManager);
  // The mesh at z = 100 and the local bound around (50,50,50) are decoys. The world bound uses
  // neither: its centre is (1,2,3) + (10,0,0) = (11,2,3), with a fixed half extent of 5.
  particles->SetMesh(MakeTriangleMesh(Square(100)));
  particles->localBound = MakeBound(Vec3F(50, 50, 50), Vec3F(40, 40, 40));
  particles->transform.position = Vec3F(10, 0, 0);
  root->AddChild(particles);
  root->Update();
  ExpectVecNear(particles->worldBound.centre, Vec3F(11, 2, 3));
  ExpectVecNear(particles->worldBound.halfExtents, Vec3F(5, 5, 5));
  EXPECT_FLOAT_EQ(particles->worldBound.radius, 5.0f);
  // Clones are plain mesh objects.
  EXPECT_EQ(particles->Clone()->GetType(), SceneObject::Type::MeshObject);
  EXPECT_EQ(particles->DeepClone()->GetType(), SceneObject::Type::MeshObject);
}

TEST(ParticleManager, DeathUnlistsItsRendererData) {
  RefPtr<RenderTest::FakeRenderer> renderer(new RenderTest::FakeRenderer);
  RefPtr<RendererData> data(new RenderTest::FakeRendererData);
  {
    RefPtr<ParticleManager> particles(new ParticleManager);
    particles->rendererData.Set(data);
    ASSERT_EQ(renderer->GetRendererDataList().size(), 1u);
  }
  // Destroying the manager must take its data off the renderer's list. The count of 1 shows that
  // only the local pointer still holds the data.
  EXPECT_TRUE(renderer->GetRendererDataList().empty());
  EXPECT_EQ(data->GetRefCount(), 1u);
}

TEST(SceneNode, CloneSharesMeshesAndDeepCloneSharesNone) {
  RefPtr<SceneNode> root(new TopSceneNode);
  root->name = "root";
  RefPtr<SceneNode> mid(new SceneNode);
  RefPtr<MeshObject> mesh(new MeshObject(MakeTriangleMesh(Square(0))));
  mesh->name = "m";
  mesh->flags = SceneObject::Flag::Unlit;
  mesh->transform.position = Vec3F(1, 2, 3);
  mesh->SetCollisionShape(PhysicsShape::Type::Sphere, 2);
  mesh->materialInstance.materialLocation.index = 5;
  // A value in the vertex declaration lets the loop below check that a deep copy carries more than
  // the vertex bytes.
  mesh->GetMesh()->vertexData.decl.cullMode = 1;
  mid->AddChild(mesh);
  root->AddChild(mid);
  // The address is made up and is only compared here. Both kinds of copy keep the same owner
  // pointer.
  static_cast<TopSceneNode*>(root.Get())->ownerEntity = reinterpret_cast<Entity*>(uintptr_t(0x10));
  // Gives the source a valid world bound first. Without this, the check that copies start with an
  // invalid one would pass for the wrong reason.
  root->Update();

  for (bool deep : {false, true}) {
    SCOPED_TRACE(deep);
    RefPtr<SceneObject> copy = deep ? root->DeepClone() : root->Clone();
    ASSERT_EQ(copy->GetType(), SceneObject::Type::TopSceneNode);
    EXPECT_EQ(static_cast<TopSceneNode*>(copy.Get())->ownerEntity, reinterpret_cast<Entity*>(uintptr_t(0x10)));
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->name, "root");
    auto* copyMid = dynamic_cast<SceneNode*>(static_cast<SceneNode*>(copy.Get())->GetChild(0).Get());
    ASSERT_NE(copyMid, nullptr);
    EXPECT_EQ(copyMid->parent, copy.Get());
    auto* copyMesh = dynamic_cast<MeshObject*>(copyMid->GetChild(0).Get());
    ASSERT_NE(copyMesh, nullptr);
    EXPECT_NE(copyMesh, mesh.Get());
    EXPECT_EQ(copyMesh->GetMesh() == mesh->GetMesh(), !deep);
    ASSERT_NE(copyMesh->GetMesh(), nullptr);
    EXPECT_EQ(copyMesh->GetMesh()->vertexData.bytes, mesh->GetMesh()->vertexData.bytes);
    EXPECT_EQ(copyMesh->GetMesh()->vertexData.decl.cullMode, 1u);
    EXPECT_EQ(copyMesh->name, "m");
    EXPECT_EQ(copyMesh->flags, SceneObject::Flag::Unlit);
    EXPECT_EQ(copyMesh->transform.position, Vec3F(1, 2, 3));
    EXPECT_EQ(copyMesh->materialInstance.materialLocation, mesh->materialInstance.materialLocation);
    ASSERT_NE(copyMesh->GetCollisionShape(), nullptr);
    // Even a shallow clone gets its own shape, since a shape follows the world bound and matrix of
    // one object and two objects cannot share it.
    EXPECT_NE(copyMesh->GetCollisionShape(), mesh->GetCollisionShape());
    EXPECT_EQ(copyMesh->GetCollisionShape()->m_Type, PhysicsShape::Type::Sphere);
    EXPECT_EQ(copyMesh->GetCollisionShape()->m_TriggerType, 2);
    // The shape reads the copy's own mesh.
    EXPECT_EQ(copyMesh->GetCollisionShape()->m_pMesh, copyMesh->GetMesh());
    // World data is not copied: an Update is needed.
    EXPECT_FALSE(copy->worldBound.valid);
  }
}

TEST(MeshObject, CopyToKeepsTheTargetsShapeWhenTheSourceHasNone) {
  RefPtr<MeshObject> source(new MeshObject), target(new MeshObject);
  PhysicsShape* own = target->SetCollisionShape(PhysicsShape::Type::AABB, 0);
  // Copying is not a full overwrite: a source without a shape does not clear the target's. The
  // pointer comparison shows the very same shape survives.
  source->CopyTo(target);
  EXPECT_EQ(target->GetCollisionShape(), own);
}

TEST(SceneNode, AssetNoticesReachEveryChild) {
  RefPtr<SceneNode> root(new SceneNode);
  RefPtr<MeshObject> a(new MeshObject), b(new MeshObject), c(new MeshObject);
  for (auto& m : {a, b, c}) root->AddChild(m);
  AssetLocation shared = AssetLocation::MakeEmpty(2);
  a->materialInstance.materialLocation = shared;
  c->materialInstance.materialLocation = shared;
  auto removed = AssetMsg::Create(shared, MessageType::AssetRemoved);
  // The answer is true when at least one child used the removed asset, and the walk goes on after
  // the first match. Matching children receive a different guid, which is why the same notice
  // finds nobody the second time.
  EXPECT_TRUE(root->OnAssetRemoveNotify(*removed));
  EXPECT_NE(a->materialInstance.materialLocation.guid, shared.guid);
  EXPECT_NE(c->materialInstance.materialLocation.guid, shared.guid);  // all children asked
  EXPECT_FALSE(root->OnAssetRemoveNotify(*removed));
  // Only b's own location is named here, so a middle child's answer has to reach the caller.
  auto modified = AssetMsg::Create(b->materialInstance.materialLocation, MessageType::AssetModified);
  EXPECT_TRUE(root->OnAssetModifyNotify(*modified));
}

TEST(SceneNode, OnPostLoadStopsAtTheFirstFailureAndLogsItsIndex) {
  StartLog();
  RefPtr<SceneNode> root(new SceneNode);
  root->AddChild(RefPtr<SceneObject>(new SceneObject));
  root->AddChild(RefPtr<SceneObject>(new FailingPostLoad));
  EXPECT_FALSE(root->OnPostLoad());
  // The log has to be read before it is closed. EXPECT checks do not leave the test on failure, so
  // Close still runs.
  EXPECT_NE(LogText().find("[SceneNode::OnPostLoad] Child[1] OnPostLoad Failed"), std::string::npos);
  Log::Close();
}
