#include "editor/assets/EntityModelEditorFrame.h"

#include <cstdio>
#include <exception>
#include <memory>

#include <wx/menu.h>

#include "editor/frame/LevelFiles.h"
#include "editor/properties/EntityModelPropertyEditor.h"
#include "editor/views/ToolRenderingCanvas.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/properties/AnimationProperty.h"
#include "engine/world/properties/ParticleProperty.h"
#include "game/ScriptProperty.h"

namespace Tamrin {

namespace {

using PT = EntityModelProperty::Type;

struct PropertyItem {
  int id;
  PT::Enum kind;
  const char* label;  // until UpdatePropertyMenu names the kind as the property does
  EntityModelProperty* (*create)(Level* level);
};

template <class Property>
EntityModelProperty* Make(Level* level) {
  return Property::Create(level);
}

EntityModelProperty* MakeTransform(Level* level) {
  auto* property = new EntityModelTransformProperty;
  property->level = level;
  return property;
}

// A scene-graph property without a scene graph, for the designer to choose one.
EntityModelProperty* MakeSceneGraph(Level* level) { return EntityModelSceneGraphProperty::Create(nullptr, level); }

// In menu order.
const PropertyItem kPropertyItems[] = {
    {70, PT::Transform, "Add Transform Property", MakeTransform},
    {71, PT::SceneGraph, "Add SceneGraph Property", MakeSceneGraph},
    {72, PT::PointLight, "Add PointLight Property", Make<EntityModelPointLightProperty>},
    {73, PT::DirectionalLight, "Add DirectionalLight Property", Make<EntityModelDirectionalLightProperty>},
    {74, PT::Camera, "Add Camera Property", Make<EntityModelCameraProperty>},
    {75, PT::Script, "Add Script Property", Make<EntityModelScriptProperty>},
    {76, PT::Physics, "Add Physics Property", Make<EntityModelPhysicsProperty>},
    {77, PT::HidingSpot, "Add HidingSpot Property", Make<EntityModelHidingSpotProperty>},
    {78, PT::Lighting, "Add Lighting Property", Make<EntityModelLightingProperty>},
    {80, PT::Animation, "Add Animation Property", Make<EntityModelAnimationProperty>},
    {79, PT::NavigationMesh, "Add NavMesh Property", Make<EntityModelNavMeshProperty>},
    {81, PT::Particle, "Add Particle Property", Make<EntityModelParticleProperty>},
};

const PropertyItem* ItemOfKind(uint32_t kind) {
  for (const PropertyItem& item : kPropertyItems)
    if (uint32_t(item.kind) == kind) return &item;
  return nullptr;
}

const PropertyItem* ItemOfMenuId(int id) {
  for (const PropertyItem& item : kPropertyItems)
    if (item.id == id) return &item;
  return nullptr;
}

wxString PropertyLabel(const char* format, const std::string& kindName) {
  char text[1000];
  std::snprintf(text, sizeof text, format, kindName.c_str());
  return wxString::FromUTF8(text);
}

AssetManager* Assets() {
  AssetService* service = GetService<AssetService>();
  return service ? service->GetManager() : nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(EntityModelEditorFrame, EntityModelViewerFrame)
  EVT_MENU(EntityModelEditorFrame::kSaveId, EntityModelEditorFrame::OnSaveAsset)
  EVT_MENU(EntityModelEditorFrame::kQuitId, EntityModelEditorFrame::OnQuit)
  EVT_MENU_RANGE(EntityModelEditorFrame::kFirstPropertyId, EntityModelEditorFrame::kLastPropertyId,
                 EntityModelEditorFrame::OnToggleProperty)
wxEND_EVENT_TABLE()

EntityModelEditorFrame* EntityModelEditorFrame::Create(AssetEntityModel* asset, wxWindow* parent) {
  AssetManager* assets = Assets();
  AssetPackage* temporary = assets ? assets->GetTemporaryPackage() : nullptr;
  if (!asset || !temporary) {
    Log::Error("[EntityModelEditorFrame::Create] No asset or no Temporary package");
    return nullptr;
  }
  auto* copy = static_cast<AssetEntityModel*>(asset->Clone());
  copy->name = "Temporary Asset";
  copy->hidden = true;
  temporary->AddAsset(copy);
  auto* frame = new EntityModelEditorFrame(parent, asset->GetLocation(), copy);
  frame->OpenViewer();
  return frame;
}

EntityModelEditorFrame::EntityModelEditorFrame(wxWindow* parent, const AssetLocation& editedLocation,
                                               AssetEntityModel* workingCopy)
    : EntityModelViewerFrame("EntityModelEditor", parent, editedLocation, workingCopy, wxSize(1200, 600)) {
  if (PostalService* post = GetService<PostalService>())
    post->AddHandler<EntityModelEditorFrame, &EntityModelEditorFrame::OnAssetPackageRemoved>(
        MessageType::AssetPackageRemoved, this);
}

EntityModelEditorFrame::~EntityModelEditorFrame() {
  if (PostalService* post = GetService<PostalService>()) post->RemoveHandler(MessageType::AssetPackageRemoved, this);
}

EntityModel* EntityModelEditorFrame::WorkingModel() const {
  return m_pTemporaryModelAsset ? dynamic_cast<EntityModel*>(m_pTemporaryModelAsset->GetEntityModel()) : nullptr;
}

void EntityModelEditorFrame::CreateUI() {
  SetMinSize(wxSize(400, 400));
  CreateMenuBar();
  EntityModelViewerFrame::CreateUI();
  CreatePropertyPane();
  UpdatePropertyMenu();
  if (m_pRenderingCanvas) m_pRenderingCanvas->SetAutoFocus(true);
}

void EntityModelEditorFrame::CreateMenuBar() {
  auto* edit = new wxMenu;
  edit->Append(kSaveId, "Save");
  edit->Append(kQuitId, "Quit");
  auto* properties = new wxMenu;
  for (const PropertyItem& item : kPropertyItems)
    m_PropertyMenuItems[item.kind] = properties->Append(item.id, item.label);
  auto* bar = new wxMenuBar;
  bar->Append(edit, "&Edit");
  bar->Append(properties, "&Property");
  SetMenuBar(bar);
}

void EntityModelEditorFrame::CreatePropertyPane() {
  m_pPropertyEditor = new EntityModelPropertyEditor(this, m_pTemporaryModelAsset);
  m_pPropertyEditor->Init();
  m_AuiManager.AddPane(m_pPropertyEditor, wxAuiPaneInfo()
                                              .Caption("Model Properties")
                                              .CaptionVisible(true)
                                              .Right()
                                              .Position(0)
                                              .CloseButton(false)
                                              .MinSize(400, 200));
}

void EntityModelEditorFrame::UpdatePropertyMenu() {
  EntityModel* model = WorkingModel();
  for (const PropertyItem& item : kPropertyItems) {
    wxMenuItem* menuItem = m_PropertyMenuItems[item.kind];
    if (!menuItem) continue;
    if (EntityModelProperty* present = model ? model->GetProperty(item.kind) : nullptr) {
      menuItem->SetItemLabel(PropertyLabel("Remove %s Property", present->GetTypeName()));
      menuItem->Enable(true);
      continue;
    }
    // A kind the running program registered no creator for cannot be added.
    std::unique_ptr<EntityModelProperty> probe;
    try {
      probe.reset(CreateEntityModelProperty(item.kind));
    } catch (const std::exception& error) {
      Log::Error("[EntityModelEditorFrame::UpdatePropertyMenu] %s", error.what());
    }
    menuItem->Enable(probe != nullptr);
    if (probe) menuItem->SetItemLabel(PropertyLabel("Add %s Property", probe->GetTypeName()));
  }
}

void EntityModelEditorFrame::ToggleProperty(EntityModelProperty::Type::Enum kind) {
  EntityModel* model = WorkingModel();
  const PropertyItem* item = ItemOfKind(kind);
  if (!model || !item) return;
  if (model->GetProperty(kind))
    model->RemoveProperty(kind);
  else
    model->SetProperty(item->create(model->GetLevel()));
  if (m_pPropertyEditor) m_pPropertyEditor->RebuildGrid();
  PostMsg(AssetMsg::Create(m_pTemporaryModelAsset->GetLocation(), MessageType::AssetModified));
  UpdatePropertyMenu();
}

void EntityModelEditorFrame::OnToggleProperty(wxCommandEvent& event) {
  if (const PropertyItem* item = ItemOfMenuId(event.GetId())) ToggleProperty(item->kind);
}

bool EntityModelEditorFrame::SaveAsset() {
  AssetManager* assets = Assets();
  bool stale = false;
  const AssetBase* target = assets ? assets->FindAsset(m_WatchedAssetLocation, stale) : nullptr;
  if (!target || target->GetType() != AssetType::EntityModel || !m_pTemporaryModelAsset) {
    Log::Error("[EntityModelEditorFrame::OnSaveAsset] The edited entity model %s is no longer loaded; nothing was saved",
               AssetLocationToString(m_WatchedAssetLocation).c_str());
    ShowEditorMessage(this, "The entity model being edited is no longer loaded, so the changes cannot be saved.",
                      "Save");
    return false;
  }
  assets->CopyAsset(m_pTemporaryModelAsset->GetLocation(), m_WatchedAssetLocation);
  return true;
}

void EntityModelEditorFrame::OnSaveAsset(wxCommandEvent&) { SaveAsset(); }

// Another package's removal may have re-indexed the edited model's package: the
// editor follows its model and closes only when the model went with its package.
bool EntityModelEditorFrame::OnAssetPackageRemoved(Message*) {
  if (Refind(m_WatchedAssetLocation)) return false;
  if (PostalService* post = GetService<PostalService>()) post->RemoveHandler(MessageType::AssetPackageRemoved, this);
  CloseBecause("The edited entity model " + AssetLocationToString(m_WatchedAssetLocation) + " went with its package");
  return false;
}

// The other asset editors close on Quit; this one does the same.
void EntityModelEditorFrame::OnQuit(wxCommandEvent&) { Close(false); }

}  // namespace Tamrin
