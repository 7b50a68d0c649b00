#include "editor/assets/SceneGraphEditor.h"

#include <wx/aui/aui.h>
#include <wx/menu.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

#include "editor/properties/EditorText.h"
#include "editor/assets/AssetEditorGrid.h"
#include "editor/frame/LevelFiles.h"
#include "editor/properties/AssetProperty.h"
#include "editor/views/ToolRenderingCanvas.h"
#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityProperties.h"

namespace Tamrin {

wxBEGIN_EVENT_TABLE(SceneGraphEditor, EntityModelViewerFrame)
  EVT_MENU(SceneGraphEditor::kSaveAssetId, SceneGraphEditor::OnSaveAsset)
  EVT_MENU(SceneGraphEditor::kQuitId, SceneGraphEditor::OnQuit)
  EVT_PG_CHANGED(SceneGraphEditor::kMaterialSettingId, SceneGraphEditor::OnMaterialSettingChanged)
  EVT_PG_CHANGED(SceneGraphEditor::kGeneralSettingId, SceneGraphEditor::OnGeneralSettingChanged)
  EVT_PG_CHANGED(SceneGraphEditor::kCollisionSettingId, SceneGraphEditor::OnCollisionSettingChanged)
wxEND_EVENT_TABLE()

namespace {

constexpr const char* kWorkingCopyName = "Temporary Asset";

// A choice's value is its position in the list.
wxPGChoices MakeChoices(std::initializer_list<const char*> labels) {
  wxPGChoices choices;
  int value = 0;
  for (const char* label : labels) choices.Add(label, value++);
  return choices;
}

wxPGChoices CullModeChoices() { return MakeChoices({"None", "CW", "CCW"}); }

wxPGChoices ShapeTypeChoices() {
  return MakeChoices({"No Collision", "Rectangle", "Circle", "AABB", "OBB", "Sphere", "Cylinder", "Cone", "Convex"});
}

wxPGChoices TriggerTypeChoices() { return MakeChoices({"No Trigger", "Collision", "Non Collision"}); }

int32_t ShapeKindOf(const MeshObject& object) {
  const PhysicsShape* shape = object.GetCollisionShape();
  return shape ? shape->m_Type : 0;
}

int32_t TriggerKindOf(const MeshObject& object) {
  const PhysicsShape* shape = object.GetCollisionShape();
  return shape ? shape->m_TriggerType : 0;
}

AssetManager* FindManager() {
  AssetService* service = GetService<AssetService>();
  return service ? service->GetManager() : nullptr;
}

// The material asset a location names, or null.
AssetMaterial* FindMaterialAsset(const AssetLocation& location) {
  AssetManager* manager = FindManager();
  bool stale = false;
  AssetBase* asset = manager ? manager->FindAsset(location, stale) : nullptr;
  return asset && asset->GetType() == AssetType::Material ? static_cast<AssetMaterial*>(asset) : nullptr;
}

wxPGProperty* ChoiceRow(const char* label, wxPGChoices choices, int32_t value) {
  return new wxEnumProperty(label, wxPG_LABEL, choices, value);
}

long ChoiceOf(const wxPGProperty& property) { return property.GetValue().GetLong(); }

}  // namespace

SceneGraphEditor::SceneGraphEditor(wxWindow* parent, const AssetLocation& editedLocation,
                                   AssetEntityModel* temporaryModelAsset, AssetSceneGraph* workingCopy)
    : EntityModelViewerFrame("SceneGraph Editor", parent, editedLocation, temporaryModelAsset, wxSize(1000, 1000)),
      m_pClonedSceneGraphAsset(workingCopy) {}

SceneGraphEditor::~SceneGraphEditor() { ReleaseWorkingCopy(); }

SceneGraphEditor* SceneGraphEditor::Create(AssetSceneGraph* asset, wxWindow* parent) {
  AssetManager* manager = FindManager();
  AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr;
  if (!asset || !temporary) {
    Log::Error("[SceneGraphEditor::Create] No %s to edit", asset ? "Temporary package" : "scene graph");
    return nullptr;
  }
  auto* pClonedSceneGraphAsset = dynamic_cast<AssetSceneGraph*>(asset->Clone());
  TAMRIN_ASSERT(pClonedSceneGraphAsset);
  if (!pClonedSceneGraphAsset) return nullptr;
  pClonedSceneGraphAsset->name = kWorkingCopyName;
  pClonedSceneGraphAsset->hidden = true;
  temporary->AddAsset(pClonedSceneGraphAsset);

  AssetEntityModel* model = AssetEntityModel::CreateNew(kWorkingCopyName);
  if (!model) {
    temporary->RemoveAsset(pClonedSceneGraphAsset->GetLocation());
    return nullptr;
  }
  model->hidden = true;
  if (EntityModelSceneGraphProperty* property = EntityModelSceneGraphProperty::Create(pClonedSceneGraphAsset, nullptr))
    static_cast<EntityModel*>(model->GetEntityModel())->SetProperty(property);
  temporary->AddAsset(model);

  auto* editor = new SceneGraphEditor(parent, asset->GetLocation(), model, pClonedSceneGraphAsset);
  editor->OpenViewer();
  editor->RegisterAssetMessageHandlers();
  return editor;
}

void SceneGraphEditor::RegisterAssetMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->AddHandler<SceneGraphEditor, &SceneGraphEditor::OnAssetModified>(MessageType::AssetModified, this);
  post->AddHandler<SceneGraphEditor, &SceneGraphEditor::OnAssetRemoved>(MessageType::AssetRemoved, this);
}

void SceneGraphEditor::UnregisterAssetMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->RemoveHandler(MessageType::AssetModified, this);
  post->RemoveHandler(MessageType::AssetRemoved, this);
}

void SceneGraphEditor::CreateUI() {
  EntityModelViewerFrame::CreateUI();
  CreateMenuBar();
  CreatePanes();
  if (m_pRenderingCanvas) m_pRenderingCanvas->SetAutoFocus(true);
}

void SceneGraphEditor::CreateMenuBar() { CreateSystemMenuBar(this, kSaveAssetId, kQuitId); }

void SceneGraphEditor::CreatePanes() {
  const AssetEditorGrid material = CreatePropertyGrid(this, kMaterialSettingId);
  m_pMaterialSettingPGManager = material.manager;
  m_pMaterialSettingPG = material.grid;
  m_pMaterialSettingPGPage = material.page;
  FillMaterialSettingPage();

  const AssetEditorGrid collision = CreatePropertyGrid(this, kCollisionSettingId);
  m_pCollisionSettingPGManager = collision.manager;
  m_pCollisionSettingPG = collision.grid;
  m_pCollisionSettingPGPage = collision.page;
  FillCollisionSettingPage();

  const AssetEditorGrid general = CreatePropertyGrid(this, kGeneralSettingId);
  m_pGeneralSettingPGManager = general.manager;
  m_pGeneralSettingPG = general.grid;
  m_pGeneralSettingPGPage = general.page;
  FillGeneralSettingPage();

  auto pane = [](const char* caption) {
    return wxAuiPaneInfo().Caption(caption).CaptionVisible(true).CloseButton(false);
  };
  m_AuiManager.AddPane(m_pMaterialSettingPGManager,
                       pane("Material Setting").Bottom().Position(0).MinSize(wxSize(200, 200)));
  m_AuiManager.AddPane(m_pCollisionSettingPGManager,
                       pane("Collision Setting").Bottom().Position(1).MinSize(wxSize(200, 200)));
  m_AuiManager.AddPane(m_pGeneralSettingPGManager,
                       pane("General Setting").Left().Position(0).MinSize(wxSize(300, 200)));
}

std::vector<MeshObject*> SceneGraphEditor::MeshObjects() const {
  std::vector<MeshObject*> list;
  if (m_pClonedSceneGraphAsset) CollectMeshObjects(m_pClonedSceneGraphAsset->GetSceneGraph().Get(), list, true);
  return list;
}

void SceneGraphEditor::PostWorkingCopyModified() const {
  PostMsg(AssetMsg::Create(m_pClonedSceneGraphAsset->GetLocation(), MessageType::AssetModified));
}

void SceneGraphEditor::FillMaterialSettingPage() {
  TAMRIN_ASSERT(m_pMaterialSettingPGManager);
  if (!m_pMaterialSettingPGPage) return;
  m_pMaterialSettingPGPage->Clear();
  m_MaterialPropertyMeshes.clear();
  for (MeshObject* object : MeshObjects()) {
    wxPGProperty* row = m_pMaterialSettingPGPage->Append(
        new AssetProperty(object->name, object->materialInstance.materialLocation, AssetType::Material));
    m_MaterialPropertyMeshes[row] = object;
  }
}

void SceneGraphEditor::FillCollisionSettingPage() {
  TAMRIN_ASSERT(m_pCollisionSettingPGManager);
  if (!m_pCollisionSettingPGPage) return;
  m_pCollisionSettingPGPage->Clear();
  m_CollisionPropertyMeshes.clear();
  for (MeshObject* object : MeshObjects()) {
    wxPGProperty* parent = m_pCollisionSettingPGPage->Append(new wxStringProperty(Wide(object->name), wxPG_LABEL, "<composed>"));
    wxPGProperty* shape = m_pCollisionSettingPGPage->AppendIn(
        parent, ChoiceRow("Shape Type", ShapeTypeChoices(), ShapeKindOf(*object)));
    wxPGProperty* trigger = m_pCollisionSettingPGPage->AppendIn(
        parent, ChoiceRow("Trigger Type", TriggerTypeChoices(), TriggerKindOf(*object)));
    m_CollisionPropertyMeshes[shape] = object;
    m_CollisionPropertyMeshes[trigger] = object;
  }
}

void SceneGraphEditor::FillGeneralSettingPage() {
  TAMRIN_ASSERT(m_pGeneralSettingPGManager);
  if (!m_pGeneralSettingPGPage) return;
  m_pGeneralSettingPGPage->Clear();
  const std::vector<MeshObject*> objects = MeshObjects();
  if (objects.empty()) return;
  MeshObject& first = *objects.front();
  Mesh* pMesh = first.GetMesh();
  TAMRIN_ASSERT(pMesh);
  const int cullMode = pMesh ? int(pMesh->vertexData.decl.cullMode) : 0;
  m_pGeneralSettingPGPage->Append(ChoiceRow("Cull Mode", CullModeChoices(), cullMode));
  m_pGeneralSettingPGPage->Append(
      new AssetProperty("Default Material", first.materialInstance.materialLocation, AssetType::Material));
  wxPGProperty* physics = m_pGeneralSettingPGPage->Append(new wxStringProperty("Default Physics", wxPG_LABEL, "<composed>"));
  m_pGeneralSettingPGPage->AppendIn(physics,
                                    ChoiceRow("Shape Type", ShapeTypeChoices(), ShapeKindOf(first)));
  m_pGeneralSettingPGPage->AppendIn(
      physics, ChoiceRow("Trigger Type", TriggerTypeChoices(), TriggerKindOf(first)));
}

void SceneGraphEditor::OnMaterialSettingChanged(wxPropertyGridEvent& event) {
  const auto found = m_MaterialPropertyMeshes.find(event.GetProperty());
  if (found == m_MaterialPropertyMeshes.end()) return;
  auto* row = dynamic_cast<AssetProperty*>(found->first);
  AssetMaterial* material = row ? FindMaterialAsset(row->location) : nullptr;
  if (!material) return;
  found->second->materialInstance.AssignMaterial(material->GetMaterial());
  PostWorkingCopyModified();
}

void SceneGraphEditor::OnGeneralSettingChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  if (!property) return;
  const wxString name = property->GetName();
  const std::vector<MeshObject*> objects = MeshObjects();
  if (name == "Cull Mode") {
    // Meshes are shared with the edited asset and everything cloned from it, so the
    // working copy takes copies of its own; the preview rebuilds from them.
    const uint32_t mode = uint32_t(ChoiceOf(*property));
    std::map<Mesh*, RefPtr<Mesh>> copies;
    for (MeshObject* object : objects) {
      Mesh* pMesh = object->GetMesh();
      TAMRIN_ASSERT(pMesh);
      if (!pMesh) continue;
      RefPtr<Mesh>& copy = copies[pMesh];
      if (!copy) {
        copy = RefPtr<Mesh>(pMesh->Clone());
        copy->vertexData.decl.cullMode = mode;
      }
      object->SetMesh(copy);
    }
    PostWorkingCopyModified();
  } else if (name == "Default Physics.Shape Type") {
    const uint32_t kind = uint32_t(ChoiceOf(*property));
    for (MeshObject* object : objects) object->SetCollisionShape(kind, TriggerKindOf(*object));
    FillCollisionSettingPage();
  } else if (name == "Default Physics.Trigger Type") {
    const int32_t trigger = int32_t(ChoiceOf(*property));
    for (MeshObject* object : objects) object->SetCollisionShape(uint32_t(ShapeKindOf(*object)), trigger);
    FillCollisionSettingPage();
  } else if (name == "Default Material") {
    auto* row = dynamic_cast<AssetProperty*>(property);
    AssetMaterial* material = row ? FindMaterialAsset(row->location) : nullptr;
    if (!material) return;
    for (MeshObject* object : objects) {
      object->materialInstance.AssignMaterial(material->GetMaterial());
      PostWorkingCopyModified();
    }
    FillMaterialSettingPage();
  }
}

void SceneGraphEditor::OnCollisionSettingChanged(wxPropertyGridEvent& event) {
  const auto found = m_CollisionPropertyMeshes.find(event.GetProperty());
  if (found == m_CollisionPropertyMeshes.end()) return;
  MeshObject& object = *found->second;
  const wxString name = found->first->GetBaseName();
  const long choice = ChoiceOf(*found->first);
  if (name == "Shape Type")
    object.SetCollisionShape(uint32_t(choice), TriggerKindOf(object));
  else if (name == "Trigger Type")
    object.SetCollisionShape(uint32_t(ShapeKindOf(object)), int32_t(choice));
}

bool SceneGraphEditor::SaveAsset() {
  AssetManager* manager = FindManager();
  bool stale = false;
  const AssetBase* target = manager ? manager->FindAsset(m_WatchedAssetLocation, stale) : nullptr;
  if (!target || !m_pClonedSceneGraphAsset || target->GetType() != m_pClonedSceneGraphAsset->GetType()) {
    Log::Error("[SceneGraphEditor::OnSaveAsset] The edited scene graph %s is no longer loaded; nothing was saved",
               AssetLocationToString(m_WatchedAssetLocation).c_str());
    ShowEditorMessage(this,
                      "The scene graph being edited is no longer in its package, so the changes cannot be saved.",
                      "Save Asset");
    return false;
  }
  manager->CopyAsset(m_pClonedSceneGraphAsset->GetLocation(), m_WatchedAssetLocation);
  return true;
}

void SceneGraphEditor::OnSaveAsset(wxCommandEvent&) { SaveAsset(); }

void SceneGraphEditor::OnQuit(wxCommandEvent&) { Close(false); }

bool SceneGraphEditor::OnAssetModified(Message*) {
  Refresh();
  return false;
}

bool SceneGraphEditor::OnAssetRemoved(Message* message) {
  const auto* removed = dynamic_cast<const AssetMsg*>(message);
  if (!removed || IsOutdated(*message)) return false;
  if (NamesAsset(*removed, m_WatchedAssetLocation) && !Refind(m_WatchedAssetLocation)) {
    CloseBecause("The edited scene graph " + AssetLocationToString(m_WatchedAssetLocation) + " was removed");
    return false;
  }
  if (m_pTemporaryModelAsset)
    if (EntityModelBase* model = m_pTemporaryModelAsset->GetEntityModel()) model->OnAssetRemoveNotify(*removed);
  Refresh();
  return false;
}

void SceneGraphEditor::ReleaseWorkingCopy() {
  if (m_pClonedSceneGraphAsset) {
    AssetManager* manager = FindManager();
    if (AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr)
      temporary->RemoveAsset(m_pClonedSceneGraphAsset->GetLocation());
    m_pClonedSceneGraphAsset = nullptr;
  }
  UnregisterAssetMessageHandlers();
}

}  // namespace Tamrin
