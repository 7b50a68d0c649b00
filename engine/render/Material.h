#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/render/AssetLocation.h"
#include "engine/render/RenderObject.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/Texture.h"

namespace Tamrin {

class LightingConfig;
class Material;
class MaterialInstance;
class Mesh;
class MeshVertexDecl;
class Stream;

// What batching and drawing need of a mesh object; the scene's mesh objects provide it.
class RenderMeshObject {
 public:
  virtual ~RenderMeshObject() = default;
  virtual Mesh* GetMesh() const = 0;
  virtual MaterialInstance& GetMaterialInstance() = 0;
  // The skinned object's bone palette, brought up to date for this draw; null for
  // objects without skinning.
  virtual const std::vector<Mat4F>* UpdateBonePalette() { return nullptr; }
};

// The keeper of live materials (the render service), found by service id 6.
class MaterialRegistry {
 public:
  virtual ~MaterialRegistry() = default;
  virtual void AddMaterial(Material* material) = 0;
  virtual void RemoveMaterial(Material* material) = 0;
};

// The asset manager's answer for a material location (the asset service, id 1):
// the material of a found asset of type 2 with the asset's current location, or null.
class MaterialAssetResolver {
 public:
  virtual ~MaterialAssetResolver() = default;
  virtual Material* ResolveMaterial(const AssetLocation& location, AssetLocation* current) = 0;
};

// The asset manager's texture for a texture location: the texture of a found asset
// of type 4, or null. The program installs it into the render service at start-up.
class TextureAssetResolver {
 public:
  virtual ~TextureAssetResolver() = default;
  virtual Texture* ResolveTexture(const AssetLocation& location) = 0;
};

class MaterialParam : public MemObj {
 public:
  struct Binding {
    enum Enum : uint32_t {
      None = 0, Float1 = 2, Float2 = 3, Float3 = 4, Float4 = 5, Color = 6, Texture = 7,
      World = 9, View = 10, Proj = 11, LightPos = 12, LightDirection = 13, LightDiffuse = 14,
      LightSpecular = 15, LightDimmer = 16, ShadowMapView = 17, ShadowMapProj = 18,
      PointLightRadius = 19, PointLightFalloff = 20, DiffuseTexture = 21, NormalTexture = 22,
      SpecularTexture = 23, ShadowMapTexture = 24, AmbientColor = 25, CameraPos = 26,
      CameraDirection = 27, SceneView = 28, SceneProj = 29, TextureDimension = 30,
      SceneFrustum = 31, InvSceneView = 32, LightTexture = 33, SSAOTexture = 34, Matrix = 35,
      ViewportSize = 36, WorldTime = 37, SceneFrustum2 = 38, BoneMatrix = 39, InvWorld = 40,
    };
    // The engine value named by a semantic, compared without regard to case; None
    // for any other text.
    static Enum FromSemantic(const char* semantic);
    // 1 for the values set per mesh object, 0 for all others.
    static int32_t GroupOf(uint32_t binding);
  };
  struct Group {
    enum Enum : int32_t { Global = 0, PerObject = 1, Max = 2 };
  };

  MaterialParam();
  MaterialParam(const MaterialParam&) = default;
  MaterialParam& operator=(const MaterialParam&) = default;

  bool HasTexture() const { return texture || textureLocation.type == AssetLocation::kTextureType; }

  bool Save(Stream& stream) const;
  bool Load(Stream& stream);

  std::string name;
  uint32_t binding = Binding::None;
  int32_t group = Group::Global;
  std::array<float, 4> value{};
  uint8_t flag = 0;
  std::array<float, 16> matrix{};
  AssetLocation textureLocation;
  RefPtr<Texture> texture;
};

class MaterialParamTable : public MemObj {
 public:
  MaterialParamTable() = default;
  MaterialParamTable(const MaterialParamTable&) = default;
  MaterialParamTable& operator=(const MaterialParamTable&) = default;

  bool FindByName(const std::string& name, MaterialParam* out) const;
  bool FindByBinding(uint32_t binding, MaterialParam* out) const;
  void SetParam(const MaterialParam& param);
  void CopyValuesFrom(const MaterialParamTable& other);
  void Clear();
  bool Empty() const { return groups[0].empty() && groups[1].empty(); }

  bool Save(Stream& stream) const;
  bool Load(Stream& stream);

  std::vector<MaterialParam> groups[MaterialParam::Group::Max];
};

class MaterialGlobalEnvironment : public MemObj {
 public:
  struct Flag {
    enum Enum : uint32_t {
      ShadowDepth = 1, PointLightVolume = 2, GBuffer = 4, Wireframe = 8,
      DepthWrite = 16, DepthTest = 32, Toon = 64,
    };
  };

  float ambient[3] = {0, 0, 0};
  const RenderLight* light = nullptr;
  uint32_t renderFlags = Flag::DepthWrite | Flag::DepthTest;
  RenderCamera* camera = nullptr;
  Texture* lightTexture = nullptr;
  Texture* ssaoTexture = nullptr;
  float worldTime = 0;
  float timeStep = 0;
  LightingConfig* lightingConfig = nullptr;
};

class CompiledMaterial;

class MeshMaterialSorter : public MemObj {
 public:
  std::vector<RenderMeshObject*> objects;
  CompiledMaterial* owner = nullptr;
};

class CompiledMaterial : public MemObj {
 public:
  CompiledMaterial() { batch.owner = this; }
  CompiledMaterial(const CompiledMaterial&) = delete;
  CompiledMaterial& operator=(const CompiledMaterial&) = delete;

  void SetRendererData(const RefPtr<RendererData>& data) { m_rendererData.Set(data); }
  RendererData* GetRendererData() const { return m_rendererData.Get(); }

 private:
  RendererDataHolder m_rendererData;

 public:
  uint32_t key = 0;
  MaterialParamTable params;
  ShaderCode* shaderCode = nullptr;
  Material* owner = nullptr;
  FILETIME sourceTime;
  MeshMaterialSorter batch;
};

class Material : public MemObj {
 public:
  enum Flag : uint32_t {
    kLightEnable = 1, kAlphaBlending = 2, kBlendingModeShift = 2, kBlendingModeMask = 3u << 2,
  };

  explicit Material(const AssetLocation& location);
  ~Material() override;
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  static Material* Create(const AssetLocation& location) { return new Material(location); }

  void SetShaderCodePath(const std::string& path);
  bool CreateShaderData();
  CompiledMaterial* CreateCompiledMaterial(uint32_t key);
  CompiledMaterial* FindCompiledMaterial(uint32_t key);
  bool RecompileAll();
  void OnShaderReload();
  Material* Clone() const;

  bool Save(Stream& stream) const;
  bool Load(Stream& stream);

  const std::vector<CompiledMaterial*>& GetCompiledMaterials() const { return m_compiled; }

  AssetLocation location;
  uint32_t flags = 0;
  MaterialParamTable params;
  std::string shaderCodePath;

 private:
  void DeleteCompiled();
  bool Reinitialise(CompiledMaterial* compiled, Renderer* renderer);

  std::vector<CompiledMaterial*> m_compiled;
  MaterialRegistry* m_registry = nullptr;
};

// The macro-flag key of one draw: what the vertices carry, the light, the bound
// textures, the pass and the back end's shader version.
uint32_t MakeCompiledMaterialKey(const Material& material, const MaterialParamTable* instanceParams,
                                 const MaterialGlobalEnvironment& environment,
                                 const MeshVertexDecl& decl);

class MaterialInstance {
 public:
  MaterialInstance();

  void AssignMaterial(Material* material);
  void SetMaterial(const MaterialGlobalEnvironment& environment, const MeshVertexDecl& decl,
                   RenderMeshObject* object);
  bool OnPostLoad();
  // The location an asset message carries.
  bool OnAssetModifyNotify(const AssetLocation& location);
  bool OnAssetRemoveNotify(const AssetLocation& location);

  Material* GetMaterial() const { return material; }
  CompiledMaterial* GetCompiledMaterial() const { return compiledMaterial; }

  MaterialParamTable params;
  CompiledMaterial* compiledMaterial = nullptr;
  Material* material = nullptr;
  AssetLocation materialLocation;
};

class MeshMaterialSorterManager : public MemObj {
 public:
  static void Add(Material* overrideMaterial, RenderMeshObject* object,
                  MeshMaterialSorterManager& manager, const MaterialGlobalEnvironment& environment);
  static void Render(MeshMaterialSorterManager& manager, const MaterialGlobalEnvironment& environment);

  std::vector<MeshMaterialSorter*> batches;
};

}  // namespace Tamrin
