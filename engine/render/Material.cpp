/*
 * Turns an effect path into compiled shader variants and picks a variant for each drawn object.
 * Setting the path compiles the key-0 variant, whose parameter list becomes the material's table.
 * At draw time MeshMaterialSorterManager::Add has the instance pack light, vertex layout, textures
 * and render flags into a key, the material finds or compiles the variant for it, and objects
 * sharing one are batched until Render draws them. Materials own their variants; instances and
 * batches only point at them. The Save and Load pairs define the stored records, so both sides of
 * a pair must change together.
 */
#include "engine/render/Material.h"

#include <strings.h>

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/Stream.h"
#include "engine/render/Mesh.h"

namespace Tamrin {

namespace {

// Assertions name this file as the engine always has.
void Assert(const char* expression, int line) { ReportAssert(expression, "Material.cpp", line); }

bool WriteFloats(Stream& stream, const float* values, int count) {
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = ok && StreamWrite(stream, values[i]);
  return ok;
}

bool ReadFloats(Stream& stream, float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!StreamRead(stream, &values[i])) return false;
  return true;
}

}  // namespace

AssetLocation AssetLocation::MakeEmpty(uint32_t type) {
  AssetLocation location;
  location.type = type;
  // A new guid each time keeps two empty locations from comparing equal, and keeps the asset
  // notifications, which match by guid, from hitting an unassigned instance.
  location.guid = NewGuid();
  return location;
}

// Places each byte by hand, low byte first, so the record depends on neither host byte order nor
// struct padding. The guid fills bytes 4 to 19, index starts at 20 and package at 24, ending at
// 28. An index of -1 is stored as four 0xFF bytes.
bool AssetLocation::Write(Stream& stream) const {
  uint8_t bytes[kRecordSize];
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, type);
  put32(4, guid.Data1);
  bytes[8] = uint8_t(guid.Data2);
  bytes[9] = uint8_t(guid.Data2 >> 8);
  bytes[10] = uint8_t(guid.Data3);
  bytes[11] = uint8_t(guid.Data3 >> 8);
  for (int i = 0; i < 8; ++i) bytes[12 + i] = guid.Data4[i];
  put32(20, uint32_t(index));
  put32(24, uint32_t(package));
  return stream.PushBack(bytes, kRecordSize);
}

bool AssetLocation::Read(Stream& stream) {
  uint8_t bytes[kRecordSize];
  // The whole record is taken before a member is assigned, so a short stream leaves the location
  // unchanged.
  if (!stream.PopFront(bytes, kRecordSize)) return false;
  auto get32 = [&](int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
    return v;
  };
  type = get32(0);
  guid.Data1 = get32(4);
  guid.Data2 = uint16_t(bytes[8] | (bytes[9] << 8));
  guid.Data3 = uint16_t(bytes[10] | (bytes[11] << 8));
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[12 + i];
  index = int32_t(get32(20));
  package = int32_t(get32(24));
  return true;
}

// Compares whole strings without regard to case: "worldtime" gives WorldTime, and "SceneFrustum2"
// is not caught by the shorter "SceneFrustum". A null or unknown semantic gives None.
MaterialParam::Binding::Enum MaterialParam::Binding::FromSemantic(const char* semantic) {
  static const struct {
    const char* text;
    Enum binding;
  } kSemantics[] = {
      {"Color", Color}, {"World", World}, {"View", View}, {"Proj", Proj}, {"LightPos", LightPos},
      {"LightDirection", LightDirection}, {"LightDiffuse", LightDiffuse},
      {"LightSpecular", LightSpecular}, {"LightDimmer", LightDimmer},
      {"ShadowMapView", ShadowMapView}, {"ShadowMapProj", ShadowMapProj},
      {"PointLightRadius", PointLightRadius}, {"PointLightFalloff", PointLightFalloff},
      {"DiffuseTexture", DiffuseTexture}, {"NormalTexture", NormalTexture},
      {"SpecularTexture", SpecularTexture}, {"ShadowMapTexture", ShadowMapTexture},
      {"AmbientColor", AmbientColor}, {"CameraPos", CameraPos},
      {"CameraDirection", CameraDirection}, {"SceneView", SceneView}, {"SceneProj", SceneProj},
      {"TextureDimension", TextureDimension}, {"SceneFrustum", SceneFrustum},
      {"InvSceneView", InvSceneView}, {"LightTexture", LightTexture}, {"SSAOTexture", SSAOTexture},
      {"ViewportSize", ViewportSize}, {"WorldTime", WorldTime}, {"SceneFrustum2", SceneFrustum2},
      {"BoneMatrix", BoneMatrix}, {"InvWorld", InvWorld},
  };
  if (!semantic) return None;
  for (const auto& entry : kSemantics)
    if (strcasecmp(entry.text, semantic) == 0) return entry.binding;
  return None;
}

// The object transforms go to PerObject; every other binding, None included, goes to Global. The
// split matters to MeshMaterialSorterManager::Add, which batches an object only if its instance
// has no Global parameters.
int32_t MaterialParam::Binding::GroupOf(uint32_t binding) {
  return (binding == World || binding == BoneMatrix || binding == InvWorld) ? Group::PerObject
                                                                            : Group::Global;
}

MaterialParam::MaterialParam() : textureLocation(AssetLocation::MakeEmpty(0)) {}

bool MaterialParam::Save(Stream& stream) const {
  bool ok = StreamWriteString(stream, name) && StreamWrite(stream, binding) &&
            StreamWrite(stream, group) && WriteFloats(stream, value.data(), 4);
  // Streams of version 25 and below carry one extra word between value and flag. Load skips it
  // under the same test; if the two tests differed, every later field would be read four bytes
  // off.
  if (ok && stream.GetVersion() <= 25) ok = StreamWrite(stream, uint32_t(0));
  ok = ok && StreamWrite(stream, flag) && textureLocation.Write(stream);
  // Only source textures have a record a reader can load back; a render target is a
  // device surface and is stored as no texture.
  const bool storeTexture = texture && texture->GetType() == Texture::Type::SourceTexture;
  ok = ok && StreamWrite(stream, uint8_t(storeTexture ? 1 : 0));
  if (ok && storeTexture) ok = texture->Save(stream);
  return ok;
}

bool MaterialParam::Load(Stream& stream) {
  uint8_t hasTexture = 0;
  bool ok = StreamReadString(stream, &name) && StreamRead(stream, &binding) &&
            StreamRead(stream, &group) && ReadFloats(stream, value.data(), 4);
  if (ok && stream.GetVersion() <= 25) {
    uint32_t discarded;
    ok = StreamRead(stream, &discarded);
  }
  ok = ok && StreamRead(stream, &flag) && textureLocation.Read(stream) &&
       StreamRead(stream, &hasTexture);
  // The texture byte is written as 0 or 1, so a larger value means the stream is out of step. The
  // name is read first, which lets the message say which parameter failed. Fields read before a
  // failure stay overwritten, so callers should load into a temporary, as MaterialParamTable::Load
  // does.
  if (!ok || hasTexture > 1) {
    Log::Error("[MaterialParam::Load] Read Failed[%s]", name.c_str());
    return false;
  }
  texture.Reset();
  if (hasTexture) {
    RefPtr<SourceTexture> loaded(new SourceTexture);
    if (!loaded->Load(stream)) {
      Log::Error("[MaterialParam::Load] Load Texture Failed[%s]", name.c_str());
      return false;
    }
    texture = loaded;
  }
  return true;
}

// Hands back a copy of the first match, so a change to it reaches the table only through SetParam.
// On a miss the out value is untouched.
bool MaterialParamTable::FindByName(const std::string& name, MaterialParam* out) const {
  for (const auto& group : groups)
    for (const MaterialParam& param : group)
      if (param.name == name) {
        *out = param;
        return true;
      }
  return false;
}

bool MaterialParamTable::FindByBinding(uint32_t binding, MaterialParam* out) const {
  for (const auto& group : groups)
    for (const MaterialParam& param : group)
      if (param.binding == binding) {
        *out = param;
        return true;
      }
  return false;
}

// A parameter of the same name, in whichever group, gets the new values but keeps its own binding
// and group, since those describe how the effect uses it. Only an unknown name is appended, and
// only then does param.group have to be in range; otherwise it is asserted and dropped.
void MaterialParamTable::SetParam(const MaterialParam& param) {
  for (auto& group : groups)
    for (MaterialParam& existing : group)
      if (existing.name == param.name) {
        existing.value = param.value;
        existing.flag = param.flag;
        existing.matrix = param.matrix;
        existing.textureLocation = param.textureLocation;
        existing.texture = param.texture;
        return;
      }
  if (param.group < 0 || param.group >= MaterialParam::Group::Max) {
    Assert("param.group < MaterialParam::Group::Max", __LINE__);
    return;
  }
  groups[param.group].push_back(param);
}

// Keeps this table's set of parameters and their bindings, and takes the rest from the entry of
// the same name in the other table. Names found only in the other table are ignored, so parameters
// a new effect no longer has disappear.
void MaterialParamTable::CopyValuesFrom(const MaterialParamTable& other) {
  for (auto& group : groups)
    for (MaterialParam& param : group) {
      MaterialParam source;
      if (!other.FindByName(param.name, &source)) continue;
      uint32_t binding = param.binding;
      param = source;
      param.binding = binding;
    }
}

void MaterialParamTable::Clear() {
  for (auto& group : groups) group.clear();
}

bool MaterialParamTable::Save(Stream& stream) const {
  bool ok = StreamWrite(stream, uint32_t(MaterialParam::Group::Max));
  for (const auto& group : groups) {
    ok = ok && StreamWrite(stream, uint32_t(group.size()));
    for (const MaterialParam& param : group) ok = ok && param.Save(stream);
  }
  return ok;
}

bool MaterialParamTable::Load(Stream& stream) {
  uint32_t groupCount = 0;
  if (!StreamRead(stream, &groupCount)) {
    Log::Error("[MaterialParamTable::Load] Read Failed");
    return false;
  }
  if (groupCount != MaterialParam::Group::Max) Assert("MaterialParam::Group::Max == NumGroups", __LINE__);
  // Filled first and moved into the table at the end, so a failed load leaves the old parameters
  // in place. If the record has fewer groups than the table, the remaining ones end up empty.
  std::vector<MaterialParam> read[MaterialParam::Group::Max];
  // Groups past the two the table has are read and dropped, so the record after
  // this one starts in the right place.
  for (uint32_t g = 0; g < groupCount; ++g) {
    uint32_t count = 0;
    if (!StreamRead(stream, &count)) {
      Log::Error("[MaterialParamTable::Load] Read Failed");
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      MaterialParam param;
      if (!param.Load(stream)) {
        Log::Error("[MaterialParamTable::Load] Load Param Failed[%u,%u]", g, i);
        return false;
      }
      if (g < MaterialParam::Group::Max) read[g].push_back(std::move(param));
    }
  }
  for (int g = 0; g < MaterialParam::Group::Max; ++g) groups[g] = std::move(read[g]);
  return true;
}

Material::Material(const AssetLocation& location_) : location(location_) {
  Service* service =
      ServiceManager::Instance() ? ServiceManager::Instance()->FindService(ServiceId::RenderService) : nullptr;
  m_registry = dynamic_cast<MaterialRegistry*>(service);
  // Without the service the material still exists but is unregistered, and the destructor then
  // skips the removal.
  if (!m_registry) {
    Assert("pRenderService", __LINE__);
    return;
  }
  m_registry->AddMaterial(this);
}

Material::~Material() {
  if (m_registry) {
    // The service may be gone already at shutdown.
    Service* service = ServiceManager::Instance()
                           ? ServiceManager::Instance()->FindService(ServiceId::RenderService)
                           : nullptr;
    // m_registry may point to a destroyed service, so it is only compared here, and used once the
    // live lookup has returned the same pointer.
    if (dynamic_cast<MaterialRegistry*>(service) == m_registry) m_registry->RemoveMaterial(this);
  }
  DeleteCompiled();
}

// Instances keep plain pointers to these variants and batches lie inside them, so neither may be
// used once this has run. Load gets here too, not just the destructor.
void Material::DeleteCompiled() {
  for (CompiledMaterial* compiled : m_compiled) delete compiled;
  m_compiled.clear();
}

void Material::SetShaderCodePath(const std::string& path) {
  shaderCodePath = path;
  // A failure is only logged and the path stays set, so OnShaderReload can try again once the
  // shader can be compiled.
  if (!CreateShaderData())
    Log::Error("[Material::SetShaderCodePath] CreateShaderData Failed[%s]", path.c_str());
}

CompiledMaterial* Material::FindCompiledMaterial(uint32_t key) {
  for (CompiledMaterial* compiled : m_compiled) {
    if (!compiled->shaderCode) {
      Assert("pCode", __LINE__);
      continue;
    }
    // Both path and key must match. After a change of path the old variants stay in the list
    // unmatched, and are found again if the path is set back.
    if (compiled->shaderCode->name == shaderCodePath && compiled->key == key) return compiled;
  }
  return nullptr;
}

// Returns the variant for the key, compiling it at most once while it keeps its renderer data. A
// listed variant without that data is initialised here; if that fails it stays listed, and the
// next call tries again. A new variant joins the list only after it has been initialised, so a
// failed one is deleted and leaves no trace.
CompiledMaterial* Material::CreateCompiledMaterial(uint32_t key) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) Assert("pRenderer", __LINE__);
  if (CompiledMaterial* found = FindCompiledMaterial(key)) {
    if (found->GetRendererData()) return found;
    if (renderer && renderer->InitCompiledMaterial(found)) return found;
    Log::Error("[Material::CreateCompiledMaterial] pRenderer->InitCompiledMaterial Failed[%s]",
               shaderCodePath.c_str());
    return nullptr;
  }
  if (!renderer) return nullptr;
  ShaderCode* code = renderer->GetShaderCodeManager().CreateShaderCode(shaderCodePath);
  if (!code) {
    Log::Error("[Material::CreateCompiledMaterial] CreateShaderCode Failed[%s]", shaderCodePath.c_str());
    return nullptr;
  }
  CompiledMaterial* compiled = new CompiledMaterial;
  compiled->owner = this;
  compiled->shaderCode = code;
  compiled->key = key;
  if (!renderer->InitCompiledMaterial(compiled)) {
    Log::Error("[Material::CreateCompiledMaterial] pRenderer->InitCompiledMaterial Failed[%s]",
               shaderCodePath.c_str());
    delete compiled;
    return nullptr;
  }
  m_compiled.push_back(compiled);
  return compiled;
}

bool Material::CreateShaderData() {
  MaterialParamTable saved = params;
  params.Clear();
  // An initialised key-0 variant gave its parameters away already: initialise it
  // again so the table is rebuilt from the effect instead of coming back empty.
  if (CompiledMaterial* existing = FindCompiledMaterial(0)) existing->SetRendererData(nullptr);
  CompiledMaterial* plain = CreateCompiledMaterial(0);
  if (!plain) {
    Log::Error("[Material::CreateShaderData] CreateCompiledMaterial Failed[%s]", shaderCodePath.c_str());
    return false;
  }
  // The effect decides which parameters exist, and earlier values carry over by name. If Color was
  // set to red and the new effect has Color and Gloss, Color stays red and Gloss keeps the
  // effect's value. The variant's own list is then emptied, as the material's table replaces it.
  params = plain->params;
  params.CopyValuesFrom(saved);
  plain->params.Clear();
  return true;
}

bool Material::RecompileAll() {
  params.Clear();
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) Assert("pRenderer", __LINE__);
  for (CompiledMaterial* compiled : m_compiled) {
    if (!renderer || !renderer->InitCompiledMaterial(compiled)) {
      Log::Error("[Material::RecompileAll] pRenderer->InitCompiledMaterial Failed[%s]",
                 shaderCodePath.c_str());
      return false;
    }
  }
  return true;
}

bool Material::Reinitialise(CompiledMaterial* compiled, Renderer* renderer) {
  // Dropping the old data first makes the variant start bare, for the same reason as in
  // CreateShaderData.
  compiled->SetRendererData(nullptr);
  return renderer && renderer->InitCompiledMaterial(compiled);
}

void Material::OnShaderReload() {
  if (shaderCodePath.empty()) return;
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) {
    Assert("pRenderer", __LINE__);
    return;
  }
  ShaderCode* code = renderer->GetShaderCodeManager().CreateShaderCode(shaderCodePath);
  // The table is emptied before the rebuild, and each return below puts this copy back, so a
  // failed reload does not lose the values. Variants already rebuilt by then are not rolled back.
  MaterialParamTable saved = params;
  params.Clear();
  CompiledMaterial* plain = FindCompiledMaterial(0);
  if (plain) {
    plain->shaderCode = code;
    // CompareFileTime gives -1 only when the first time is earlier. A variant built from a source
    // stamped 100 is rebuilt for code stamped 120, but not for 100 or 90. The key-0 variant goes
    // first because its parameters form the new table.
    if (!code || Platform::CompareFileTime(plain->sourceTime, code->time) != -1) {
      params = saved;
      return;
    }
    if (!Reinitialise(plain, renderer)) {
      Log::Error("[Material::OnShaderReload] pRenderer->InitCompiledMaterial Failed[%s]",
                 shaderCodePath.c_str());
      params = saved;
      return;
    }
  } else {
    // There may be no key-0 variant yet, for example in a clone, which copies the path but no
    // variants.
    plain = CreateCompiledMaterial(0);
    if (!plain) {
      params = saved;
      Log::Error("[Material::CreateShaderData] CreateCompiledMaterial Failed[%s]", shaderCodePath.c_str());
      return;
    }
  }
  params = plain->params;
  params.CopyValuesFrom(saved);
  for (CompiledMaterial* compiled : m_compiled) {
    compiled->shaderCode = code;
    if (!code || Platform::CompareFileTime(compiled->sourceTime, code->time) != -1) continue;
    if (!Reinitialise(compiled, renderer)) {
      Log::Error("[Material::OnShaderReload] pRenderer->InitCompiledMaterial Failed[%s]",
                 shaderCodePath.c_str());
      params = saved;
      return;
    }
  }
}

// The copy gets a new guid, registers itself through the constructor and shares the textures by
// reference. It starts without variants; they are compiled when an instance first asks for a key.
// The parameter table is copied directly, so no compile is needed here.
Material* Material::Clone() const {
  Material* copy = new Material(AssetLocation::MakeEmpty(2));
  copy->shaderCodePath = shaderCodePath;
  copy->flags = flags;
  copy->params = params;
  return copy;
}

bool Material::Save(Stream& stream) const {
  bool ok = location.Write(stream) && StreamWrite(stream, flags) && params.Save(stream) &&
            StreamWriteString(stream, shaderCodePath) &&
            StreamWrite(stream, uint32_t(m_compiled.size()));
  // Only the key, parameters and source time of a variant are stored; the shader is found again
  // through the path. The source time lets OnShaderReload tell after a load whether the variant is
  // out of date.
  for (const CompiledMaterial* compiled : m_compiled)
    ok = ok && StreamWrite(stream, compiled->key) && compiled->params.Save(stream) &&
         StreamWrite(stream, compiled->sourceTime.dwLowDateTime) &&
         StreamWrite(stream, compiled->sourceTime.dwHighDateTime);
  return ok;
}

// Reads everything into locals and replaces the members only once the whole record has been read,
// so a failure leaves the material as it was.
bool Material::Load(Stream& stream) {
  AssetLocation readLocation;
  uint32_t readFlags = 0;
  MaterialParamTable readParams;
  std::string readPath;
  uint32_t count = 0;
  if (!readLocation.Read(stream) || !StreamRead(stream, &readFlags) || !readParams.Load(stream) ||
      !StreamReadString(stream, &readPath) || !StreamRead(stream, &count)) {
    Log::Error("[Material::Load] Read Failed");
    return false;
  }
  Renderer* renderer = Renderer::GetCurrent();
  // Without a renderer or a path this stays null, and FindCompiledMaterial then passes over the
  // loaded variants.
  ShaderCode* code = renderer && !readPath.empty()
                         ? renderer->GetShaderCodeManager().CreateShaderCode(readPath)
                         : nullptr;
  std::vector<CompiledMaterial*> read;
  for (uint32_t i = 0; i < count; ++i) {
    CompiledMaterial* compiled = new CompiledMaterial;
    // Listed before its fields are read, so the cleanup on failure deletes the half-read variant
    // as well.
    read.push_back(compiled);
    compiled->owner = this;
    compiled->shaderCode = code;
    if (!StreamRead(stream, &compiled->key) || !compiled->params.Load(stream) ||
        !StreamRead(stream, &compiled->sourceTime.dwLowDateTime) ||
        !StreamRead(stream, &compiled->sourceTime.dwHighDateTime)) {
      Log::Error("[Material::Load] Read Compiled Material Failed[%u]", i);
      for (CompiledMaterial* c : read) delete c;
      return false;
    }
  }
  location = readLocation;
  flags = readFlags;
  params = std::move(readParams);
  shaderCodePath = std::move(readPath);
  DeleteCompiled();
  m_compiled = std::move(read);
  return true;
}

// Packs everything that selects a shader variant into one word, so equal keys can share a variant.
// With no renderer, light or flags, a mesh with normals and one texture coordinate set, drawn with
// a diffuse texture, gives 8 + 128 + 1024 = 0x488. Keys are stored by Material::Save, so moving a
// bit changes the meaning of saved variants.
uint32_t MakeCompiledMaterialKey(const Material& material, const MaterialParamTable* instanceParams,
                                 const MaterialGlobalEnvironment& environment,
                                 const MeshVertexDecl& decl) {
  using Flag = MaterialGlobalEnvironment::Flag;
  using Binding = MaterialParam::Binding;
  uint32_t key = 0;
  if (const RenderLight* light = environment.light) {
    key |= 1u << 0;
    if (light->GetSceneObjectType() == 7) key |= 1u << 1;
    if (light->GetSceneObjectType() == 6) key |= 1u << 2;
    if (light->HasShadowMap()) key |= 1u << 14;
  }
  if (decl.flags & MeshVertexDecl::kNormal) key |= 1u << 3;
  if (decl.flags & MeshVertexDecl::kBinormal) key |= 1u << 4;
  if (decl.flags & MeshVertexDecl::kTangent) key |= 1u << 5;
  if (decl.flags & MeshVertexDecl::kColor) key |= 1u << 6;
  // The count is not masked and has bits 7 to 9 to itself, so it must not exceed 7: a count of 8
  // would set bit 10, the diffuse bit.
  key |= decl.TexCoordCount() << 7;

  MaterialParam param;
  // A diffuse texture may come from the material or, failing that, from the instance. Specular and
  // normal maps are judged by the type in the material's stored location instead, so they count
  // even while no texture object is attached.
  bool diffuse = material.params.FindByBinding(Binding::DiffuseTexture, &param) && param.HasTexture();
  if (!diffuse && instanceParams && instanceParams->FindByBinding(Binding::DiffuseTexture, &param))
    diffuse = param.HasTexture();
  if (diffuse) key |= 1u << 10;
  if (material.params.FindByBinding(Binding::SpecularTexture, &param) &&
      param.textureLocation.type == AssetLocation::kTextureType)
    key |= 1u << 11;
  if (material.params.FindByBinding(Binding::NormalTexture, &param) &&
      param.textureLocation.type == AssetLocation::kTextureType)
    key |= 1u << 12;

  const uint32_t f = environment.renderFlags;
  if (f & Flag::ShadowDepth) key |= 1u << 13;
  key |= (decl.cullMode & 3u) << 15;
  if (f & Flag::GBuffer) key |= 1u << 17;
  if (environment.lightTexture) key |= 1u << 18;
  if (environment.ssaoTexture) key |= 1u << 19;
  if (f & Flag::Wireframe) key |= 1u << 20;
  if (decl.flags & MeshVertexDecl::kBoneIndex) key |= 1u << 21;
  if (decl.flags & MeshVertexDecl::kBoneWeight) key |= 1u << 22;
  if (f & Flag::DepthWrite) key |= 1u << 23;
  if (f & Flag::DepthTest) key |= 1u << 24;
  // Four bits hold the shader version, so variants made for one version are not picked for
  // another. Without a renderer they stay 0.
  if (Renderer* renderer = Renderer::GetCurrent()) key |= (uint32_t(renderer->GetShaderVersion()) & 15u) << 25;
  if (f & Flag::Toon) key |= 1u << 29;
  return key;
}

MaterialInstance::MaterialInstance() : materialLocation(AssetLocation::MakeEmpty(0)) {}

void MaterialInstance::AssignMaterial(Material* newMaterial) {
  if (newMaterial == material) return;
  // The variant belongs to the old material, so it must not outlive the switch. Assigning the same
  // material returns above and keeps it, which spares a lookup when Add restores a material that
  // was never overridden.
  compiledMaterial = nullptr;
  material = newMaterial;
  materialLocation = material ? material->location : AssetLocation::MakeEmpty(0);
}

void MaterialInstance::SetMaterial(const MaterialGlobalEnvironment& environment,
                                   const MeshVertexDecl& decl, RenderMeshObject*) {
  if (!material) return;
  // The key is worked out on every call because light, flags and vertex layout can differ between
  // draws. If a light gains a shadow map, bit 14 changes and another variant is fetched; an
  // unchanged key ends here. After a failure the pointer is null, so the next call tries again.
  uint32_t key = MakeCompiledMaterialKey(*material, &params, environment, decl);
  if (compiledMaterial && compiledMaterial->key == key) return;
  compiledMaterial = material->CreateCompiledMaterial(key);
  if (!compiledMaterial) Log::Error("[MaterialInstance::SetMaterial] CreateCompiledMaterial Failed");
}

namespace {

MaterialAssetResolver* FindResolver() {
  ServiceManager* services = ServiceManager::Instance();
  return services ? dynamic_cast<MaterialAssetResolver*>(services->FindService(ServiceId::AssetService))
                  : nullptr;
}

}  // namespace

// Turns the stored location into a pointer and adopts the location the resolver reports back. A
// material that cannot be found is not a load failure: the location becomes empty and the result
// is still true.
bool MaterialInstance::OnPostLoad() {
  MaterialAssetResolver* resolver = FindResolver();
  AssetLocation current;
  Material* found = resolver ? resolver->ResolveMaterial(materialLocation, &current) : nullptr;
  if (found) {
    material = found;
    materialLocation = current;
  } else {
    materialLocation = AssetLocation::MakeEmpty(0);
  }
  return true;
}

bool MaterialInstance::OnAssetModifyNotify(const AssetLocation& location) {
  // Only the guid decides, so differences in index or package do not matter. The result tells the
  // caller whether this instance was affected.
  if (location.guid != materialLocation.guid) return false;
  MaterialAssetResolver* resolver = FindResolver();
  AssetLocation current;
  Material* found = resolver ? resolver->ResolveMaterial(materialLocation, &current) : nullptr;
  material = found;
  materialLocation = found ? current : AssetLocation::MakeEmpty(0);
  // The asset may now be another object, and even the same one may have new variants, so
  // SetMaterial has to choose afresh.
  compiledMaterial = nullptr;
  return true;
}

// Only forgets the material and its variant; nothing is deleted here. Later SetMaterial calls do
// nothing until a material is assigned.
bool MaterialInstance::OnAssetRemoveNotify(const AssetLocation& location) {
  if (location.guid != materialLocation.guid) return false;
  materialLocation = AssetLocation::MakeEmpty(0);
  material = nullptr;
  compiledMaterial = nullptr;
  return true;
}

void MeshMaterialSorterManager::Add(Material* overrideMaterial, RenderMeshObject* object,
                                    MeshMaterialSorterManager& manager,
                                    const MaterialGlobalEnvironment& environment) {
  MaterialInstance& instance = object->GetMaterialInstance();
  // The override lasts for this call only, so both ways out put the remembered material back.
  Material* remembered = instance.material;
  if (overrideMaterial) instance.AssignMaterial(overrideMaterial);
  Mesh* mesh = object->GetMesh();
  // An instance with Global parameters of its own cannot share a batch's material setup, so it is
  // drawn at once. The others wait in the batch of their variant.
  if (instance.material && mesh && instance.params.groups[MaterialParam::Group::Global].empty()) {
    instance.SetMaterial(environment, mesh->vertexData.decl, object);
    if (CompiledMaterial* compiled = instance.compiledMaterial) {
      // An empty list means the batch is not yet registered, so a batch of three objects is pushed
      // once, by the first. The pointer leads into the variant, so its material must live until
      // Render. If compiling failed, the object is left out.
      if (compiled->batch.objects.empty()) manager.batches.push_back(&compiled->batch);
      compiled->batch.objects.push_back(object);
    }
    // After an override this clears the instance's variant again, but the object already sits in
    // that variant's batch, which is what Render uses.
    instance.AssignMaterial(remembered);
    return;
  }
  if (Renderer* renderer = Renderer::GetCurrent()) renderer->Draw(object, environment);
  else Assert("pRenderer", __LINE__);
  instance.AssignMaterial(remembered);
}

void MeshMaterialSorterManager::Render(MeshMaterialSorterManager& manager,
                                       const MaterialGlobalEnvironment& environment) {
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) Assert("pRenderer", __LINE__);
  for (MeshMaterialSorter* batch : manager.batches) {
    if (renderer) renderer->DrawWithMaterial(batch, environment);
    // Emptied even when there was no renderer to draw, because Add reads an empty list as a batch
    // still to be registered.
    batch->objects.clear();
  }
}

}  // namespace Tamrin
