#include "editor/assets/TextureEditor.h"

#include <cstdio>

#include <wx/menu.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

#include "editor/assets/AssetEditorGrid.h"
#include "editor/assets/TextureRenderViewport.h"
#include "editor/frame/LevelFiles.h"
#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderService.h"
#include "engine/render/Renderer.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/Texture.h"
#include "engine/scene/AssetMsg.h"

namespace Tamrin {

namespace {

constexpr const char* kSurfaceType = "Surface Type";

AssetManager* FindAssetManager() {
  auto* service = GetService<AssetService>();
  return service ? service->GetManager() : nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(TextureEditor, wxFrame)
  EVT_MENU(TextureEditor::kSaveAsset, TextureEditor::OnSaveAsset)
  EVT_MENU(TextureEditor::kQuit, TextureEditor::OnQuit)
  EVT_PG_CHANGED(TextureEditor::kGrid, TextureEditor::OnPropertyChanged)
wxEND_EVENT_TABLE()

TextureEditor* TextureEditor::Create(AssetTexture* editedAsset, wxWindow* parent) {
  AssetManager* manager = FindAssetManager();
  AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr;
  if (!editedAsset || !temporary) {
    Log::Error("[TextureEditor::Create] No %s", editedAsset ? "Temporary package" : "texture");
    return nullptr;
  }
  auto* clone = static_cast<AssetTexture*>(editedAsset->Clone());
  clone->name = "Temporary Asset";
  clone->hidden = true;
  temporary->AddAsset(clone);

  auto* editor = new TextureEditor(parent, clone, editedAsset->GetLocation());
  editor->m_AuiManager.SetManagedWindow(editor);
  editor->CreateMenuBar();
  editor->CreatePanes();
  editor->m_AuiManager.Update();
  editor->RegisterMessageHandlers();
  return editor;
}

TextureEditor::TextureEditor(wxWindow* parent, AssetTexture* clone, const AssetLocation& edited)
    : wxFrame(parent, -1, "Texture Editor", wxDefaultPosition, wxSize(600, 600), wxDEFAULT_FRAME_STYLE, "frame"),
      m_pClonedTextureAsset(clone),
      m_EditedAssetLocation(edited),
      m_ClonedAssetLocation(clone->GetLocation()) {}

TextureEditor::~TextureEditor() {
  UnregisterMessageHandlers();
  m_AuiManager.UnInit();
  // Found again by guid: the copy's index may have moved, and a Temporary package
  // already gone (shutdown) has taken the copy with it.
  AssetManager* manager = FindAssetManager();
  AssetPackage* temporary = manager ? manager->GetTemporaryPackage() : nullptr;
  bool stale = false;
  if (AssetBase* copy = temporary ? temporary->FindAsset(m_ClonedAssetLocation, stale) : nullptr)
    temporary->RemoveAsset(copy->GetLocation());
  m_pClonedTextureAsset = nullptr;
}

void TextureEditor::CreateMenuBar() { CreateSystemMenuBar(this, kSaveAsset, kQuit); }

void TextureEditor::CreatePanes() {
  const AssetEditorGrid grid = CreatePropertyGrid(this, kGrid);
  m_pPGManager = grid.manager;
  m_pPGGrid = grid.grid;
  m_pPGPage = grid.page;
  FillPage();

  m_pCanvas = new RenderingCanvas(this);
  m_pCanvas->SetBackgroundColour(wxColour(128, 128, 128, 255));
  m_pViewport = TextureRenderViewport::Create(RefPtr<Texture>(m_pClonedTextureAsset->GetSourceTexture().Get()),
                                              m_pCanvas);
  m_pCanvas->SetViewport(m_pViewport);
  m_pCanvas->RegisterMessageHandlers();
  for (uint8_t& byte : m_pViewport->backgroundColor) byte = 128;
  m_pViewport->backgroundColor[3] = 255;
  m_pViewport->active = true;

  auto pane = [](const char* caption, int direction) {
    return wxAuiPaneInfo().Caption(caption).CaptionVisible(true).CloseButton(false).Direction(direction)
        .Position(0).MinSize(wxSize(200, 200));
  };
  m_AuiManager.AddPane(m_pCanvas, pane("Preview", wxAUI_DOCK_CENTRE));
  m_AuiManager.AddPane(m_pPGManager, pane("Edit", wxAUI_DOCK_TOP));
}

void TextureEditor::FillPage() {
  if (!m_pPGManager) {
    ReportAssert("m_pPGManager", "TextureEditor", __LINE__);
    return;
  }
  m_pPGPage->Clear();
  SourceTexture* texture = m_pClonedTextureAsset->GetSourceTexture().Get();
  if (!texture) {
    ReportAssert("pTexture", "TextureEditor", __LINE__);
    return;
  }
  if (texture->GetType() != Texture::Type::SourceTexture)
    ReportAssert("pTexture->GetType() == Texture::Type::SourceTexture", "TextureEditor", __LINE__);

  m_pPGPage->Append(new wxPropertyCategory("Information"));
  wxPGProperty* path = m_pPGPage->Append(new wxStringProperty("Path", wxPG_LABEL, wxString::FromUTF8(texture->path)));
  // An image's size is known once the renderer has read it.
  if (Renderer* renderer = Renderer::GetCurrent()) renderer->CreateTextureRendererData(texture);
  char resolution[1000];
  std::snprintf(resolution, sizeof(resolution), "%u x %u", texture->width, texture->height);
  wxPGProperty* size = m_pPGPage->Append(new wxStringProperty("Resolution", wxPG_LABEL, resolution));
  path->SetFlagRecursively(wxPG_PROP_READONLY, true);
  size->SetFlagRecursively(wxPG_PROP_READONLY, true);

  m_pPGPage->Append(new wxPropertyCategory("Configuration"));
  wxPGChoices surfaces;
  surfaces.Add("Unknown", TextureSurface::Unknown);
  surfaces.Add("Rectangle", TextureSurface::Rectangle);
  surfaces.Add("Cube", TextureSurface::Cube);
  m_pPGPage->Append(new wxEnumProperty(kSurfaceType, wxPG_LABEL, surfaces, int(texture->surfaceType)));
}

void TextureEditor::OnPropertyChanged(wxPropertyGridEvent& event) {
  SourceTexture* texture = m_pClonedTextureAsset ? m_pClonedTextureAsset->GetSourceTexture().Get() : nullptr;
  if (!texture) {
    ReportAssert("pTexture", "TextureEditor", __LINE__);
    return;
  }
  wxPGProperty* property = event.GetProperty();
  if (property && property->GetName() == kSurfaceType)
    texture->surfaceType = uint32_t(property->GetValue().GetLong());
}

void TextureEditor::OnSaveAsset(wxCommandEvent&) {
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  AssetBase* target = manager ? manager->FindAsset(m_EditedAssetLocation, stale) : nullptr;
  AssetBase* source = manager ? manager->FindAsset(m_ClonedAssetLocation, stale) : nullptr;
  if (!target || !source || target->GetType() != source->GetType()) {
    // The copy-back would only log; the user has to hear that the edit is not kept.
    Log::Error("[TextureEditor::OnSaveAsset] The edited texture %s is not there to save into",
               AssetLocationToString(m_EditedAssetLocation).c_str());
    ShowEditorMessage(this, "The texture could not be saved: the edited asset is no longer in its package.",
                      "Save Asset");
    return;
  }
  manager->CopyAsset(source->GetLocation(), target->GetLocation());
}

void TextureEditor::OnQuit(wxCommandEvent&) { Close(false); }

void TextureEditor::RegisterMessageHandlers() {
  if (auto* post = GetService<PostalService>()) {
    post->AddHandler<TextureEditor, &TextureEditor::OnAssetRemoved>(MessageType::AssetRemoved, this);
    post->AddHandler<TextureEditor, &TextureEditor::OnAssetPackageRemoved>(MessageType::AssetPackageRemoved, this);
  }
}

void TextureEditor::UnregisterMessageHandlers() {
  if (auto* post = GetService<PostalService>()) {
    post->RemoveHandler(MessageType::AssetRemoved, this);
    post->RemoveHandler(MessageType::AssetPackageRemoved, this);
  }
}

// A removal elsewhere may have re-indexed the texture's package, and a removed
// texture may have come back with a reloaded package: the editor follows its texture
// and closes only when it is gone.
bool TextureEditor::EditedAssetIsThere() {
  AssetManager* manager = FindAssetManager();
  return manager && manager->Refind(m_EditedAssetLocation);
}

bool TextureEditor::OnAssetRemoved(Message* message) {
  AssetManager* manager = FindAssetManager();
  const AssetLocation edited = manager ? manager->FollowLocation(m_EditedAssetLocation) : m_EditedAssetLocation;
  if (static_cast<AssetMsg*>(message)->location.guid == edited.guid && !EditedAssetIsThere())
    CloseForLostAsset("was removed");
  return false;
}

bool TextureEditor::OnAssetPackageRemoved(Message*) {
  if (!EditedAssetIsThere()) CloseForLostAsset("went with its package");
  return false;
}

void TextureEditor::CloseForLostAsset(const char* why) {
  Log::Info("[TextureEditor] The edited texture %s %s; the editor closes",
            AssetLocationToString(m_EditedAssetLocation).c_str(), why);
  // The frame is destroyed later, in idle time; no second message may reach it.
  UnregisterMessageHandlers();
  Close(true);
}

}  // namespace Tamrin
