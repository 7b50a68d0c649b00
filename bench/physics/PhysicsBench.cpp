// The physics step against Bullet on the same scenes: a stack of 3000 boxes, a pile
// of 1000 mixed shapes, and a rain of spheres onto a mesh ground. Both step 0.01 s
// at a time with sleeping off. Per scene: ms per step (median, p95), bodies per ms,
// allocations per step, penetration after the step (mean, max) and, for the stack,
// the jitter of the resting boxes (mean standard deviation of their positions).

#include <btBulletDynamicsCommon.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"

// Every heap allocation of the process, counted by interposing the allocator.
static std::atomic<long> g_allocations{0};
extern "C" {
// These are glibc's own entry points to its allocator. The replacements below forward to them,
// since calling malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
// Free is not replaced, so blocks go back through glibc's free, which fits because they came from
// glibc's allocator. The counter therefore only grows, and both runs take its difference around a
// step.
void* malloc(size_t size) {
  // Relaxed order is enough because the count guards no other data; the atomic add only keeps
  // counts from being lost when several threads allocate at once.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
// One call counts as one allocation, even if the block can grow in place.
void* realloc(void* p, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
}

namespace {

using namespace Tamrin;
using Clock = std::chrono::steady_clock;

constexpr float kStep = 0.01f;
// At kStep these come to 0.6 s of simulated time, which keeps start-up work out of the figures;
// the 200 measured steps cover the next 2 s.
constexpr int kWarmUp = 60;
constexpr int kMeasured = 200;

enum class Kind { Box, Sphere, Cylinder, Cone, Ground, MeshGround };

// Both engines build from this one description, so Ours::Run and RunBullet must read it alike: for
// a cylinder or cone, both take half.x as the radius and leave half.z unused.
struct BodyDesc {
  Kind kind;
  Vec3F half;  // box half-extents; sphere radius in x; cylinder radius x, half-height y; cone radius x, half-height y
  Vec3F position;
  bool isStatic = false;
};

struct Scene {
  std::string name;
  std::vector<BodyDesc> bodies;
  bool resting = false;  // report jitter
};

// The ground's top face lies at -0.5 + 0.5 = 0 and the lowest boxes are centred at 0.5, so the
// columns start in contact and have no fall before they rest. That is what makes the jitter figure
// meaningful here.
Scene BoxStack() {
  Scene s{"box_stack", {}, true};
  s.bodies.push_back({Kind::Ground, Vec3F(60, 0.5f, 60), Vec3F(0, -0.5f, 0), true});
  // 30 x 20 columns of 5 boxes, each column nudged so no two footprints tie.
  for (int i = 0; i < 30; ++i)
    for (int k = 0; k < 20; ++k)
      for (int level = 0; level < 5; ++level) {
        // For i = 1, k = 2, level = 3 this gives -45 + 3 + 0.02 + 0.003 = -41.977. The k term
        // offsets neighbouring columns, and the level term sets each box slightly off the one
        // below it.
        const float x = -45.0f + i * 3.0f + k * 0.01f + level * 0.001f;
        const float z = -30.0f + k * 3.0f;
        s.bodies.push_back({Kind::Box, Vec3F(0.5f, 0.5f, 0.5f), Vec3F(x, 0.5f + level * 1.0f, z)});
      }
  return s;
}

Scene MixedPile() {
  Scene s{"mixed_pile", {}, false};
  s.bodies.push_back({Kind::Ground, Vec3F(60, 0.5f, 60), Vec3F(0, -0.5f, 0), true});
  // The fixed seed repeats the same pile on each run of a build, so timings can be compared
  // between runs.
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
  const Kind kinds[] = {Kind::Box, Kind::Sphere, Kind::Cylinder, Kind::Cone};
  int n = 0;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k, ++n) {
        const Vec3F p(-6.0f + i * 1.3f + jitter(random), 1.0f + j * 1.3f, -6.0f + k * 1.3f + jitter(random));
        // The layer above is ten bodies further on, and 10 % 4 = 2, so the kinds alternate up a
        // column: with i = 0 and k = 0, n = 0 is a box, n = 10 a cylinder and n = 20 a box again.
        const Kind kind = kinds[n % 4];
        const Vec3F half = kind == Kind::Sphere ? Vec3F(0.5f, 0.5f, 0.5f) : Vec3F(0.45f, 0.5f, 0.45f);
        s.bodies.push_back({kind, half, p});
      }
  return s;
}

// The columns stand 2.0 apart, but the jitter within one is at most 0.05 against a radius of 0.3,
// so spheres of a column land on those that fell before them. The drop heights run from 2 to 11.
Scene SphereRain() {
  Scene s{"sphere_rain", {}, false};
  s.bodies.push_back({Kind::MeshGround, Vec3F(25, 0.5f, 25), Vec3F(0, -0.5f, 0), true});
  std::mt19937 random(99);
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k)
        s.bodies.push_back({Kind::Sphere, Vec3F(0.3f, 0.3f, 0.3f),
                            Vec3F(-9.0f + i * 2.0f + jitter(random), 2.0f + j * 1.0f, -9.0f + k * 2.0f + jitter(random))});
  return s;
}

// The slab's corners and triangles, shared by both engines' mesh grounds.
void SlabTriangles(const Vec3F& h, std::vector<float>& corners, std::vector<uint16_t>& indices) {
  // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5, binary 101, is
  // (+x, -y, +z). The corners are appended, so the caller must pass an empty vector, whereas the
  // indices are replaced.
  for (int i = 0; i < 8; ++i)
    for (float c : {i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z}) corners.push_back(c);
  // Two triangles a face, 12 in all. The faces come in the order -z, +z, -y, +y, -x, +x; the first
  // six indices use corners 0 to 3, which have the z bit clear.
  indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
             2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
}

struct Figures {
  double medianMs = 0, p95Ms = 0, allocationsPerStep = 0, meanPenetration = 0, maxPenetration = 0, jitter = 0;
  size_t bodies = 0;
};

// Takes the times by value because it sorts them. They must not be empty, as the median and p95
// index straight into them.
Figures Summarise(std::vector<double> times, long allocations, double penetrationSum, long penetrationCount,
                  double penetrationMax, double jitter, size_t bodies) {
  std::sort(times.begin(), times.end());
  Figures f;
  // With 200 times this is index 100, the upper of the two middle values, and the p95 is index
  // 190.
  f.medianMs = times[times.size() / 2];
  f.p95Ms = times[size_t(times.size() * 0.95)];
  f.allocationsPerStep = double(allocations) / double(times.size());
  // The mean is taken over touching pairs of all measured steps together, not over steps or
  // bodies; with no contact at all it is 0 instead of a division by zero.
  f.meanPenetration = penetrationCount ? penetrationSum / double(penetrationCount) : 0.0;
  f.maxPenetration = penetrationMax;
  f.jitter = jitter;
  f.bodies = bodies;
  return f;
}

// Mean over bodies of the standard deviation of their positions across the samples.
double Jitter(const std::vector<std::vector<Vec3F>>& samples) {
  // Scenes that don't report jitter pass no samples, and the 0 returned here makes Print leave the
  // figure out.
  if (samples.empty()) return 0;
  const size_t n = samples[0].size();
  double total = 0;
  // Index b must mean the same body in each sample. It does, because both runs fill their samples
  // from a list of dynamic bodies that stays fixed after set-up.
  for (size_t b = 0; b < n; ++b) {
    double mean[3] = {0, 0, 0};
    for (const auto& s : samples) {
      mean[0] += s[b].x;
      mean[1] += s[b].y;
      mean[2] += s[b].z;
    }
    for (double& m : mean) m /= double(samples.size());
    // The squared distance from the mean position, summed over the three axes, gives one deviation
    // per body. A body that alternates between x = 0 and x = 0.002 has mean 0.001 and contributes
    // 0.001.
    double var = 0;
    for (const auto& s : samples) {
      const double d[3] = {s[b].x - mean[0], s[b].y - mean[1], s[b].z - mean[2]};
      var += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    total += std::sqrt(var / double(samples.size()));
  }
  return total / double(n);
}

// ---- Ours

class Ours {
 public:
  // The factories and services are set up once and shared by the scenes, as main keeps a single
  // Ours; each Run then makes a Level of its own.
  Ours() {
    RegisterSceneObjectFactory();
    RegisterEntityModelPropertyFactory();
    RegisterLevelComponentFactory();
    m_manager.AddService(std::make_unique<GraphicsSceneService>());
    m_manager.AddService(std::make_unique<PostalService>());
    m_manager.AddService(std::make_unique<EntityService>());
    m_manager.AddService(std::make_unique<PhysicsSceneService>());
  }

  // Turns each body into an entity model, adds it to a fresh level as an entity, then times only
  // the physics Advance. The set-up and the checks between steps stay outside the clock and the
  // allocation count.
  Figures Run(const Scene& scene) {
    Level level(Guid{}, scene.name);
    level.CreateDefaultComponents();
    auto* physics = static_cast<PhysicsScene*>(level.GetComponent(LevelComponent::Type::PhysicsScene));
    auto* entities = static_cast<EntityManager*>(level.GetComponent(LevelComponent::Type::EntityManager));
    // Owns the models until the run ends, since AddEntity is handed only a raw pointer.
    std::vector<std::unique_ptr<EntityModel>> templates;
    std::vector<Entity*> dynamic;
    RefPtr<Mesh> slab;
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
      const BodyDesc& d = scene.bodies[i];
      auto model = std::make_unique<EntityModel>(AssetLocation::MakeEmpty(0), nullptr);
      auto* transform = new EntityModelTransformProperty;
      transform->translation = d.position;
      model->SetProperty(transform);
      RefPtr<TopSceneNode> root(new TopSceneNode);
      RefPtr<MeshObject> object;
      uint32_t shapeKind = PhysicsShape::Type::OBB;
      // The primitives get no mesh, only this box as their local bound, so it has to carry their
      // size: a sphere uses its radius on three axes, a cylinder or cone its radius in x and z.
      Vec3F bound = d.half;
      switch (d.kind) {
        case Kind::Box: case Kind::Ground: shapeKind = PhysicsShape::Type::OBB; break;
        case Kind::Sphere: shapeKind = PhysicsShape::Type::Sphere; bound = Vec3F(d.half.x, d.half.x, d.half.x); break;
        case Kind::Cylinder: shapeKind = PhysicsShape::Type::Cylinder; bound = Vec3F(d.half.x, d.half.y, d.half.x); break;
        case Kind::Cone: shapeKind = PhysicsShape::Type::Cone; bound = Vec3F(d.half.x, d.half.y, d.half.x); break;
        // The slab goes in as a convex shape here, while RunBullet makes a triangle mesh with a
        // BVH from the same corners and indices.
        case Kind::MeshGround: shapeKind = PhysicsShape::Type::Convex; break;
      }
      if (d.kind == Kind::MeshGround) {
        slab = RefPtr<Mesh>(new Mesh);
        std::vector<float> corners;
        SlabTriangles(d.half, corners, slab->indices16);
        slab->primitiveType = PrimitiveType::TriangleList;
        slab->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
        std::vector<uint8_t> bytes(corners.size() * sizeof(float));
        std::memcpy(bytes.data(), corners.data(), bytes.size());
        slab->vertexData.SetData(bytes);
        slab->bound.SetFromPoints(-d.half, d.half);
        object = RefPtr<MeshObject>(new MeshObject(slab));
      } else {
        object = RefPtr<MeshObject>(new MeshObject);
        object->localBound.SetFromPoints(-bound, bound);
      }
      object->SetCollisionShape(shapeKind, 0);
      root->AddChild(RefPtr<SceneObject>(object.Get()));
      auto* sceneGraph = new EntityModelSceneGraphProperty;
      sceneGraph->SetSceneNode(root);
      model->SetProperty(sceneGraph);
      auto* p = new EntityModelPhysicsProperty;
      p->m_IsStaticValue = d.isStatic;
      p->m_Mass = 1.0f;
      // The same pull as the gravity set on Bullet's world, given here per body.
      p->m_InitAcceleration = Vec3F(0, -9.8f, 0);
      p->m_LinearDampingValue = 1.0f;
      p->m_AngularDampingValue = 1.0f;
      // Sleeping bodies would make steps cheaper, so both engines keep theirs awake; RunBullet
      // does it with DISABLE_DEACTIVATION.
      p->m_CanSleepValue = false;
      model->SetProperty(p);
      Entity* e = entities->AddEntity(model.get(), "Body_" + std::to_string(i));
      if (!d.isStatic) dynamic.push_back(e);
      templates.push_back(std::move(model));
    }
    std::vector<double> times;
    std::vector<std::vector<Vec3F>> samples;
    long allocations = 0, penetrations = 0;
    double penetrationSum = 0, penetrationMax = 0;
    for (int step = 0; step < kWarmUp + kMeasured; ++step) {
      entities->Update();  // the scene graph follows the bodies, as in the program's pass
      // The counter is read outside the two clock readings. It covers the whole process, so
      // allocations by other threads during the step count as well.
      const long before = g_allocations.load();
      const auto start = Clock::now();
      physics->Advance(kStep);
      const auto end = Clock::now();
      const long made = g_allocations.load() - before;
      // Warm-up steps also skip the contact test and the position samples below.
      if (step < kWarmUp) continue;
      times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      allocations += made;
      // Penetration left after the step: the pairs tested again at the final poses.
      physics->m_Contacts.clear();
      // TestPair puts its results into m_Contacts, so without the clear above, contacts left by
      // Advance would be summed too. The pairs are those Advance left in m_Pairs.
      for (const auto& pair : physics->m_Pairs) physics->TestPair(*pair.first, *pair.second);
      for (const Contact& c : physics->m_Contacts) {
        penetrationSum += c.m_Depth;
        penetrationMax = std::max(penetrationMax, double(c.m_Depth));
        ++penetrations;
      }
      if (scene.resting) {
        std::vector<Vec3F> positions;
        // Read from the rigid body itself, because the scene graph only catches up at the next
        // entities->Update().
        for (Entity* e : dynamic) positions.push_back(PhysicsPropertyOf(e)->m_pBody->m_pRigidBody->m_Position);
        samples.push_back(std::move(positions));
      }
    }
    return Summarise(times, allocations, penetrationSum, penetrations, penetrationMax, Jitter(samples),
                     scene.bodies.size());
  }

 private:
  ServiceManager m_manager;
};

// ---- Bullet

Figures RunBullet(const Scene& scene) {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // The world keeps pointers to the four objects above. Being declared after them, it is destroyed
  // first.
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, -9.8f, 0));
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<btRigidBody*> dynamic;
  // btTriangleIndexVertexArray stores pointers into its arrays and copies nothing, so the corners
  // and indices live outside the loop and must not change once the mesh is built.
  std::vector<float> corners;
  std::vector<uint16_t> indices16;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> meshData;
  for (const BodyDesc& d : scene.bodies) {
    btCollisionShape* shape = nullptr;
    switch (d.kind) {
      case Kind::Box: case Kind::Ground: shape = new btBoxShape(btVector3(d.half.x, d.half.y, d.half.z)); break;
      case Kind::Sphere: shape = new btSphereShape(d.half.x); break;
      case Kind::Cylinder: shape = new btCylinderShape(btVector3(d.half.x, d.half.y, d.half.x)); break;
      // Bullet wants the full height of a cone but half-extents for a cylinder: a half-height of
      // 0.5 becomes 1.0 here.
      case Kind::Cone: shape = new btConeShape(d.half.x, 2 * d.half.y); break;
      case Kind::MeshGround: {
        SlabTriangles(d.half, corners, indices16);
        // Widened because this Bullet constructor reads int indices. The 36 indices give 12
        // triangles and the 24 floats 8 corners, both with a stride of 12 bytes.
        indices.assign(indices16.begin(), indices16.end());
        meshData = std::make_unique<btTriangleIndexVertexArray>(int(indices.size() / 3), indices.data(),
                                                                 3 * int(sizeof(int)), int(corners.size() / 3),
                                                                 corners.data(), 3 * int(sizeof(float)));
        shape = new btBvhTriangleMeshShape(meshData.get(), true);
        break;
      }
    }
    shapes.emplace_back(shape);
    // Bullet treats mass 0 as static. The inertia is then left at zero, and a triangle mesh, which
    // cannot supply one, is never asked.
    const float mass = d.isStatic ? 0.0f : 1.0f;
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(d.position.x, d.position.y, d.position.z));
    states.emplace_back(new btDefaultMotionState(start));
    btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
    info.m_restitution = 0.4f;
    info.m_friction = 0.7f;
    bodies.emplace_back(new btRigidBody(info));
    btRigidBody* body = bodies.back().get();
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body);
    if (!d.isStatic) dynamic.push_back(body);
  }
  std::vector<double> times;
  std::vector<std::vector<Vec3F>> samples;
  long allocations = 0, penetrations = 0;
  double penetrationSum = 0, penetrationMax = 0;
  for (int step = 0; step < kWarmUp + kMeasured; ++step) {
    const long before = g_allocations.load();
    const auto start = Clock::now();
    // One substep of exactly kStep per call. With Bullet's default substep of 1/60 s, the first
    // 0.01 s would only be saved up and no step would run.
    world.stepSimulation(kStep, 1, kStep);
    const auto end = Clock::now();
    const long made = g_allocations.load() - before;
    if (step < kWarmUp) continue;
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    allocations += made;
    // Refreshes the contact points at the final poses, the counterpart of the TestPair pass in
    // Ours::Run, and like it untimed.
    world.performDiscreteCollisionDetection();
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
      btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
      // The deepest point of a touching pair, like our one contact per pair.
      double deepest = 0;
      bool touching = false;
      for (int c = 0; c < manifold->getNumContacts(); ++c) {
        // Bullet's distance is negative in penetration: -0.003 becomes a depth of 0.003, while a
        // point still 0.01 apart gives -0.01 and is passed over. A manifold can exist with no
        // touching point.
        const double depth = -manifold->getContactPoint(c).getDistance();
        if (depth >= 0) {
          touching = true;
          deepest = std::max(deepest, depth);
        }
      }
      if (!touching) continue;
      penetrationSum += deepest;
      penetrationMax = std::max(penetrationMax, deepest);
      ++penetrations;
    }
    if (scene.resting) {
      std::vector<Vec3F> positions;
      for (btRigidBody* b : dynamic) {
        const btVector3& p = b->getCenterOfMassPosition();
        positions.emplace_back(p.x(), p.y(), p.z());
      }
      samples.push_back(std::move(positions));
    }
  }
  // The bodies are declared after the world and so are freed before it; taken out here, they leave
  // no dangling pointers for the world's destructor.
  for (auto& body : bodies) world.removeRigidBody(body.get());
  return Summarise(times, allocations, penetrationSum, penetrations, penetrationMax, Jitter(samples),
                   scene.bodies.size());
}

// Bodies per ms divides by the median step and counts the static ground too, so the box stack has
// 3001 bodies.
void Print(const char* engine, const std::string& scene, const Figures& f) {
  std::printf("%-7s %-12s ms/step median %8.3f p95 %8.3f  bodies/ms %8.1f  allocs/step %8.1f  "
              "penetration mean %.4f max %.4f",
              engine, scene.c_str(), f.medianMs, f.p95Ms, double(f.bodies) / f.medianMs, f.allocationsPerStep,
              f.meanPenetration, f.maxPenetration);
  if (f.jitter > 0) std::printf("  jitter %.5f", f.jitter);
  std::printf("\n");
}

}  // namespace

// With a scene's name, only that scene runs.
int main(int argc, char** argv) {
  Ours ours;
  const Scene scenes[] = {BoxStack(), MixedPile(), SphereRain()};
  std::vector<std::pair<std::string, double>> ratios;
  for (const Scene& scene : scenes) {
    // A name that matches no scene prints nothing and still exits with 0.
    if (argc > 1 && scene.name != argv[1]) continue;
    const Figures mine = ours.Run(scene);
    const Figures peer = RunBullet(scene);
    Print("tamrin", scene.name, mine);
    Print("bullet", scene.name, peer);
    std::fflush(stdout);
    // Below 1 means our step was faster: 2 ms against Bullet's 4 ms gives 0.500.
    ratios.emplace_back(scene.name, mine.medianMs / peer.medianMs);
  }
  for (const auto& r : ratios) std::printf("ratio %s %.3f\n", r.first.c_str(), r.second);
  return 0;
}
