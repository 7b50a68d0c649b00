/*
 * Turns property values into changes on live scene objects, and registers the property kinds at
 * start-up. The transform is the shared source: the other kinds look it up on their entity's model
 * and put it on the object they hold through ApplyEntityTransform. Scene graph and light
 * properties hold a node that Attach gives to a scene of the level and Detach takes out again, so
 * level and entity have to be set first. Clone therefore makes the object, sets both through
 * Prepare and only then lets CopyTo fill in the values.
 */
#include "engine/world/EntityProperties.h"

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/ObjectFactory.h"
#include "engine/scene/SceneView.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/Level.h"
#include "engine/world/UIScene.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "engine/world/properties/AnimationProperty.h"
#include "engine/world/properties/ParticleProperty.h"

namespace Tamrin {

namespace {

constexpr float kDegToRad = 0.017453289f;

// Null for a property that belongs to no entity, or whose entity has no model yet. The static cast
// relies on the Transform slot holding this one class.
EntityModelTransformProperty* TransformOf(const EntityModelProperty& property) {
  if (!property.entity || !property.entity->GetModel()) return nullptr;
  return static_cast<EntityModelTransformProperty*>(
      property.entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
}

// A property outside any level has nobody to tell.
void PostSceneUpdate(const EntityModelProperty& property) {
  if (property.level) PostSceneUpdateNotify(property.level);
}

UIScene* UISceneOf(Level* level) {
  return level ? dynamic_cast<UIScene*>(level->GetComponent(LevelComponent::Type::UIScene)) : nullptr;
}

// Has to run before CopyTo: copying a scene graph property attaches the new node, which needs the
// level, and places it, which needs the entity.
template <class T>
T* Prepare(T* property, Level* level, Entity* entity) {
  property->level = level;
  property->entity = entity;
  return property;
}

}  // namespace

// Without a transform property the object keeps the transform it has, but Update still runs. A
// null object is accepted, so callers pass their node unchecked.
void ApplyEntityTransform(const EntityModelProperty& property, SceneObject* object) {
  if (!object) return;
  if (EntityModelTransformProperty* t = TransformOf(property)) {
    object->transform.scale = t->scale;
    object->transform.position = t->translation;
    object->transform.rotation = QuaternionToMatrix3(t->orientation);
  }
  object->Update();
}

GraphicsScene* FindGraphicsScene(Level* level) {
  return level ? dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene)) : nullptr;
}

// ---- Transform

std::string EntityModelTransformProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {"Rotation", "Translation", "Scale"};
  return i >= 0 && i < 3 ? kNames[i] : "Invalid";
}

EntityModelProperty* EntityModelTransformProperty::Clone(Level* level, Entity* entity) const {
  auto* copy = Prepare(new EntityModelTransformProperty, level, entity);
  CopyTo(copy);
  return copy;
}

// Copies the fields directly instead of going through the setter, so the orientation is taken over
// as it stands and the destination's scene node is not moved here.
void EntityModelTransformProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelTransformProperty*>(destination);
  d->rotation = rotation;
  d->translation = translation;
  d->scale = scale;
  d->orientation = orientation;
  CopyMaskTo(d);
}

bool EntityModelTransformProperty::GetValueVec3F(int i, Vec3F* v) const {
  switch (i) {
    case 0: *v = rotation; return true;
    case 1: *v = translation; return true;
    case 2: *v = scale; return true;
    default: return false;
  }
}

// The rotation is kept in degrees as it was given, and the orientation is derived from it in
// radians: 90 becomes about 1.5708. Only the orientation reaches scene objects, so the two must
// change together.
bool EntityModelTransformProperty::SetValueVec3F(int i, const Vec3F* v) {
  if (i == 0) {
    rotation = *v;
    orientation = QuaternionFromEuler(Vec3F(v->x * kDegToRad, v->y * kDegToRad, v->z * kDegToRad));
  } else if (i == 1) {
    translation = *v;
  } else if (i == 2) {
    scale = *v;
  }
  UpdateNode();
  return true;
}

// Moves the scene graph node alone; lights and cameras pick up the new transform in their own
// Update. While the property has no entity, model or node, the value is just stored.
void EntityModelTransformProperty::UpdateNode() {
  if (!entity || !entity->GetModel()) return;
  auto* sg = static_cast<EntityModelSceneGraphProperty*>(
      entity->GetModel()->GetProperty(Type::SceneGraph));
  if (!sg || !sg->GetSceneNode()) return;
  ApplyEntityTransform(*this, sg->GetSceneNode().Get());
  PostSceneUpdate(*this);
}

// ---- Scene graph

EntityModelSceneGraphProperty::EntityModelSceneGraphProperty() : sceneGraph(AssetLocation::MakeEmpty(0)) {}

// A null asset still gives a usable property, with an empty location of the scene graph type. Null
// comes back only when the asset's graph could not be cloned. The entity is not set yet, so a node
// attached here keeps the transform it was cloned with.
EntityModelSceneGraphProperty* EntityModelSceneGraphProperty::Create(AssetSceneGraph* asset, Level* level) {
  auto* property = new EntityModelSceneGraphProperty;
  property->level = level;
  if (!asset) {
    property->sceneGraph = AssetLocation::MakeEmpty(AssetType::SceneGraph);
    return property;
  }
  property->sceneGraph = asset->GetLocation();
  if (!property->CloneSceneGraph(nullptr)) {
    Log::Error("[EntityModelSceneGraphProperty::Create] CloneSceneGraph Failed.");
    delete property;
    return nullptr;
  }
  return property;
}

EntityModelProperty::ValueType::Enum EntityModelSceneGraphProperty::GetPropertyType(int i) const {
  return i == 0 ? ValueType::SceneGraphLocation : ValueType::Bool;
}

std::string EntityModelSceneGraphProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {"SceneGraph", "IsHelper", "IsUI"};
  return i >= 0 && i < 3 ? kNames[i] : "Invalid";
}

// With a source, that tree is copied; with null, the tree comes from the asset at the stored
// location. A missing asset returns before Detach, so the present node survives a failed lookup.
// The result tells whether there is a node afterwards.
bool EntityModelSceneGraphProperty::CloneSceneGraph(const TopSceneNode* source) {
  RefPtr<TopSceneNode> keep;
  if (!source) {
    AssetManager* manager = FindAssetManager();
    bool stale = false;
    AssetBase* asset = manager ? manager->FindAsset(sceneGraph, stale) : nullptr;
    auto* sgAsset = dynamic_cast<AssetSceneGraph*>(asset);
    if (!sgAsset) return false;
    // When the lookup sets stale, the asset's own location replaces the stored one, so later saves
    // and comparisons use the current form.
    if (stale) sceneGraph = asset->GetLocation();
    // source is a bare pointer, so keep holds a reference to the graph until the copy is done.
    keep = sgAsset->GetSceneGraph();
    source = keep.Get();
  }
  // The old node has to leave the scene before m_node is overwritten, since Detach removes
  // whatever m_node points to.
  Detach();
  RefPtr<TopSceneNode> node;
  if (source) {
    RefPtr<SceneObject> copy = source->Clone();
    node = RefPtr<TopSceneNode>(dynamic_cast<TopSceneNode*>(copy.Get()));
  }
  m_node = node;
  // Attaching places the node itself: once is enough for a whole tree.
  const bool wasAttached = m_attached;
  Attach();
  // When Attach could not do it, for example because there is no level, the node is placed here. A
  // null node is ignored.
  if (wasAttached || !m_attached) ApplyEntityTransform(*this, m_node.Get());
  return m_node != nullptr;
}

// Takes the node itself, not a copy, and leaves the asset location unchanged. Detach can empty
// m_node before node is read, so the argument must not be a reference to m_node itself.
void EntityModelSceneGraphProperty::SetSceneNode(const RefPtr<TopSceneNode>& node) {
  Detach();
  m_node = node;
  Attach();
}

// Repeated calls do nothing once attached. If the level lacks the wanted scene, m_attached stays
// false and a later call can try again. isUI picks the scene, and Detach picks it by the same
// field, so isUI must not change while the node is attached.
void EntityModelSceneGraphProperty::Attach() {
  if (m_attached || !level || !m_node) return;
  if (isUI) {
    UIScene* ui = UISceneOf(level);
    if (!ui) return;
    ui->AddUIObject(RefPtr<SceneObject>(m_node.Get()));
  } else {
    GraphicsScene* scene = FindGraphicsScene(level);
    if (!scene) return;
    scene->AddSceneObject(RefPtr<SceneObject>(m_node.Get()), true);
  }
  // The node may be a fresh clone that knows nothing of isHelper, so the flag is set or cleared on
  // each attach, leaving the other flag bits alone.
  if (isHelper)
    m_node->flags |= SceneObject::Flag::Helper;
  else
    m_node->flags &= uint8_t(~SceneObject::Flag::Helper);
  ApplyEntityTransform(*this, m_node.Get());
  m_node->ownerEntity = entity;
  m_attached = true;
  // The body is built last, once the node is placed and marked as attached; Detach removes it
  // again.
  if (EntityModelPhysicsProperty* physics = PhysicsPropertyOf(entity)) physics->BuildBody();
}

// An attached node is also let go, so a caller that still wants it must hold its own reference. A
// node that is not attached stays in m_node, because the first test returns early.
void EntityModelSceneGraphProperty::Detach() {
  if (!m_attached || !level || !m_node) return;
  if (isUI) {
    UIScene* ui = UISceneOf(level);
    TAMRIN_ASSERT(ui);
    if (ui) ui->RemoveUIObject(m_node.Get());
  } else if (GraphicsScene* scene = FindGraphicsScene(level)) {
    scene->RemoveSceneObject(m_node.Get());
  }
  m_node.Reset();
  m_attached = false;
  if (EntityModelPhysicsProperty* physics = PhysicsPropertyOf(entity)) physics->RemoveBody();
}

void EntityModelSceneGraphProperty::Update() {
  if (m_node) ApplyEntityTransform(*this, m_node.Get());
}

bool EntityModelSceneGraphProperty::GetValueBool(int i, bool* v) const {
  if (i == 1) *v = isHelper;
  else if (i == 2) *v = isUI;
  else return false;
  return true;
}

bool EntityModelSceneGraphProperty::SetValueBool(int i, const bool* v) {
  if (i == 1) {
    isHelper = *v;
    // The live node takes the flag at once, with no need to attach it again. Without a node the
    // value waits for Attach.
    if (m_node) {
      if (isHelper)
        m_node->flags |= SceneObject::Flag::Helper;
      else
        m_node->flags &= uint8_t(~SceneObject::Flag::Helper);
    }
    return true;
  }
  if (i == 2) {
    // Every loaded entity inherits this value: the same one moves nothing.
    if (*v == isUI && m_attached) return true;
    // Detach drops m_node, so keep carries the node across. isUI changes between the two calls:
    // the removal must still see the old value and the attach the new one, and the same node moves
    // from one scene to the other.
    RefPtr<TopSceneNode> keep = m_node;
    Detach();
    isUI = *v;
    m_node = keep;
    Attach();
    return true;
  }
  return false;
}

bool EntityModelSceneGraphProperty::GetValueAssetLocation(int i, AssetLocation* v) const {
  if (i != 0) return false;
  *v = sceneGraph;
  return true;
}

bool EntityModelSceneGraphProperty::SetValueAssetLocation(int i, const AssetLocation* v) {
  if (i != 0) return false;
  // Setting the same location again does not rebuild the tree, so changes made to the live node
  // are kept.
  if (*v == sceneGraph) return true;
  sceneGraph = *v;
  // The location stays stored even when the clone fails, for instance because the asset is not
  // there yet; OnPostLoad tries again if there is still no node.
  CloneSceneGraph(nullptr);
  return true;
}

bool EntityModelSceneGraphProperty::OnPostLoad() {
  if (!m_node) CloneSceneGraph(nullptr);
  return true;
}

// A change to the property's own graph asset rebuilds the whole tree from that asset, which
// replaces the present node. Messages about other assets go to the node, and the level is told
// only if the node reports a change. The match is on the guid alone, so a location that differs in
// its other parts still counts.
void EntityModelSceneGraphProperty::OnAssetModifyNotify(const AssetMsg& message) {
  if (message.location.guid == sceneGraph.guid) {
    AssetManager* manager = FindAssetManager();
    bool stale = false;
    AssetBase* asset = manager ? manager->FindAsset(message.location, stale) : nullptr;
    if (asset && asset->GetType() == AssetType::SceneGraph) {
      sceneGraph = asset->GetLocation();
      CloneSceneGraph(nullptr);
    }
    return;
  }
  if (m_node && m_node->OnAssetModifyNotify(message)) PostSceneUpdate(*this);
}

void EntityModelSceneGraphProperty::OnAssetRemoveNotify(const AssetMsg& message) {
  if (message.location.guid == sceneGraph.guid) {
    Detach();
    // Detach leaves a node that was not attached in place, so it is dropped here as well.
    m_node.Reset();
    sceneGraph = AssetLocation::MakeEmpty(0);
    return;
  }
  if (m_node && m_node->OnAssetRemoveNotify(message)) PostSceneUpdate(*this);
}

EntityModelProperty* EntityModelSceneGraphProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Prepare(new EntityModelSceneGraphProperty, lvl, ent);
  CopyTo(copy);
  return copy;
}

void EntityModelSceneGraphProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelSceneGraphProperty*>(destination);
  d->ownTree = ownTree;
  d->isHelper = isHelper;
  d->isUI = isUI;
  d->sceneGraph = sceneGraph;
  CopyMaskTo(d);
  // The live tree is copied, with the changes made to it, not the asset's. A source without a node
  // passes null, and the clone then goes by d->sceneGraph, which is why the location has to be
  // copied first.
  d->CloneSceneGraph(m_node.Get());
}

bool EntityModelSceneGraphProperty::SaveExtra(Stream& stream) const {
  // The flag promises a tree to the reader: without one the record says none.
  const bool writeTree = ownTree && m_node;
  if (!StreamWrite(stream, uint8_t(writeTree ? 1 : 0))) return false;
  return !writeTree || m_node->Save(stream);
}

// Only a byte of exactly 1 is followed by a tree; after another value nothing more is read.
bool EntityModelSceneGraphProperty::LoadExtra(Stream& stream) {
  uint8_t own = 0;
  if (!StreamRead(stream, &own)) return false;
  ownTree = own == 1;
  if (!ownTree) return true;
  // The tree is read into a local node, so a cut stream leaves m_node as it was.
  RefPtr<TopSceneNode> node(new TopSceneNode);
  if (!node->Load(stream)) return false;
  m_node = node;
  m_node->OnPostLoad();
  m_node->Update();
  return true;
}

// ---- Lights

void EntityModelLightPropertyBase::SetLight(const RefPtr<Light>& light) {
  // The light hangs under a new holder node. The entity's transform goes to the holder, so the
  // light's own transform is left alone. Nothing is added to the scene here; that is Attach's
  // part.
  m_light = light;
  m_holder = RefPtr<TopSceneNode>(new TopSceneNode);
  m_holder->ownerEntity = entity;
  m_holder->AddChild(RefPtr<SceneObject>(light.Get()));
  m_holder->Update();
}

void EntityModelLightPropertyBase::Attach() {
  if (m_attached || !level || !m_light) return;
  GraphicsScene* scene = FindGraphicsScene(level);
  TAMRIN_ASSERT(scene);
  if (!scene) return;
  ApplyEntityTransform(*this, m_holder.Get());
  // The entity was still null when the constructor called SetLight, so the owner is set again
  // here.
  m_holder->ownerEntity = entity;
  scene->AddSceneObject(RefPtr<SceneObject>(m_holder.Get()), true);
  m_attached = true;
}

// The light is released along with the scene entry. From then on the light accessors return false
// and Attach does nothing until SetLight supplies another light.
void EntityModelLightPropertyBase::Detach() {
  if (!m_attached || !level || !m_light) return;
  if (GraphicsScene* scene = FindGraphicsScene(level)) scene->RemoveSceneObject(m_holder.Get());
  m_light.Reset();
  m_attached = false;
}

void EntityModelLightPropertyBase::Update() { ApplyEntityTransform(*this, m_holder.Get()); }

void EntityModelLightPropertyBase::PostUpdate() const { PostSceneUpdate(*this); }

bool EntityModelLightPropertyBase::GetValueFloat(int i, float* v) const {
  if (i != 0 || !m_light) return false;
  *v = m_light->intensity;
  return true;
}

// Handles the dimmer, index 0, for both light kinds; other indices are refused so that a derived
// class can deal with its own first and pass the rest on.
bool EntityModelLightPropertyBase::SetValueFloat(int i, const float* v) {
  if (i != 0 || !m_light) return false;
  m_light->intensity = *v;
  PostUpdate();
  return true;
}

bool EntityModelLightPropertyBase::GetValueColor(int i, Color3* v) const {
  if (!m_light) return false;
  if (i == 1) *v = m_light->diffuseColor;
  else if (i == 2) *v = m_light->specularColor;
  else return false;
  return true;
}

bool EntityModelLightPropertyBase::SetValueColor(int i, const Color3* v) {
  if (!m_light) return false;
  if (i == 1) m_light->diffuseColor = *v;
  else if (i == 2) m_light->specularColor = *v;
  else return false;
  PostUpdate();
  return true;
}

// The light exists from construction on, because the setters refuse values without one and a
// loaded record would lose them.
EntityModelPointLightProperty::EntityModelPointLightProperty() { SetLight(RefPtr<Light>(new PointLight)); }

EntityModelPointLightProperty* EntityModelPointLightProperty::Create(Level* level) {
  auto* p = new EntityModelPointLightProperty;
  p->level = level;
  return p;
}

EntityModelProperty::ValueType::Enum EntityModelPointLightProperty::GetPropertyType(int i) const {
  return i == 1 || i == 2 ? ValueType::Color : ValueType::Float;
}

std::string EntityModelPointLightProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {"Dimmer", "Diffuse Color", "Sepcular Color", "Radius", "Fall Off"};
  return i >= 0 && i < 5 ? kNames[i] : "Invalid";
}

bool EntityModelPointLightProperty::GetValueFloat(int i, float* v) const {
  if (!m_light) return false;
  if (i == 3) *v = m_light->radius;
  else if (i == 4) *v = GetPointLight()->fallOff;
  else return EntityModelLightPropertyBase::GetValueFloat(i, v);
  return true;
}

// Radius and fall-off post their scene update here. Other indices return through the base, which
// posts its own, so one change is announced once.
bool EntityModelPointLightProperty::SetValueFloat(int i, const float* v) {
  if (!m_light) return false;
  if (i == 3) m_light->radius = *v;
  else if (i == 4) GetPointLight()->fallOff = *v;
  else return EntityModelLightPropertyBase::SetValueFloat(i, v);
  PostUpdate();
  return true;
}

EntityModelProperty* EntityModelPointLightProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Prepare(new EntityModelPointLightProperty, lvl, ent);
  CopyTo(copy);
  return copy;
}

// The light is cloned so that two entities never share one. If the source has let go of its light,
// the destination keeps the one it has and only the mask may change.
void EntityModelPointLightProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelPointLightProperty*>(destination);
  CopyMaskTo(d);
  if (!m_light) return;
  RefPtr<SceneObject> copy = m_light->Clone();
  d->SetLight(RefPtr<Light>(dynamic_cast<Light*>(copy.Get())));
}

EntityModelDirectionalLightProperty::EntityModelDirectionalLightProperty() {
  SetLight(RefPtr<Light>(new DirectionalLight));
}

EntityModelDirectionalLightProperty* EntityModelDirectionalLightProperty::Create(Level* level) {
  auto* p = new EntityModelDirectionalLightProperty;
  p->level = level;
  return p;
}

// These types also fix the byte layout of a saved record: index 4 is written as two numbers, index
// 5 as one byte. Changing a type or the order would make existing records unreadable.
EntityModelProperty::ValueType::Enum EntityModelDirectionalLightProperty::GetPropertyType(int i) const {
  switch (i) {
    case 1: case 2: return ValueType::Color;
    case 3: case 5: return ValueType::Bool;
    case 4: return ValueType::Vec2I;
    default: return ValueType::Float;
  }
}

std::string EntityModelDirectionalLightProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {"Dimmer", "Diffuse Color", "Sepcular Color",
                                       "Cast Shadow", "ShadowMap Resolution", "Use Toon Shader"};
  return i >= 0 && i < 6 ? kNames[i] : "Invalid";
}

bool EntityModelDirectionalLightProperty::GetValueBool(int i, bool* v) const {
  if (!m_light) return false;
  if (i == 3) *v = m_light->castShadow;
  else if (i == 5) *v = GetDirectionalLight()->useToonShader;
  else return false;
  return true;
}

bool EntityModelDirectionalLightProperty::SetValueBool(int i, const bool* v) {
  if (!m_light) return false;
  if (i == 3) {
    m_light->castShadow = *v;
  } else if (i == 5) {
    GetDirectionalLight()->useToonShader = *v;
    // Kept on the property as well, where it outlasts the light that Detach releases.
    useToonShader = *v;
  } else {
    return false;
  }
  return true;
}

bool EntityModelDirectionalLightProperty::GetValueVec2I(int i, Vec2I* v) const {
  if (i != 4 || !m_light) return false;
  v->x = int32_t(m_light->shadowMapWidth);
  v->y = int32_t(m_light->shadowMapHeight);
  return true;
}

bool EntityModelDirectionalLightProperty::SetValueVec2I(int i, const Vec2I* v) {
  if (i != 4 || !m_light) return false;
  // A size below one would make no shadow map at all.
  if (v->x < 1 || v->y < 1) return false;
  // Both sides are at least 1 here, so the casts to unsigned cannot wrap. A refused size leaves
  // the earlier one in force.
  m_light->shadowMapWidth = uint32_t(v->x);
  m_light->shadowMapHeight = uint32_t(v->y);
  PostUpdate();
  return true;
}

EntityModelProperty* EntityModelDirectionalLightProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Prepare(new EntityModelDirectionalLightProperty, lvl, ent);
  CopyTo(copy);
  return copy;
}

void EntityModelDirectionalLightProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelDirectionalLightProperty*>(destination);
  CopyMaskTo(d);
  // Copied before the test for a light, so the setting is carried over even from a property that
  // has none.
  d->useToonShader = useToonShader;
  if (!m_light) return;
  RefPtr<SceneObject> copy = m_light->Clone();
  d->SetLight(RefPtr<Light>(dynamic_cast<Light*>(copy.Get())));
}

// ---- Camera

EntityModelCameraProperty::EntityModelCameraProperty() : m_camera(new Camera) {
  m_camera->params.nearPlane = 10.0f;
  m_camera->params.farPlane = 5000.0f;
  // This is 60 degrees in radians; GetValueFloat gives it out in degrees.
  m_camera->params.fov = 1.0471973f;
  m_camera->params.aspect = 1.0f;
  m_camera->params.orthographic = 0;
  // The projection is built from the parameters, so it has to be rebuilt after they change;
  // SetValueFloat does the same.
  m_camera->UpdateProjection();
}

EntityModelCameraProperty* EntityModelCameraProperty::Create(Level* level) {
  auto* p = new EntityModelCameraProperty;
  p->level = level;
  return p;
}

EntityModelProperty::ValueType::Enum EntityModelCameraProperty::GetPropertyType(int i) const {
  return i == 3 ? ValueType::Enum_ : ValueType::Float;
}

std::string EntityModelCameraProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {"FOV", "Near Distance", "Far Distance", "Control Type"};
  return i >= 0 && i < 4 ? kNames[i] : "Invalid";
}

bool EntityModelCameraProperty::GetEnumNames(int i, std::vector<std::string>& names) const {
  if (i != 3) return false;
  names = controlTypeNames;
  return true;
}

// There is no Attach for a camera: it follows its entity only when Update is called.
void EntityModelCameraProperty::Update() { ApplyEntityTransform(*this, m_camera.Get()); }

bool EntityModelCameraProperty::GetValueFloat(int i, float* v) const {
  switch (i) {
    case 0: *v = m_camera->params.fov * 180.0f / 3.141592f; return true;
    case 1: *v = m_camera->params.nearPlane; return true;
    case 2: *v = m_camera->params.farPlane; return true;
    default: return false;
  }
}

// The field of view comes in as degrees and is stored in radians: 60 * 3.141592 / 180 = 1.0471973.
// The getter uses the same constant, so a value comes back as it was set, up to rounding. An
// unknown index returns before the projection is rebuilt.
bool EntityModelCameraProperty::SetValueFloat(int i, const float* v) {
  switch (i) {
    case 0: m_camera->params.fov = *v * 3.141592f / 180.0f; break;
    case 1: m_camera->params.nearPlane = *v; break;
    case 2: m_camera->params.farPlane = *v; break;
    default: return false;
  }
  m_camera->UpdateProjection();
  return true;
}

bool EntityModelCameraProperty::GetValueUInt(int i, uint32_t* v) const {
  if (i != 3) return false;
  *v = controlType;
  return true;
}

bool EntityModelCameraProperty::SetValueUInt(int i, const uint32_t* v) {
  if (i != 3) return false;
  controlType = *v;
  return true;
}

EntityModelProperty* EntityModelCameraProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Prepare(new EntityModelCameraProperty, lvl, ent);
  CopyTo(copy);
  return copy;
}

void EntityModelCameraProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelCameraProperty*>(destination);
  CopyMaskTo(d);
  // The clone gives the destination a camera of its own. If the copy is not a Camera, the
  // destination keeps its present one and still takes over the control type.
  RefPtr<SceneObject> copy = m_camera->Clone();
  if (auto* camera = dynamic_cast<Camera*>(copy.Get())) {
    d->m_camera = RefPtr<Camera>(camera);
    d->m_camera->Update();
  }
  d->controlType = controlType;
}

// ---- Lighting

EntityModelLightingProperty* EntityModelLightingProperty::Create(Level* level) {
  return Prepare(new EntityModelLightingProperty, level, nullptr);
}

EntityModelProperty* EntityModelLightingProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Prepare(new EntityModelLightingProperty, lvl, ent);
  CopyTo(copy);
  return copy;
}

void EntityModelLightingProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelLightingProperty*>(destination);
  CopyMaskTo(d);
  d->castDynamicShadow = castDynamicShadow;
}

bool EntityModelLightingProperty::GetValueBool(int i, bool* v) const {
  if (i == 0) *v = castDynamicShadow;
  return true;
}

bool EntityModelLightingProperty::SetValueBool(int i, const bool* v) {
  if (i == 0) castDynamicShadow = *v;
  return true;
}

// Casting is the default: without an entity, a model or a lighting property the answer is true,
// and only a lighting property with the value off makes it false.
bool EntityCastsDynamicShadow(Entity* entity) {
  if (!entity || !entity->GetModel()) return true;
  auto* lighting = static_cast<EntityModelLightingProperty*>(
      entity->GetModel()->GetProperty(EntityModelProperty::Type::Lighting));
  return !lighting || lighting->castDynamicShadow;
}

// Gives the colour and the intensity to each mesh found under the entity's node, as parameters of
// that mesh's material instance. An entity without a node is left alone.
void SetMaterialEmittance(Entity* entity, const Vec3F& color, float intensity) {
  TopSceneNode* node = entity ? entity->GetSceneNode() : nullptr;
  if (!node) return;
  std::vector<MeshObject*> meshes;
  CollectMeshObjects(node, meshes, false);
  for (MeshObject* mesh : meshes) {
    auto set = [&](const char* name, uint32_t binding, std::array<float, 4> value) {
      // A parameter that is already in the group gets only a new value, so repeated calls do not
      // lengthen the list; one that is missing is appended with its binding. Values fill four
      // floats, so an intensity of 2 is stored as {2, 0, 0, 0}.
      std::vector<MaterialParam>& group = mesh->materialInstance.params.groups[MaterialParam::Group::Global];
      for (MaterialParam& param : group)
        if (param.name == name) {
          param.value = value;
          // Leaves the lambda only; the loop over the meshes goes on.
          return;
        }
      MaterialParam param;
      param.name = name;
      param.binding = binding;
      param.group = MaterialParam::Group::Global;
      param.value = value;
      group.push_back(param);
    };
    set("material_emittance", MaterialParam::Binding::Float3, {color.x, color.y, color.z, 0.0f});
    set("material_emittance_intensity", MaterialParam::Binding::Float1, {intensity, 0.0f, 0.0f, 0.0f});
  }
}

// ---- Start-up

namespace {

EntityModelBase* MakeEntityModel(const AssetLocation& location) { return new EntityModel(location, nullptr); }

}  // namespace

// Must run before CreateEntityModelProperty is asked for these kinds, which throws for a kind
// without a creator. The casts give each lambda the base pointer as its return type, as the
// creator's function type demands. The created properties have no level or entity yet, so the
// caller has to set both. A second run changes no creator, since a kind that is already registered
// is refused.
void RegisterEntityModelPropertyFactory() {
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::SceneGraph,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelSceneGraphProperty); });
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Transform,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelTransformProperty); });
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::PointLight,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelPointLightProperty); });
  RegisterEntityModelPropertyCreator(
      EntityModelProperty::Type::DirectionalLight,
      [] { return static_cast<EntityModelProperty*>(new EntityModelDirectionalLightProperty); });
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Camera,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelCameraProperty); });
  RegisterPhysicsPropertyKind();
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Lighting,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelLightingProperty); });
  RegisterNavigationPropertyKinds();
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Animation,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelAnimationProperty); });
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Particle,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelParticleProperty); });
  InstallParticleSettingsLookup();
  SetEntityModelMaker(MakeEntityModel);
  SetEntityShadowTest(EntityCastsDynamicShadow);
}

}  // namespace Tamrin
