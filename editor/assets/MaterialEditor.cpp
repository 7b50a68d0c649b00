#include "editor/assets/MaterialEditor.h"

#include <cmath>

#include <wx/menu.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/frame/LevelFiles.h"
#include "editor/properties/AssetProperty.h"
#include "editor/views/ToolRenderingCanvas.h"
#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetPackage.h"
#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderCode.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityProperties.h"

namespace Tamrin {

namespace {

using Binding = MaterialParam::Binding;

constexpr const char* kTemporaryName = "Temporary Asset";
constexpr uint32_t kSphereSegments = 50;

bool IsTextureKind(uint32_t binding) {
  return binding == Binding::Texture || binding == Binding::DiffuseTexture || binding == Binding::NormalTexture ||
         binding == Binding::SpecularTexture;
}

wxPGProperty* MakeParameterRow(const MaterialParam& param) {
  const wxString name = wxString::FromUTF8(param.name);
  const auto& v = param.value;
  switch (param.binding) {
    case Binding::Float1:
      return new wxFloatProperty(name, wxPG_LABEL, double(v[0]));
    case Binding::Float2:
      return new Vec2FProperty(name, wxPG_LABEL, Vec2F(v[0], v[1]));
    case Binding::Float3:
      return new Vec3FProperty(name, wxPG_LABEL, Vec3F(v[0], v[1], v[2]));
    case Binding::Float4:
      return new Vec4FProperty(name, wxPG_LABEL, Vec4F(v[0], v[1], v[2], v[3]));
    case Binding::Color:
      return new wxColourProperty(name, wxPG_LABEL,
                                  wxColour(MaterialEditor::ChannelByte(v[0]), MaterialEditor::ChannelByte(v[1]),
                                           MaterialEditor::ChannelByte(v[2])));
    default:
      if (IsTextureKind(param.binding)) return new AssetProperty(param.name, param.textureLocation, AssetType::Texture);
      return nullptr;
  }
}

// The variant type of the row a parameter of this kind gets; empty for texture rows.
const char* RowValueType(uint32_t binding) {
  switch (binding) {
    case Binding::Float1: return "double";
    case Binding::Float2: return "Vec2F";
    case Binding::Float3: return "Vec3F";
    case Binding::Float4: return "Vec4F";
    case Binding::Color: return "wxColour";
    default: return "";
  }
}

// Writes the row's value into the parameter by its kind. A colour row is shown held
// to 0..255, so only the channels whose shown byte the edit changed are written:
// values beyond that range survive an edit of another channel.
void WriteParameter(MaterialParam& param, wxPGProperty& row) {
  if (IsTextureKind(param.binding)) {
    if (auto* asset = dynamic_cast<AssetProperty*>(&row)) param.textureLocation = asset->location;
    return;
  }
  wxVariant value = row.GetValue();
  // Two parameters of one name share a row; one of another kind cannot take its value.
  if (value.GetType() != RowValueType(param.binding)) return;
  auto& v = param.value;
  switch (param.binding) {
    case Binding::Float1:
      v[0] = float(value.GetDouble());
      break;
    case Binding::Float2: {
      const Vec2F& vector = Vec2FRefFromVariant(value);
      v = {vector.x, vector.y, v[2], v[3]};
      break;
    }
    case Binding::Float3: {
      const Vec3F& vector = Vec3FRefFromVariant(value);
      v = {vector.x, vector.y, vector.z, v[3]};
      break;
    }
    case Binding::Float4: {
      const Vec4F& vector = Vec4FRefFromVariant(value);
      v = {vector.x, vector.y, vector.z, vector.w};
      break;
    }
    case Binding::Color: {
      wxColour colour;
      colour << value;
      const uint8_t edited[3] = {colour.Red(), colour.Green(), colour.Blue()};
      for (size_t k = 0; k < 3; ++k)
        if (edited[k] != MaterialEditor::ChannelByte(v[k])) v[k] = float(edited[k]) / 255.0f;
      break;
    }
    default:
      break;
  }
}

}  // namespace

wxBEGIN_EVENT_TABLE(MaterialEditor, EntityModelViewerFrame)
  EVT_MENU(MaterialEditor::kSaveAssetId, MaterialEditor::OnSaveAsset)
  EVT_MENU(MaterialEditor::kQuitId, MaterialEditor::OnQuit)
  EVT_PG_CHANGED(MaterialEditor::kParameterGridId, MaterialEditor::OnParameterChanged)
  EVT_PG_CHANGED(MaterialEditor::kPreprocessorGridId, MaterialEditor::OnPreprocessorChanged)
wxEND_EVENT_TABLE()

uint8_t MaterialEditor::ChannelByte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // also NaN
  if (scaled >= 255.0f) return 255;
  return uint8_t(scaled);
}

MaterialEditor* MaterialEditor::Create(AssetMaterial* asset, wxWindow* parent) {
  AssetManager* manager = FindAssetManager();
  AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr;
  if (!asset || !temporary) {
    Log::Error("[MaterialEditor::Create] No %s to edit in", asset ? "Temporary package" : "material");
    return nullptr;
  }

  auto* workingCopy = static_cast<AssetMaterial*>(asset->Clone());
  workingCopy->name = kTemporaryName;
  workingCopy->hidden = true;
  temporary->AddAsset(workingCopy);

  AssetEntityModel* modelAsset = AssetEntityModel::CreateNew("Temporary");
  modelAsset->name = kTemporaryName;
  modelAsset->hidden = true;
  auto* model = static_cast<EntityModel*>(modelAsset->GetEntityModel());
  model->SetProperty(new EntityModelTransformProperty);
  auto* sceneGraph = new EntityModelSceneGraphProperty;
  model->SetProperty(sceneGraph);

  RefPtr<TopSceneNode> node(new TopSceneNode);
  RefPtr<MeshObject> sphere(new MeshObject(Mesh::CreateSphere(true, true, kSphereSegments)));
  sphere->materialInstance.AssignMaterial(workingCopy->GetMaterial());
  node->AddChild(RefPtr<SceneObject>(sphere.Get()));
  node->Update();
  sceneGraph->SetSceneNode(node);
  temporary->AddAsset(modelAsset);

  auto* editor = new MaterialEditor(parent, modelAsset->GetLocation(), modelAsset, workingCopy, asset->GetLocation());
  editor->OpenViewer();
  editor->RegisterAssetHandlers();
  return editor;
}

MaterialEditor::MaterialEditor(wxWindow* parent, const AssetLocation& watchedLocation,
                               AssetEntityModel* temporaryModelAsset, AssetMaterial* workingCopy,
                               const AssetLocation& editedLocation)
    : EntityModelViewerFrame("Material Editor", parent, watchedLocation, temporaryModelAsset, wxSize(1000, 1000)),
      m_pClonedMaterialAsset(workingCopy),
      m_EditedAssetLocation(editedLocation) {
  if (workingCopy) m_WorkingCopyGuid = workingCopy->GetLocation().guid;
}

void MaterialEditor::RegisterAssetHandlers() {
  // The viewer closes when its temporary model goes; this editor also closes when the
  // material it edits goes, so that a Save can never aim at nothing.
  if (auto* post = GetService<PostalService>()) {
    post->AddHandler<MaterialEditor, &MaterialEditor::OnEditedAssetRemoved>(MessageType::AssetRemoved, this);
    post->AddHandler<MaterialEditor, &MaterialEditor::OnAssetModified>(MessageType::AssetModified, this);
  }
}

MaterialEditor::~MaterialEditor() {
  if (auto* post = GetService<PostalService>()) {
    post->RemoveHandler(MessageType::AssetRemoved, this);
    post->RemoveHandler(MessageType::AssetModified, this);
  }
  AssetManager* manager = FindAssetManager();
  AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr;
  if (temporary && m_pClonedMaterialAsset) temporary->RemoveAsset(m_pClonedMaterialAsset->GetLocation());
  m_pClonedMaterialAsset = nullptr;
}

Material* MaterialEditor::WorkingMaterial() const {
  return m_pClonedMaterialAsset ? m_pClonedMaterialAsset->GetMaterial() : nullptr;
}

void MaterialEditor::CreateUI() {
  EntityModelViewerFrame::CreateUI();
  CreateMenuBar();
  m_preprocessorGrid = CreatePropertyGrid(this, kPreprocessorGridId);
  FillPreprocessorPage();
  m_parameterGrid = CreatePropertyGrid(this, kParameterGridId);
  FillParameterPage();
  m_AuiManager.AddPane(m_parameterGrid.manager, wxAuiPaneInfo()
                                                    .Caption("Edit")
                                                    .CaptionVisible(true)
                                                    .Top()
                                                    .Position(0)
                                                    .CloseButton(false)
                                                    .MinSize(200, 200));
  m_AuiManager.AddPane(m_preprocessorGrid.manager, wxAuiPaneInfo()
                                                       .Caption("Info")
                                                       .CaptionVisible(true)
                                                       .Bottom()
                                                       .Position(0)
                                                       .CloseButton(false)
                                                       .MinSize(200, 200));
  if (m_pRenderingCanvas) m_pRenderingCanvas->SetAutoFocus(true);
}

void MaterialEditor::CreateMenuBar() { CreateSystemMenuBar(this, kSaveAssetId, kQuitId); }

void MaterialEditor::FillPreprocessorPage() {
  TAMRIN_ASSERT(m_preprocessorGrid.manager);
  wxPropertyGridPage* page = m_preprocessorGrid.page;
  Material* material = WorkingMaterial();
  if (!page || !material) return;
  page->Clear();
  page->Append(new wxPropertyCategory("_ShaderModel_"));

  wxPGChoices shaders;
  shaders.Add(kInvalidShader, 0);
  int selected = 0;
  Renderer* renderer = Renderer::GetCurrent();
  TAMRIN_ASSERT(renderer);
  if (renderer) {
    int value = 1;
    // Materials name their effect as the shader-code manager does, by file name.
    for (const ShaderCode* code : renderer->GetShaderCodeManager().GetShaderCodes()) {
      if (code->name == material->shaderCodePath) selected = value;
      shaders.Add(wxString::FromUTF8(code->name), value++);
    }
  }
  page->Append(new wxEnumProperty("ShaderPath", wxPG_LABEL, shaders, selected));

  page->Append(new wxPropertyCategory("Preprocessor Setting"));
  auto addCheck = [&](const char* name, bool on) {
    wxPGProperty* row = page->Append(new wxBoolProperty(name, wxPG_LABEL, on));
    row->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
  };
  addCheck("LIGHT_ENABLE", (material->flags & Material::kLightEnable) != 0);
  addCheck("ALPHA_BLENDING", (material->flags & Material::kAlphaBlending) != 0);
  wxPGChoices modes;
  modes.Add("Additive", 0);
  modes.Add("SourceAlpha", 1);
  page->Append(new wxEnumProperty("BLENDING_MODE", wxPG_LABEL, modes,
                                  int((material->flags & Material::kBlendingModeMask) >> Material::kBlendingModeShift)));
}

void MaterialEditor::FillParameterPage() {
  TAMRIN_ASSERT(m_parameterGrid.manager);
  wxPropertyGridPage* page = m_parameterGrid.page;
  Material* material = WorkingMaterial();
  if (!material) ReportAssert("pMaterial", __FILE__, __LINE__);
  if (!page || !material) return;
  page->Clear();
  for (const MaterialParam& param : material->params.groups[MaterialParam::Group::Global]) {
    // A second parameter of one name shares the first one's row: an edit writes both.
    if (page->GetPropertyByName(wxString::FromUTF8(param.name))) continue;
    if (wxPGProperty* row = MakeParameterRow(param)) page->Append(row);
  }
}

void MaterialEditor::OnParameterChanged(wxPropertyGridEvent& event) {
  Material* material = WorkingMaterial();
  wxPGProperty* row = event.GetProperty();
  if (!material) ReportAssert("pMaterial", __FILE__, __LINE__);
  if (material && row) {
    const std::string name = row->GetName().utf8_string();
    for (MaterialParam& param : material->params.groups[MaterialParam::Group::Global])
      if (param.name == name) WriteParameter(param, *row);
  }
  RefreshPreview();
}

void MaterialEditor::OnPreprocessorChanged(wxPropertyGridEvent& event) {
  RefreshPreview();
  Material* material = WorkingMaterial();
  wxPGProperty* row = event.GetProperty();
  if (!material || !row) return;
  const wxString name = row->GetName();
  if (name == "ShaderPath") {
    SetShaderPath(row->GetValueAsString().utf8_string());
    return;
  }
  const wxVariant value = row->GetValue();
  if (name == "LIGHT_ENABLE") {
    material->flags = value.GetBool() ? material->flags | Material::kLightEnable : material->flags & ~Material::kLightEnable;
  } else if (name == "ALPHA_BLENDING") {
    material->flags =
        value.GetBool() ? material->flags | Material::kAlphaBlending : material->flags & ~Material::kAlphaBlending;
  } else if (name == "BLENDING_MODE") {
    material->flags = (material->flags & ~Material::kBlendingModeMask) |
                      ((uint32_t(value.GetLong()) << Material::kBlendingModeShift) & Material::kBlendingModeMask);
  }
  const MaterialParamTable kept = material->params;
  material->RecompileAll();
  if (CompiledMaterial* plain = material->CreateCompiledMaterial(0)) {
    material->params = plain->params;
    material->params.CopyValuesFrom(kept);
  } else {
    // The recompile emptied the table; a failed one must not take the values with it.
    material->params = kept;
  }
  FillParameterPage();
}

void MaterialEditor::SetShaderPath(const std::string& path) {
  Material* material = WorkingMaterial();
  if (!material || path == kInvalidShader) return;
  material->SetShaderCodePath(path);
  // Called from the Info grid's own change event: its rows are rebuilt after it.
  CallAfter([this] {
    FillPreprocessorPage();
    FillParameterPage();
  });
}

void MaterialEditor::RefreshPreview() {
  Refresh(false);
  if (m_pRenderingCanvas) m_pRenderingCanvas->Refresh(false);
}

bool MaterialEditor::SaveAsset() {
  AssetManager* manager = FindAssetManager();
  bool saved = false;
  if (manager && m_pClonedMaterialAsset) {
    bool stale = false;
    const AssetBase* target = manager->FindAsset(m_EditedAssetLocation, stale);
    saved = target && target->GetType() == AssetType::Material;
    manager->CopyAsset(m_pClonedMaterialAsset->GetLocation(), m_EditedAssetLocation);
  }
  if (!saved)
    ShowEditorMessage(this, "The material this editor was opened on is no longer loaded; the changes were not saved.",
                      "Save Asset");
  return saved;
}

void MaterialEditor::OnSaveAsset(wxCommandEvent&) { SaveAsset(); }

void MaterialEditor::OnQuit(wxCommandEvent&) { Close(false); }

bool MaterialEditor::OnAssetModified(Message*) {
  RefreshPreview();
  return false;
}

bool MaterialEditor::OnEditedAssetRemoved(Message* message) {
  if (IsOutdated(*message)) return false;
  const AssetLocation& removed = static_cast<const AssetMsg*>(message)->location;
  if (m_pClonedMaterialAsset && removed.guid == m_WorkingCopyGuid) {
    // Told of its removal, the package may already have deleted it.
    AssetManager* manager = FindAssetManager();
    AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr;
    bool stale = false;
    if (!temporary || !temporary->FindAsset(removed, stale)) m_pClonedMaterialAsset = nullptr;
  }
  if (NamesAsset(*message, m_EditedAssetLocation) && !Refind(m_EditedAssetLocation)) {
    CloseBecause("The edited material " + AssetLocationToString(m_EditedAssetLocation) + " was removed");
    return false;
  }
  if (removed.guid == m_WorkingCopyGuid) {
    CloseBecause("Its working copy " + AssetLocationToString(removed) + " was removed");
    return false;
  }
  // A texture the material showed may have gone with it: its row names it no more.
  if (Material* material = WorkingMaterial())
    for (const MaterialParam& param : material->params.groups[MaterialParam::Group::Global])
      if (IsTextureKind(param.binding) && param.textureLocation.guid == removed.guid) {
        FillParameterPage();
        break;
      }
  RefreshPreview();
  return false;
}

}  // namespace Tamrin
