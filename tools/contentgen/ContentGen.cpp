// Builds the game's binary content through the engine's own classes: the asset
// package, the levels and the sound files. The output is the same on every run.
//
//   build/tools/contentgen <repository root>
//
// Levels and packages name each other by the paths the game uses from its working
// folder, so the generator works from <root>/Exe as the game does.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Texture.h"
#include "engine/core/Quaternion.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Skinning.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "engine/world/SettingsComponents.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "engine/world/properties/AnimationProperty.h"
#include "engine/world/properties/ParticleProperty.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "game/ScriptProperty.h"
#include "platform/os/Guid.h"
#include "tools/contentgen/ContentServices.h"

using namespace Tamrin;

namespace {

constexpr const char* kPackagePath = "../Data/Package/Default.apg";

// ---- Deterministic identities

// Every Guid the engine asks for while building comes from this counter, so the
// same build writes the same bytes.
uint32_t g_guidCounter = 0;

Platform::GUID NextGuid() {
  Platform::GUID g{};
  g.Data1 = 0x7a6d0000u + ++g_guidCounter;
  g.Data2 = 0x5ca1;
  g.Data3 = 0x4e00;
  const uint8_t tail[8] = {0x8a, 0x11, 0x5b, 0x6e, 0x00, 0x00, 0x00, 0x01};
  std::memcpy(g.Data4, tail, 8);
  return g;
}

// ---- Meshes

void PutFloat(std::vector<uint8_t>& bytes, float v) {
  uint8_t raw[4];
  std::memcpy(raw, &v, 4);
  bytes.insert(bytes.end(), raw, raw + 4);
}

// The unit box (corners at +-0.5) with a normal per face, as a triangle list.
RefPtr<Mesh> CreateBoxMesh() {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::NORMAL, VertexFormat::Float3);
  struct Face {
    float n[3], u[3], v[3];
  };
  const Face faces[6] = {
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
  };
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  std::vector<uint8_t> bytes;
  for (const Face& f : faces) {
    for (const auto& c : corners) {
      for (int k = 0; k < 3; ++k) PutFloat(bytes, 0.5f * (f.n[k] + c[0] * f.u[k] + c[1] * f.v[k]));
      for (int k = 0; k < 3; ++k) PutFloat(bytes, f.n[k]);
    }
  }
  mesh->vertexData.SetData(std::move(bytes));
  mesh->bound.SetFromPoints(Vec3F(-0.5f, -0.5f, -0.5f), Vec3F(0.5f, 0.5f, 0.5f));
  return mesh;
}

// ---- Package

struct Package {
  AssetPackage* package = nullptr;
};

AssetMaterial* AddMaterial(AssetPackage& package, const std::string& name, float r, float g, float b) {
  AssetMaterial* asset = AssetMaterial::CreateNew(name);
  Material* material = asset->GetMaterial();
  material->shaderCodePath = "Default.fx";
  // Lit by the level's lights through the light buffer.
  material->flags = Material::kLightEnable;
  MaterialParam diffuse;
  diffuse.name = "Diffuse";
  diffuse.binding = MaterialParam::Binding::Float4;
  diffuse.value = {r, g, b, 1.0f};
  material->params.SetParam(diffuse);
  package.AddAsset(asset);
  return asset;
}

// A scene graph of one mesh object scaled to `size`, with a collision shape of the
// kind `shape` when it is not 0.
AssetSceneGraph* AddShape(AssetPackage& package, const std::string& name, const RefPtr<Mesh>& mesh,
                          const Vec3F& size, AssetMaterial* material, uint32_t shape = 0) {
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  RefPtr<MeshObject> object(new MeshObject(mesh));
  object->name = name + "Mesh";
  object->transform.scale = size;
  object->materialInstance.AssignMaterial(material->GetMaterial());
  if (shape) object->SetCollisionShape(shape, 0);
  root->AddChild(RefPtr<SceneObject>(object.Get()));
  root->Update();
  auto* asset = new AssetSceneGraph;
  asset->name = name;
  asset->SetSceneGraph(root);
  package.AddAsset(asset);
  return asset;
}

// A texture asset of one of the PNG files under Data/Texture.
AssetTexture* AddTexture(AssetPackage& package, const std::string& name) {
  auto* asset = new AssetTexture;
  asset->name = name;
  asset->SetSourceTexture(RefPtr<SourceTexture>(SourceTexture::Create("../Data/Texture/" + name + ".png")));
  package.AddAsset(asset);
  return asset;
}

EntityModel* ModelOf(AssetEntityModel* asset) { return static_cast<EntityModel*>(asset->GetEntityModel()); }

AssetEntityModel* AddModel(AssetPackage& package, const std::string& name, AssetSceneGraph* graph) {
  AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
  EntityModel* model = ModelOf(asset);
  model->SetProperty(new EntityModelTransformProperty);
  if (graph) model->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
  package.AddAsset(asset);
  return asset;
}

// A rigid body from the model's collision shapes; a moving one falls under its own
// gravity.
EntityModelPhysicsProperty* AddBody(AssetEntityModel* asset, float mass, bool isStatic, bool mainChar = false) {
  auto* body = EntityModelPhysicsProperty::Create(nullptr);
  body->m_Mass = mass;
  body->m_IsStaticValue = isStatic;
  body->m_IsMainCharValue = mainChar;
  body->m_InitAcceleration = isStatic ? Vec3F() : Vec3F(0, -60, 0);
  ModelOf(asset)->SetProperty(body);
  return body;
}

// The model's roles for the navigation mesh (walked on, walked around) and the
// hiding spots (hidden behind).
void AddNavigation(AssetEntityModel* asset, uint32_t navRole, uint32_t hideRole) {
  auto* nav = EntityModelNavMeshProperty::Create(nullptr);
  nav->role = navRole;
  ModelOf(asset)->SetProperty(nav);
  auto* hide = EntityModelHidingSpotProperty::Create(nullptr);
  hide->role = hideRole;
  ModelOf(asset)->SetProperty(hide);
}

// ---- Skinned walkers

AssetSceneGraph* AddGraph(AssetPackage& package, const RefPtr<TopSceneNode>& root);

// A figure of `height` standing on its centre: legs, torso, head and arms, each part
// moved by one bone. Bones pivot at hips and shoulders; the torso bone carries the
// torso and the head.
struct WalkerPart {
  const char* bone;
  Vec3F centre, size;  // in shares of the height
};
constexpr WalkerPart kWalkerParts[] = {
    {"Torso", {0, 0.19f, 0}, {0.26f, 0.38f, 0.15f}},
    {"Torso", {0, 0.42f, 0}, {0.16f, 0.16f, 0.16f}},  // the head
    {"LegL", {-0.07f, -0.25f, 0}, {0.1f, 0.5f, 0.11f}},
    {"LegR", {0.07f, -0.25f, 0}, {0.1f, 0.5f, 0.11f}},
    {"ArmL", {-0.18f, 0.17f, 0}, {0.08f, 0.36f, 0.08f}},
    {"ArmR", {0.18f, 0.17f, 0}, {0.08f, 0.36f, 0.08f}},
};
struct WalkerBone {
  const char* name;
  Vec3F pivot;    // in shares of the height
  float swing;    // degrees forward at a quarter of the stride
};
constexpr WalkerBone kWalkerBones[] = {
    {"Torso", {0, 0, 0}, 0},        {"LegL", {-0.07f, 0, 0}, 32},  {"LegR", {0.07f, 0, 0}, -32},
    {"ArmL", {-0.18f, 0.35f, 0}, -26}, {"ArmR", {0.18f, 0.35f, 0}, 26},
};
constexpr float kStrideSeconds = 0.8f;

size_t BoneIndex(const char* name) {
  for (size_t i = 0; i < std::size(kWalkerBones); ++i)
    if (std::strcmp(kWalkerBones[i].name, name) == 0) return i;
  return 0;
}

// The figure's boxes as one skinned triangle list: position, normal, bone index and
// weight (each vertex follows one bone fully).
RefPtr<Mesh> CreateWalkerMesh(float height) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::NORMAL, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::BONE_INDEX, VertexFormat::UByte4);
  mesh->vertexData.AddElement(VertexUsage::BONE_WEIGHT, VertexFormat::Float4);
  const RefPtr<Mesh> box = CreateBoxMesh();
  const std::vector<uint8_t>& unit = box->vertexData.bytes;
  std::vector<uint8_t> bytes;
  for (const WalkerPart& part : kWalkerParts) {
    const uint8_t bone[4] = {uint8_t(BoneIndex(part.bone)), 0, 0, 0};
    for (size_t v = 0; v + 24 <= unit.size(); v += 24) {
      float corner[6];
      std::memcpy(corner, &unit[v], 24);
      const float* c = &part.centre.x;
      const float* size = &part.size.x;
      for (int k = 0; k < 3; ++k) PutFloat(bytes, height * (c[k] + corner[k] * size[k]));
      for (int k = 3; k < 6; ++k) PutFloat(bytes, corner[k]);
      bytes.insert(bytes.end(), bone, bone + 4);
      for (float w : {1.0f, 0.0f, 0.0f, 0.0f}) PutFloat(bytes, w);
    }
  }
  mesh->vertexData.SetData(std::move(bytes));
  mesh->bound.SetFromPoints(Vec3F(-0.2f, -0.5f, -0.1f) * height, Vec3F(0.2f, 0.5f, 0.1f) * height);
  return mesh;
}

// The bone's transform block, turned `degrees` about the x axis at its pivot.
TransformBlock BonePose(const WalkerBone& bone, float height, float degrees) {
  TransformBlock block;
  const float half = degrees * 3.14159265f / 360.0f;
  block.rotation = QuaternionToMatrix3(QuaternionF(std::sin(half), 0, 0, std::cos(half)));
  block.position = bone.pivot * height;
  ComposeTransformMatrix(block);
  return block;
}

// The walker's tree: `before` (a collision part, or nothing) first, then its bones,
// then the skinned figure, whose bone offsets undo the bones' rest pose.
RefPtr<TopSceneNode> CreateWalkerGraph(const std::string& name, float height, AssetMaterial* material,
                                       const RefPtr<MeshObject>& before) {
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  if (before) root->AddChild(RefPtr<SceneObject>(before.Get()));
  RefPtr<MeshObject> figure(new MeshObject(CreateWalkerMesh(height)));
  figure->name = name + "Figure";
  figure->materialInstance.AssignMaterial(material->GetMaterial());
  auto* skin = new SkinningData;
  for (const WalkerBone& bone : kWalkerBones) {
    RefPtr<SceneNode> node(new SceneNode);
    node->name = bone.name;
    node->transform = BonePose(bone, height, 0);
    root->AddChild(RefPtr<SceneObject>(node.Get()));
    Mat4F offset;
    Mat4Inverse(offset, node->transform.local);
    skin->bones.push_back({bone.name, nullptr, offset});
  }
  figure->SetSkinningData(skin);
  root->AddChild(RefPtr<SceneObject>(figure.Get()));
  root->Update();
  return root;
}

// One sequence over the walker's tree: a key node per bone, keyed at the engine's key
// rate while striding, else holding the rest pose; the other children get empty nodes
// so the pairing by position holds.
std::unique_ptr<TopAnimSequenceNode> CreateWalkerSequence(const std::string& name, const TopSceneNode& graph,
                                                          float height, float seconds, bool striding) {
  auto sequence = std::make_unique<TopAnimSequenceNode>();
  sequence->name = name;  // not the tree's root name: the root keeps the entity's place
  sequence->duration = seconds;
  // A pose held still needs one key: later times take the last one.
  const size_t keys = striding ? size_t(std::lround(seconds / AnimSequenceNode::kKeyInterval)) + 1 : 1;
  for (const RefPtr<SceneObject>& child : graph.children) {
    auto node = std::make_unique<AnimSequenceNode>();
    node->name = child->name;
    for (const WalkerBone& bone : kWalkerBones) {
      if (child->name != bone.name) continue;
      for (size_t i = 0; i < keys; ++i) {
        const float phase = 2.0f * 3.14159265f * float(i) * AnimSequenceNode::kKeyInterval / kStrideSeconds;
        node->keys.push_back(BonePose(bone, height, striding ? bone.swing * std::sin(phase) : 0.0f));
      }
    }
    sequence->children.push_back(std::move(node));
  }
  return sequence;
}

// The walker's motions, "Walk" (one stride, looped) and "Idle" (standing still).
AssetAnimation* AddWalkerMotions(AssetPackage& package, const std::string& name, const TopSceneNode& graph,
                                 float height) {
  auto* manager = new AnimManager;
  manager->sequences.push_back(CreateWalkerSequence("Walk", graph, height, kStrideSeconds, true));
  manager->sequences.push_back(CreateWalkerSequence("Idle", graph, height, 1.0f, false));
  auto* asset = new AssetAnimation;
  asset->name = name;
  asset->SetAnimManager(manager);
  package.AddAsset(asset);
  return asset;
}

// The model's animation property, idling until its script says it walks.
void AddWalkerAnimation(AssetEntityModel* model, AssetAnimation* motions) {
  auto* animation = EntityModelAnimationProperty::Create(nullptr);
  const AssetLocation location = motions->GetLocation();
  animation->SetValueAssetLocation(0, &location);
  const std::string idle = "Idle";
  animation->SetValueString(1, &idle);
  const bool loop = true;
  animation->SetValueBool(3, &loop);
  ModelOf(model)->SetProperty(animation);
}

// A skinned walker model: its tree (with `before` first) and its motions.
AssetEntityModel* AddWalker(AssetPackage& package, const std::string& name, float height, AssetMaterial* material,
                            const RefPtr<MeshObject>& before = RefPtr<MeshObject>()) {
  const RefPtr<TopSceneNode> graph = CreateWalkerGraph(name, height, material, before);
  AssetEntityModel* model = AddModel(package, name, AddGraph(package, graph));
  AddWalkerAnimation(model, AddWalkerMotions(package, name + "Motion", *graph, height));
  return model;
}

// The character's body for the physics: a hidden box of the figure's size.
RefPtr<MeshObject> CreateHiddenBody(const std::string& name, const RefPtr<Mesh>& box, const Vec3F& size,
                                    AssetMaterial* material) {
  RefPtr<MeshObject> body(new MeshObject(box));
  body->name = name;
  body->transform.scale = size;
  body->flags |= SceneObject::Flag::Hidden;
  body->materialInstance.AssignMaterial(material->GetMaterial());
  body->SetCollisionShape(PhysicsShape::Type::OBB, 0);
  return body;
}

// The sun of every shipped level casts the field's shadows (a light's default is not to).
void SetSunCastsShadow(EntityModelDirectionalLightProperty* sun) { sun->GetLight()->castShadow = true; }

// A light shines along its third axis: this turn sends the sunlight down onto the field
// (40 degrees above the horizon), away from the starting view and to its left.
const Vec3F kSunRotation(-50, 30, 0);

// ---- Sky and ocean

// The sky of every level: the cube map tools/skygen draws, as a texture asset.
AssetLocation g_skyTexture = AssetLocation::MakeEmpty(0);

void AddSkyTexture(AssetPackage& package) {
  RefPtr<SourceTexture> texture(SourceTexture::Create("../Data/Texture/SkyBox.dds"));
  if (!texture) {
    std::fprintf(stderr, "contentgen: no ../Data/Texture/SkyBox.dds: run build/tools/skygen Data/Texture first\n");
    std::exit(1);
  }
  texture->surfaceType = TextureSurface::Cube;
  auto* asset = new AssetTexture;
  asset->name = "SkyBox";
  asset->SetSourceTexture(texture);
  package.AddAsset(asset);
  g_skyTexture = asset->GetLocation();
}

// The level's sky box; with `ocean`, the sea beyond the field's edge, its waves kept
// below the ground so the water shows only past the shore.
void SetSkyAndOcean(Level& level, bool ocean) {
  if (auto* sky = dynamic_cast<SkyBox*>(level.GetComponent(LevelComponent::Type::SkyBox))) sky->texture = g_skyTexture;
  auto* sea = dynamic_cast<OceanComp*>(level.GetComponent(LevelComponent::Type::OceanComp));
  if (!sea || !ocean) return;
  sea->Enable = true;
  sea->Position = -3.5f;
  sea->WaveHeight = 1.5f;
  sea->PatchDist = 1.0f;
}

// The models every level places: ground, crates, rocks, pillars, the player's
// character with its camera, the sun and lamps.
void BuildDefaultPackage(AssetManager& assets) {
  assets.CreatePackage("Default");
  AssetPackage& package = *assets.m_AssetPackageCont.back();
  const RefPtr<Mesh> box = CreateBoxMesh();
  const RefPtr<Mesh> sphere = Mesh::CreateSphere(true, false, 24);

  AssetMaterial* grass = AddMaterial(package, "Grass", 0.30f, 0.55f, 0.22f);
  AssetMaterial* wood = AddMaterial(package, "Wood", 0.62f, 0.42f, 0.20f);
  AssetMaterial* stone = AddMaterial(package, "Stone", 0.55f, 0.55f, 0.60f);
  AssetMaterial* cloth = AddMaterial(package, "Cloth", 0.80f, 0.18f, 0.15f);
  AssetMaterial* brass = AddMaterial(package, "Brass", 0.90f, 0.75f, 0.30f);
  AssetMaterial* glow = AddMaterial(package, "TeleportGlow", 0.35f, 0.85f, 1.00f);

  using Shape = PhysicsShape::Type;
  using Walk = EntityModelNavMeshProperty::Role;
  using Hide = EntityModelHidingSpotProperty::Role;
  AssetEntityModel* ground =
      AddModel(package, "Ground", AddShape(package, "Ground", box, Vec3F(400, 2, 400), grass, Shape::OBB));
  AddBody(ground, 0.0f, true);
  AddNavigation(ground, Walk::Ground, Hide::DontCare);
  AssetEntityModel* crate =
      AddModel(package, "Crate", AddShape(package, "Crate", box, Vec3F(10, 10, 10), wood, Shape::OBB));
  AddBody(crate, 8.0f, false);
  AddNavigation(crate, Walk::Blocker, Hide::Blocker);
  AddBody(AddModel(package, "Rock", AddShape(package, "Rock", sphere, Vec3F(7, 7, 7), stone, Shape::Sphere)),
          12.0f, false);
  AssetEntityModel* pillar =
      AddModel(package, "Pillar", AddShape(package, "Pillar", box, Vec3F(6, 40, 6), stone, Shape::OBB));
  AddBody(pillar, 0.0f, true);
  AddNavigation(pillar, Walk::Blocker, Hide::Blocker);
  AddBody(AddModel(package, "Orb", AddShape(package, "Orb", sphere, Vec3F(3, 3, 3), brass, Shape::Sphere)), 0.0f,
          true);

  // The player's character: the camera rides at its centre, at eye height; it stands
  // upright, never sleeps and does not bounce.
  AssetEntityModel* character =
      AddWalker(package, "Character", 16, cloth, CreateHiddenBody("CharacterBody", box, Vec3F(4, 16, 4), cloth));
  ModelOf(character)->SetProperty(EntityModelCameraProperty::Create(nullptr));
  EntityModelPhysicsProperty* walker = AddBody(character, 10.0f, false, true);
  walker->m_CanSleepValue = false;
  walker->m_RestitutionValue = 0.0f;

  // A walker of the level: its own script walks it along paths on the navigation mesh.
  AssetEntityModel* guard = AddWalker(package, "Guard", 14, brass);
  AddNavigation(guard, Walk::DontCare, Hide::DontCare);
  auto* walk = EntityModelScriptProperty::Create(nullptr);
  const std::string walkScript = "Guard";
  walk->SetValueString(0, &walkScript);
  ModelOf(guard)->SetProperty(walk);

  // The two ends of the teleport: flat glowing pads the character steps on.
  AddModel(package, "TeleportPad", AddShape(package, "TeleportPad", box, Vec3F(14, 0.4f, 14), glow));

  // A camp fire: a ring of stones and the flames over it, drawn from the fire textures.
  AssetEntityModel* fire = AddModel(package, "Fire", AddShape(package, "FireStones", box, Vec3F(6, 1, 6), stone));
  auto* flames = EntityModelParticleProperty::Create(nullptr);
  flames->emitterCount = 3;
  flames->maxParticles = 300;
  flames->emitDelay = 0.01f;
  flames->duration = 0.7f;
  flames->scale = 2.5f;
  flames->emitterSpeed = 1.0f;
  flames->emitterSpeedVar = 0.5f;
  flames->emitterPositionVar = 1.2f;
  flames->texture = AddTexture(package, "FireParticle")->GetLocation();
  // The burnt-out flames rise as smoke.
  flames->texture2 = AddTexture(package, "SmokeParticle")->GetLocation();
  ModelOf(fire)->SetProperty(flames);

  // The menu level's camera: a viewpoint without a body, so it stays where it is put.
  AssetEntityModel* viewer = AddModel(package, "Viewer", nullptr);
  ModelOf(viewer)->SetProperty(EntityModelCameraProperty::Create(nullptr));

  AssetEntityModel* sun = AddModel(package, "Sun", nullptr);
  auto* sunLight = EntityModelDirectionalLightProperty::Create(nullptr);
  // Light colours are entity-model colour values: blue, green, red.
  sunLight->GetLight()->diffuseColor = {214, 244, 255};
  sunLight->GetLight()->intensity = 1.0f;
  SetSunCastsShadow(sunLight);
  ModelOf(sun)->SetProperty(sunLight);

  AssetEntityModel* lamp = AddModel(package, "Lamp", nullptr);
  auto* lampLight = EntityModelPointLightProperty::Create(nullptr);
  lampLight->GetLight()->diffuseColor = {90, 180, 255};
  lampLight->GetLight()->radius = 60.0f;
  ModelOf(lamp)->SetProperty(lampLight);

  AddSkyTexture(package);
  if (!package.Save(kPackagePath)) std::fprintf(stderr, "contentgen: could not write %s\n", kPackagePath);
}

// ---- Levels

struct Placement {
  const char* model;
  Vec3F at;
  Vec3F rotation;
};

EntityManager* EntitiesOf(Level& level) {
  return dynamic_cast<EntityManager*>(level.GetComponent(LevelComponent::Type::EntityManager));
}

bool Place(Level& level, const Placement& p, const char* name = nullptr) {
  Entity* entity = EntitiesOf(level)->CreateEntity(p.model, p.at, Vec3F(1, 1, 1), p.rotation);
  if (!entity) return false;
  if (name) entity->SetName(name);
  return true;
}

// The playing field both levels share: ground, sun, lamps and a ring of objects.
bool PlaceField(Level& level) {
  const Placement field[] = {
      {"Ground", {0, -1, 0}, {0, 0, 0}},
      {"Sun", {0, 200, 0}, kSunRotation},
      {"Lamp", {-30, 20, 20}, {0, 0, 0}},
      {"Lamp", {35, 20, -10}, {0, 0, 0}},
      // Crates and rocks start a little above where they rest and fall into place.
      {"Crate", {-25, 7, 10}, {0, 20, 0}},
      {"Crate", {-12, 7, 30}, {0, -15, 0}},
      {"Crate", {-25, 20, 10}, {0, 45, 0}},
      {"Rock", {20, 7, 15}, {0, 0, 0}},
      {"Rock", {32, 7, 35}, {0, 0, 0}},
      {"Pillar", {-40, 20, 55}, {0, 0, 0}},
      {"Pillar", {40, 20, 55}, {0, 0, 0}},
      {"Orb", {0, 3, 25}, {0, 0, 0}},
      {"Fire", {12, 0.5f, -20}, {0, 0, 0}},
  };
  for (const Placement& p : field)
    if (!Place(level, p)) return false;
  return true;
}

// The level script watches the crates by name, "Crate_0" on, to rebuild the
// navigation mesh once one is pushed away.
void NameCrates(Level& level, AssetManager& assets) {
  EntityManager* entities = EntitiesOf(level);
  int index = 0;
  for (size_t i = 0; i < entities->GetEntityCount(); ++i) {
    Entity* entity = entities->GetEntity(i);
    bool stale = false;
    const AssetBase* model = entity->GetModel() ? assets.FindAsset(entity->GetModel()->parentLocation, stale) : nullptr;
    if (model && model->name == "Crate") entity->SetName("Crate_" + std::to_string(index++));
  }
}

void SetScript(Level& level, const std::string& script) {
  auto* setting = dynamic_cast<LevelSetting*>(level.GetComponent(LevelComponent::Type::LevelSetting));
  if (setting) setting->scriptName = script;
  auto* lighting = dynamic_cast<LightingConfig*>(level.GetComponent(LevelComponent::Type::LightingConfig));
  if (lighting) {
    lighting->color = Vec3F(0.75f, 0.8f, 1.0f);
    lighting->dimmer = 0.35f;
  }
}

// The walkable cells around the blockers, saved with the level.
bool BuildNavigation(Level& level) {
  auto* mesh = dynamic_cast<NavigationMesh*>(level.GetComponent(LevelComponent::Type::NavigationMesh));
  if (mesh && mesh->CollectGeometry() && mesh->Build() && !mesh->GetCells().empty()) return true;
  std::fprintf(stderr, "contentgen: no navigation mesh for %s\n", level.GetName().c_str());
  return false;
}

bool SaveLevel(Level& level, const char* path) {
  if (level.Save(path)) return true;
  std::fprintf(stderr, "contentgen: could not write %s\n", path);
  return false;
}

// The level the game opens at start: the field seen from above and behind, with the
// main menu over it (its script opens the page).
bool BuildDefaultLevel(LevelService& levels) {
  Level* level = levels.CreateEmptyLevel(NewGuid(), "Default");
  if (!level) return false;
  SetScript(*level, "Default");
  SetSkyAndOcean(*level, true);
  if (!PlaceField(*level)) return false;
  // The camera rides with the character: its entity is the one the script names.
  if (!Place(*level, {"Viewer", {0, 40, -90}, {-18, 0, 0}}, "MainChar")) return false;
  if (!BuildNavigation(*level)) return false;
  return SaveLevel(*level, "../Data/Level/Default.lvl");
}

// The level "New Game" starts: the same field, the character falling onto the ground.
bool BuildStage1Level(LevelService& levels) {
  Level* level = levels.CreateEmptyLevel(NewGuid(), "Stage1");
  if (!level) return false;
  SetScript(*level, "Stage1");
  SetSkyAndOcean(*level, false);
  if (!PlaceField(*level)) return false;
  NameCrates(*level, *GetService<AssetService>()->GetManager());
  // It drops from above onto the ground and looks a little down the field.
  if (!Place(*level, {"Character", {0, 30, -75}, {-6, 0, 0}}, "MainChar")) return false;
  // The level script links the pads; the guard walks its round by its own script.
  if (!Place(*level, {"TeleportPad", {-30, 0.2f, -45}, {0, 0, 0}}, "TeleportA")) return false;
  if (!Place(*level, {"TeleportPad", {60, 0.2f, 80}, {0, 0, 0}}, "TeleportB")) return false;
  if (!Place(*level, {"Guard", {-5, 7, 45}, {0, 0, 0}}, "Guard")) return false;
  if (!BuildNavigation(*level)) return false;
  return SaveLevel(*level, "../Data/Level/Stage1.lvl");
}

// ---- The multiplayer level

constexpr const char* kMultiPackagePath = "../Data/Package/Multi.apg";

// A mesh object of the unit box or sphere, scaled, with a collision shape when asked.
RefPtr<MeshObject> AddPart(TopSceneNode& root, const std::string& name, const RefPtr<Mesh>& mesh, const Vec3F& size,
                           const Vec3F& at, AssetMaterial* material, int32_t shape = 0, int32_t trigger = 0) {
  RefPtr<MeshObject> object(new MeshObject(mesh));
  object->name = name;
  object->transform.scale = size;
  object->transform.position = at;
  object->materialInstance.AssignMaterial(material->GetMaterial());
  if (shape) object->SetCollisionShape(uint32_t(shape), trigger);
  root.AddChild(RefPtr<SceneObject>(object.Get()));
  return object;
}

AssetSceneGraph* AddGraph(AssetPackage& package, const RefPtr<TopSceneNode>& root) {
  root->Update();
  auto* asset = new AssetSceneGraph;
  asset->name = root->name;
  asset->SetSceneGraph(root);
  package.AddAsset(asset);
  return asset;
}

// A model of one part that collides (or only triggers).
AssetEntityModel* AddSolid(AssetPackage& package, const std::string& name, const RefPtr<Mesh>& mesh,
                           const Vec3F& size, AssetMaterial* material, int32_t shape, int32_t trigger = 0) {
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  AddPart(*root, name + "Mesh", mesh, size, Vec3F(), material, shape, trigger);
  return AddModel(package, name, AddGraph(package, root));
}


// A player's character of unit height (the game scales it by 15): a body that collides
// and the two hands "left_hand" and "right_hand", one of which the game greys out.
AssetEntityModel* AddCharacter(AssetPackage& package, const std::string& name, const RefPtr<Mesh>& box,
                               AssetMaterial* body, AssetMaterial* hand, bool mainChar) {
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  AddPart(*root, name + "Body", box, Vec3F(0.4f, 1.0f, 0.4f), Vec3F(), body, PhysicsShape::Type::OBB);
  AddPart(*root, "left_hand", box, Vec3F(0.14f, 0.14f, 0.14f), Vec3F(-0.3f, 0.05f, 0.12f), hand);
  AddPart(*root, "right_hand", box, Vec3F(0.14f, 0.14f, 0.14f), Vec3F(0.3f, 0.05f, 0.12f), hand);
  AssetEntityModel* asset = AddModel(package, name, AddGraph(package, root));
  EntityModelPhysicsProperty* physics = AddBody(asset, 10.0f, false, mainChar);
  physics->m_CanSleepValue = false;
  physics->m_RestitutionValue = 0.0f;
  if (mainChar) ModelOf(asset)->SetProperty(EntityModelCameraProperty::Create(nullptr));
  return asset;
}

// The models of the multiplayer level: both players' characters, the rocks, the
// platforms, the goal and the explosion that replaces an exploded rock.
void BuildMultiPackage(AssetManager& assets) {
  assets.CreatePackage("Multi");
  AssetPackage& package = *assets.m_AssetPackageCont.back();
  const RefPtr<Mesh> box = CreateBoxMesh();
  const RefPtr<Mesh> sphere = Mesh::CreateSphere(true, false, 24);

  AssetMaterial* skin = AddMaterial(package, "Skin", 0.86f, 0.66f, 0.52f);
  AssetMaterial* host = AddMaterial(package, "HostCloth", 0.80f, 0.18f, 0.15f);
  AssetMaterial* guest = AddMaterial(package, "GuestCloth", 0.18f, 0.32f, 0.82f);
  AddMaterial(package, "empty_hand", 0.25f, 0.25f, 0.25f);
  AssetMaterial* rock = AddMaterial(package, "RockStone", 0.55f, 0.52f, 0.48f);
  AssetMaterial* fuse = AddMaterial(package, "Fuse", 0.85f, 0.20f, 0.10f);
  AssetMaterial* slab = AddMaterial(package, "Slab", 0.42f, 0.40f, 0.45f);
  AssetMaterial* goal = AddMaterial(package, "Goal", 0.95f, 0.85f, 0.25f);
  AssetMaterial* blast = AddMaterial(package, "Blast", 1.00f, 0.55f, 0.10f);

  AddCharacter(package, "MainChar", box, host, skin, true);
  AddCharacter(package, "MultiPlayer", box, guest, skin, false);
  AddBody(AddSolid(package, "MovableRock", sphere, Vec3F(8, 8, 8), rock, PhysicsShape::Type::Sphere), 5.0f, false);
  AddBody(AddSolid(package, "ExplosiveRock", sphere, Vec3F(8, 8, 8), fuse, PhysicsShape::Type::Sphere), 5.0f, false);
  AddBody(AddSolid(package, "Platform", box, Vec3F(1, 1, 1), slab, PhysicsShape::Type::OBB), 0.0f, true);
  AddBody(AddSolid(package, "Goal", box, Vec3F(30, 20, 10), goal, PhysicsShape::Type::AABB,
                   PhysicsShape::TriggerType::NonCollision),
          0.0f, true);
  AddSolid(package, "Explosion", sphere, Vec3F(1, 1, 1), blast, 0);

  AssetEntityModel* sun = AddModel(package, "MultiSun", nullptr);
  auto* sunLight = EntityModelDirectionalLightProperty::Create(nullptr);
  sunLight->GetLight()->diffuseColor = {255, 244, 214};
  sunLight->GetLight()->intensity = 1.0f;
  SetSunCastsShadow(sunLight);
  ModelOf(sun)->SetProperty(sunLight);

  if (!package.Save(kMultiPackagePath)) std::fprintf(stderr, "contentgen: could not write %s\n", kMultiPackagePath);
}

// Two players start side by side on the first platform (the server's spawns), cross
// two more with the rocks and reach the goal on the last one together.
bool BuildMultiLevel(LevelService& levels) {
  Level* level = levels.CreateEmptyLevel(NewGuid(), "Multi");
  if (!level) return false;
  SetScript(*level, "Multi");
  SetSkyAndOcean(*level, false);
  struct Slab {
    Vec3F at, size;
  };
  const Slab slabs[] = {
      {{-31, 58, -910}, {160, 8, 70}},
      {{-31, 58, -820}, {120, 8, 90}},
      {{-31, 58, -720}, {160, 8, 90}},
  };
  int index = 0;
  for (const Slab& s : slabs) {
    Entity* platform = EntitiesOf(*level)->CreateEntity("Platform", s.at, s.size, Vec3F());
    if (!platform) return false;
    platform->SetName("Platform_" + std::to_string(index++));
  }
  const Placement things[] = {
      {"MainChar", {-75, 71, -910}, {0, 0, 0}},
      {"Goal", {-31, 72, -700}, {0, 0, 0}},
      {"MovableRock", {-60, 66, -830}, {0, 0, 0}},
      {"MovableRock", {-30, 66, -815}, {0, 0, 0}},
      {"MovableRock", {0, 66, -835}, {0, 0, 0}},
      {"ExplosiveRock", {-45, 66, -740}, {0, 0, 0}},
      {"ExplosiveRock", {-15, 66, -740}, {0, 0, 0}},
      {"MultiSun", {0, 300, -800}, kSunRotation},
  };
  const char* names[] = {"MainChar", "changelevel_trigger_0", "MovableRock_0", "MovableRock_1", "MovableRock_2",
                         "ExplosiveRock_0", "ExplosiveRock_1", nullptr};
  for (size_t i = 0; i < sizeof things / sizeof things[0]; ++i)
    if (!Place(*level, things[i], names[i])) return false;
  return SaveLevel(*level, "../Data/Level/Multi.lvl");
}

// ---- Sounds

// A mono 16-bit PCM WAV file of the samples (-1 to 1).
bool WriteWav(const std::string& path, const std::vector<float>& samples, uint32_t rate) {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  const uint32_t dataBytes = uint32_t(samples.size()) * 2;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  u32(36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(dataBytes);
  for (float s : samples) {
    const float clamped = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    u16(uint16_t(int16_t(std::lround(clamped * 32000.0f))));
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(file);
}

// A little synthesiser: a tone sweeping from `from` to `to` Hz, optionally mixed with
// noise, under an attack-decay envelope.
struct Voice {
  float seconds;
  float from;
  float to;
  float noise;       // 0 tone only, 1 noise only
  float decay;       // larger dies faster
  float tremolo = 0; // Hz of a volume wobble, 0 for none
};

std::vector<float> Synthesise(const Voice& v, uint32_t rate, uint32_t seed) {
  const size_t count = size_t(v.seconds * float(rate));
  std::vector<float> samples(count);
  double phase = 0.0;
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    const float t = float(i) / float(rate);
    const float k = t / v.seconds;
    const float frequency = v.from + (v.to - v.from) * k;
    phase += 2.0 * 3.14159265358979 * double(frequency) / double(rate);
    state = state * 1664525u + 1013904223u;
    const float noise = float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    const float tone = float(std::sin(phase));
    const float attack = t < 0.01f ? t / 0.01f : 1.0f;
    float envelope = attack * std::exp(-v.decay * k);
    if (v.tremolo > 0) envelope *= 0.75f + 0.25f * float(std::sin(2.0 * 3.14159265358979 * v.tremolo * t));
    samples[i] = 0.6f * envelope * (tone * (1.0f - v.noise) + noise * v.noise);
  }
  return samples;
}

// One short sound for every file of the sound service's table. Background loops are
// soft two-note drones; effects are chirps, thuds and hisses.
bool BuildSounds() {
  struct Entry {
    const char* file;
    Voice voice;
  };
  const Entry entries[] = {
      {"backgroundStage1.wav", {2.0f, 110, 110, 0.05f, 0.0f, 0.5f}},
      {"backgroundRunning.wav", {2.0f, 146, 146, 0.05f, 0.0f, 2.0f}},
      {"backgroundForest.wav", {2.0f, 98, 98, 0.25f, 0.0f, 0.25f}},
      {"backgroundStage2.wav", {2.0f, 130, 130, 0.05f, 0.0f, 1.0f}},
      {"backgroundStage3.wav", {2.0f, 87, 87, 0.1f, 0.0f, 0.75f}},
      {"jump2.wav", {0.25f, 300, 700, 0.0f, 3.0f}},
      // The table names an MP3; the mixer reads files by their content, so a WAV
      // under that name plays the same.
      {"Death.mp3", {0.9f, 400, 80, 0.2f, 2.5f}},
      {"DoorOpen1.wav", {0.8f, 70, 50, 0.6f, 2.0f}},
      {"Explosion1.wav", {0.9f, 60, 30, 0.9f, 4.0f}},
      {"Bounce3.wav", {0.2f, 220, 160, 0.1f, 6.0f}},
      {"Rocket8.wav", {0.8f, 200, 900, 0.7f, 1.5f}},
      {"die.wav", {0.6f, 330, 110, 0.1f, 3.0f}},
      {"success.wav", {0.6f, 523, 1046, 0.0f, 2.0f}},
      {"run.wav", {0.5f, 90, 90, 0.5f, 0.5f, 8.0f}},
      {"Collapse01.wav", {0.5f, 80, 40, 0.8f, 4.0f}},
      {"Collapse02.wav", {0.5f, 70, 35, 0.8f, 4.5f}},
      {"Collapse03.wav", {0.5f, 60, 30, 0.8f, 5.0f}},
  };
  const uint32_t rate = 22050;
  uint32_t seed = 1;
  for (const Entry& e : entries) {
    const std::string path = std::string("../Data/media/") + e.file;
    if (!WriteWav(path, Synthesise(e.voice, rate, seed++), rate)) {
      std::fprintf(stderr, "contentgen: could not write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: contentgen <repository root>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  for (const char* folder : {"Data/Package", "Data/Level", "Data/media"}) fs::create_directories(root / folder);
  if (chdir((root / "Exe").c_str()) != 0) {
    std::fprintf(stderr, "contentgen: no folder %s\n", (root / "Exe").c_str());
    return 1;
  }
  Platform::SetGuidSource(NextGuid);

  ServiceManager manager;
  AddContentServices(manager);
  AssetService* assets = GetService<AssetService>();
  LevelService* levels = GetService<LevelService>();
  if (!assets || !assets->GetManager() || !levels) return 1;

  BuildDefaultPackage(*assets->GetManager());
  bool ok = BuildDefaultLevel(*levels) && BuildStage1Level(*levels);
  // Built after the other levels, which therefore do not list its package. Its
  // identities start at a fixed count, so changes to the default game leave it alone.
  g_guidCounter = 0x8000;
  BuildMultiPackage(*assets->GetManager());
  ok = ok && BuildMultiLevel(*levels) && BuildSounds();
  manager.Shutdown();
  return ok ? 0 : 1;
}
