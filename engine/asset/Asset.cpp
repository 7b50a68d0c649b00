/*
 * Implements the assets that wrap a scene graph, material, entity model, texture or animation
 * together with a name and a location. A creator registered by RegisterAssetFactory makes an empty
 * asset and Load fills it. Save and Load both handle the AssetBase part first and then the kind's
 * own data, so the two must keep the same order. Clone makes a new asset of the same kind and
 * leaves the filling to CopyTo. Materials, entity models and animation managers are held by owning
 * raw pointers, scene graphs and textures by RefPtr. Entity models also need SetEntityModelMaker
 * called before CreateNew or Load.
 */
#include "engine/asset/Asset.h"

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetService.h"
#include "engine/core/FormatString.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/Stream.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Animation.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

// The table is indexed by the type value, so its order must follow the type constants, and a new
// type needs a name here as well as a higher kCount. Values from kCount upward read as "Unknown".
const char* AssetType::GetName(uint32_t type) {
  static const char* const kNames[] = {"Unknown", "SceneGraph", "Material", "EntityModel", "Texture",
                                       "Animation"};
  return type < kCount ? kNames[type] : kNames[0];
}

std::string AssetLocationToString(const AssetLocation& location) {
  // The casts match %d, which expects an int whatever the members' own types are.
  return FormatString("[%s,%d,%d,%d]", Platform::UuidToString(location.guid).c_str(),
                      int(location.type), int(location.index), int(location.package));
}

// ---- base

AssetBase::AssetBase() : m_location(AssetLocation::MakeEmpty(AssetType::None)) {}

// The name goes first, then the location; Load reads them back in that order.
bool AssetBase::Save(Stream& stream) const {
  return StreamWriteString(stream, name) && m_location.Write(stream);
}

bool AssetBase::Load(Stream& stream) {
  // Read into a local, so a failed read leaves the old location in place. The name may already
  // have been replaced by then.
  AssetLocation location;
  if (!StreamReadString(stream, &name) || !location.Read(stream)) {
    Log::Error("[AssetBase::Load] Read Failed[%s]", stream.GetName().c_str());
    return false;
  }
  SetLocation(location);
  return true;
}

// The target ends up with the source's location too, so both refer to the same asset until one of
// them is given another.
void AssetBase::CopyTo(AssetBase* target) const {
  target->name = name;
  target->SetLocation(m_location);
}

// ---- scene graph

AssetSceneGraph::AssetSceneGraph() = default;
AssetSceneGraph::~AssetSceneGraph() = default;

// Hands out the asset's own root, not a copy: changes made through it change the asset.
RefPtr<TopSceneNode> AssetSceneGraph::GetSceneGraph() const { return m_root; }
void AssetSceneGraph::SetSceneGraph(const RefPtr<TopSceneNode>& root) { m_root = root; }

bool AssetSceneGraph::Save(Stream& stream) const {
  // An asset without a root cannot be saved. The checks run left to right, so on failure the
  // stream may already hold the name and location.
  if (!AssetBase::Save(stream) || !m_root || !m_root->Save(stream)) {
    Log::Error("[AssetSceneGraph::Save] Save SceneGraph Asset Failed. Name:%s", name.c_str());
    return false;
  }
  return true;
}

bool AssetSceneGraph::Load(Stream& stream) {
  if (!AssetBase::Load(stream)) return false;
  // The old root is dropped before reading, so a failed load leaves the new, possibly half-filled
  // node in the asset.
  m_root = RefPtr<TopSceneNode>(new TopSceneNode);
  if (!m_root->Load(stream)) {
    Log::Error("[AssetSceneGraph::Load] Load SceneGraph Asset Failed");
    return false;
  }
  m_root->Update();
  return true;
}

// Having no root counts as success, since there is nothing to finish.
bool AssetSceneGraph::OnPostLoad() { return m_root ? m_root->OnPostLoad() : true; }

AssetBase* AssetSceneGraph::Clone() const {
  AssetSceneGraph* copy = new AssetSceneGraph;
  CopyTo(copy);
  return copy;
}

void AssetSceneGraph::CopyTo(AssetBase* target) const {
  AssetBase::CopyTo(target);
  // A target of another kind gets only the name and location. If the source has no root, the
  // target keeps the one it had.
  auto* graph = dynamic_cast<AssetSceneGraph*>(target);
  if (!graph || !m_root) return;
  RefPtr<SceneObject> clone = m_root->Clone();
  // The cast relies on Clone returning the same kind of node as m_root. The new RefPtr keeps the
  // node alive after the local one is released, which needs the reference count to live in the
  // object itself.
  graph->m_root = RefPtr<TopSceneNode>(static_cast<TopSceneNode*>(clone.Get()));
}

void AssetSceneGraph::OnAssetModifyNotify(const AssetMsg& message) {
  if (m_root) m_root->OnAssetModifyNotify(message);
}

void AssetSceneGraph::OnAssetRemoveNotify(const AssetMsg& message) {
  if (m_root) m_root->OnAssetRemoveNotify(message);
}

// ---- material

AssetMaterial::~AssetMaterial() { delete m_material; }

AssetMaterial* AssetMaterial::CreateNew(const std::string& name) {
  AssetLocation location = AssetLocation::MakeEmpty(AssetType::Material);
  AssetMaterial* asset = new AssetMaterial;
  asset->name = name;
  // The material is attached before SetLocation, which passes the location on to it.
  asset->ReplaceMaterial(new Material(location));
  asset->SetLocation(location);
  return asset;
}

// Takes ownership of the new material and deletes the old one, so a raw pointer to the old
// material is invalid after this call.
void AssetMaterial::ReplaceMaterial(Material* material) {
  // Setting the same pointer again would otherwise delete the material and then keep the dangling
  // pointer.
  if (material == m_material) return;
  delete m_material;
  m_material = material;
}

void AssetMaterial::SetLocation(const AssetLocation& location) {
  AssetBase::SetLocation(location);
  // The location is stored in both the asset and its material; changing it through this method
  // keeps the two equal.
  if (m_material) m_material->location = location;
}

bool AssetMaterial::Save(Stream& stream) const {
  // Fails when there is no material, after the base part has already been written.
  return AssetBase::Save(stream) && m_material && m_material->Save(stream);
}

bool AssetMaterial::Load(Stream& stream) {
  if (!AssetBase::Load(stream)) return false;
  // Created after the base part is read, so it starts with the location that came from the stream.
  ReplaceMaterial(new Material(GetLocation()));
  return m_material->Load(stream);
}

AssetBase* AssetMaterial::Clone() const {
  AssetMaterial* copy = new AssetMaterial;
  CopyTo(copy);
  return copy;
}

void AssetMaterial::CopyTo(AssetBase* target) const {
  AssetBase::CopyTo(target);
  auto* material = dynamic_cast<AssetMaterial*>(target);
  // The target owns its own clone, so the two assets can be changed or deleted independently.
  if (material && m_material) material->ReplaceMaterial(m_material->Clone());
}

// ---- entity model

namespace {
// Makes the concrete model behind EntityModelBase, which is all this code knows of it. While it is
// null, entity model assets can be neither created by CreateNew nor loaded.
EntityModelMaker g_entityModelMaker = nullptr;
}  // namespace

void SetEntityModelMaker(EntityModelMaker maker) { g_entityModelMaker = maker; }

AssetEntityModel::AssetEntityModel() : parentLocation(AssetLocation::MakeEmpty(AssetType::None)) {}

AssetEntityModel::~AssetEntityModel() { delete m_spEntityModel; }

AssetEntityModel* AssetEntityModel::CreateNew(const std::string& name) {
  // Checked before anything is allocated, so the failure path has nothing to free.
  if (!g_entityModelMaker) {
    Log::Error("[AssetEntityModel::CreateNew] No entity model kind[%s]", name.c_str());
    return nullptr;
  }
  AssetLocation location = AssetLocation::MakeEmpty(AssetType::EntityModel);
  AssetEntityModel* asset = new AssetEntityModel;
  asset->name = name;
  asset->SetEntityModel(g_entityModelMaker(location));
  asset->SetLocation(location);
  return asset;
}

// Same ownership rule as ReplaceMaterial: the asset deletes the previous model and, from here on,
// owns the new one.
void AssetEntityModel::SetEntityModel(EntityModelBase* model) {
  if (model == m_spEntityModel) return;
  delete m_spEntityModel;
  m_spEntityModel = model;
}

void AssetEntityModel::SetLocation(const AssetLocation& location) {
  AssetBase::SetLocation(location);
  if (m_spEntityModel) m_spEntityModel->SetLocation(location);
}

bool AssetEntityModel::Save(Stream& stream) const {
  // The parent location sits between the base part and the model data, where Load expects it. The
  // one message below is logged whichever of the four conditions fails.
  if (!AssetBase::Save(stream) || !parentLocation.Write(stream) || !m_spEntityModel ||
      !m_spEntityModel->Save(stream)) {
    Log::Error("[AssetEntityModel::Save] m_spEntityModel->Save Failed. Stream[%s]",
               stream.GetName().c_str());
    return false;
  }
  return true;
}

bool AssetEntityModel::Load(Stream& stream) {
  if (!AssetBase::Load(stream)) return false;
  if (!parentLocation.Read(stream)) {
    Log::Error("[AssetEntityModel::Load] Read Parent Location Failed. Stream[%s]",
               stream.GetName().c_str());
    return false;
  }
  if (!g_entityModelMaker) {
    Log::Error("[AssetEntityModel::Load] No entity model kind. Stream[%s]", stream.GetName().c_str());
    return false;
  }
  // Replaces any earlier model before its data is read, so after a failed load the old model is
  // gone.
  SetEntityModel(g_entityModelMaker(GetLocation()));
  if (!m_spEntityModel || !m_spEntityModel->Load(stream)) {
    Log::Error("[AssetEntityModel::Load] m_spEntityModel->Load Failed. Stream[%s]",
               stream.GetName().c_str());
    return false;
  }
  return true;
}

bool AssetEntityModel::OnPostLoad() { return m_spEntityModel ? m_spEntityModel->OnPostLoad() : true; }

AssetBase* AssetEntityModel::Clone() const {
  AssetEntityModel* copy = new AssetEntityModel;
  CopyTo(copy);
  return copy;
}

void AssetEntityModel::CopyTo(AssetBase* target) const {
  AssetBase::CopyTo(target);
  auto* model = dynamic_cast<AssetEntityModel*>(target);
  if (!model) return;
  model->parentLocation = parentLocation;
  // A source without a model still copies its parent location but leaves the target's model alone.
  if (m_spEntityModel) model->SetEntityModel(m_spEntityModel->Clone());
}

void AssetEntityModel::OnAssetModifyNotify(const AssetMsg& message) {
  if (m_spEntityModel) m_spEntityModel->OnAssetModifyNotify(message);
}

void AssetEntityModel::OnAssetRemoveNotify(const AssetMsg& message) {
  if (m_spEntityModel) m_spEntityModel->OnAssetRemoveNotify(message);
}

// Lets this asset's model inherit from the model of the asset at parentLocation, then announces
// the change. It returns nothing: failures are only logged, and no message is posted for them.
void AssetEntityModel::MergeWithParent() {
  // An index of -1 means there is no parent, which is normal and not logged.
  if (parentLocation.index == -1) return;
  std::string parentText = AssetLocationToString(parentLocation);
  // Only the guids are compared, so a parent location that differs just in index or package still
  // counts as this asset.
  if (parentLocation.guid == GetLocation().guid) {
    Log::Error("[AssetEntityModel::MergeWithParent]Parent and me are the same[%s]", parentText.c_str());
    return;
  }
  AssetService* service = GetService<AssetService>();
  AssetManager* manager = service ? service->GetManager() : nullptr;
  bool stale = false;
  AssetBase* found = manager ? manager->FindAsset(parentLocation, stale) : nullptr;
  // The cast gives null both for a missing asset and for one of another kind, so the check below
  // covers the two cases. The parent is only borrowed from the manager and not deleted here.
  auto* parent = dynamic_cast<AssetEntityModel*>(found);
  if (!parent || !parent->m_spEntityModel || !m_spEntityModel) {
    Log::Error("[AssetEntityModel::MergeWithParent]Failed to find parent asset[%s]", parentText.c_str());
    return;
  }
  if (!m_spEntityModel->InheritFrom(parent->m_spEntityModel, false)) {
    Log::Error("[AssetEntityModel::MergeWithParent] m_spEntityModel->InheritFrom Failed.[Parent:%s,Me:%s]",
               parentText.c_str(), AssetLocationToString(GetLocation()).c_str());
    return;
  }
  // Posts one message for each property slot the parent fills, carrying this asset's location and
  // not the slot: a parent with three properties causes three messages.
  for (uint32_t slot = 0; slot < EntityModelBase::kPropertySlots; ++slot)
    if (parent->m_spEntityModel->HasProperty(slot))
      PostMsg(AssetMsg::Create(GetLocation(), MessageType::AssetModified));
}

// ---- texture

AssetTexture::AssetTexture() = default;
AssetTexture::~AssetTexture() = default;

void AssetTexture::SetSourceTexture(const RefPtr<SourceTexture>& texture) { m_texture = texture; }
RefPtr<SourceTexture> AssetTexture::GetSourceTexture() const { return m_texture; }

bool AssetTexture::Save(Stream& stream) const {
  // As with materials, a missing texture makes the save fail after the base part is written.
  return AssetBase::Save(stream) && m_texture && m_texture->Save(stream);
}

bool AssetTexture::Load(Stream& stream) {
  if (!AssetBase::Load(stream)) return false;
  m_texture = RefPtr<SourceTexture>(new SourceTexture);
  return m_texture->Load(stream);
}

AssetBase* AssetTexture::Clone() const {
  AssetTexture* copy = new AssetTexture;
  CopyTo(copy);
  return copy;
}

void AssetTexture::CopyTo(AssetBase* target) const {
  AssetBase::CopyTo(target);
  auto* texture = dynamic_cast<AssetTexture*>(target);
  if (!texture || !m_texture) return;
  // Gives the target a texture of its own instead of a second reference to this one; the RefPtr
  // takes charge of the raw clone.
  texture->m_texture = RefPtr<SourceTexture>(static_cast<SourceTexture*>(m_texture->Clone()));
}

// ---- animation

AssetAnimation::~AssetAnimation() { delete m_animManager; }

// Takes ownership of the manager; passing null deletes the current one and leaves the asset empty.
void AssetAnimation::SetAnimManager(AnimManager* manager) {
  if (manager == m_animManager) return;
  delete m_animManager;
  m_animManager = manager;
}

bool AssetAnimation::Save(Stream& stream) const {
  // An animation without a manager is valid and can be saved, unlike the other kinds here. This
  // byte tells Load whether manager data follows: 0 ends the asset, 1 is followed by the manager.
  uint8_t hasContent = m_animManager ? 1 : 0;
  if (!AssetBase::Save(stream) || !StreamWrite(stream, hasContent)) return false;
  return !m_animManager || m_animManager->Save(stream);
}

bool AssetAnimation::Load(Stream& stream) {
  if (!AssetBase::Load(stream)) return false;
  uint8_t hasContent = 0;
  if (!StreamRead(stream, &hasContent)) {
    Log::Error("[AssetAnimation::Load] Read Failed[%s]", name.c_str());
    return false;
  }
  if (hasContent == 0) return true;
  SetAnimManager(new AnimManager);
  if (!m_animManager->Load(stream)) {
    Log::Error("[AssetAnimation::Load] AnimManager Load Failed[%s]", name.c_str());
    return false;
  }
  return true;
}

AssetBase* AssetAnimation::Clone() const {
  AssetAnimation* copy = new AssetAnimation;
  CopyTo(copy);
  return copy;
}

void AssetAnimation::CopyTo(AssetBase* target) const {
  AssetBase::CopyTo(target);
  if (auto* animation = dynamic_cast<AssetAnimation*>(target)) animation->SetAnimManager(new AnimManager);
}

// ---- factory

namespace {
// Gives each kind a plain function to register. T must derive from AssetBase and have a default
// constructor; whoever calls the function owns the new asset.
template <class T>
AssetBase* MakeAsset() {
  return new T;
}
}  // namespace

// Has to run before assets are created by type value. A new kind of asset needs its own line here.
void RegisterAssetFactory() {
  RegisterAssetCreator(AssetType::SceneGraph, &MakeAsset<AssetSceneGraph>);
  RegisterAssetCreator(AssetType::EntityModel, &MakeAsset<AssetEntityModel>);
  RegisterAssetCreator(AssetType::Material, &MakeAsset<AssetMaterial>);
  RegisterAssetCreator(AssetType::Texture, &MakeAsset<AssetTexture>);
  RegisterAssetCreator(AssetType::Animation, &MakeAsset<AssetAnimation>);
}

}  // namespace Tamrin
