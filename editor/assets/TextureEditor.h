#pragma once

#include <wx/aui/framemanager.h>
#include <wx/frame.h>

#include "engine/render/AssetLocation.h"

class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPropertyGridManager;
class wxPropertyGridPage;

namespace Tamrin {

class AssetTexture;
class Message;
class RenderingCanvas;
class TextureRenderViewport;

// The editor of one texture asset. Edits go to a working copy in the Temporary
// package; "Save Asset" copies it back over the edited texture. When the edited
// texture or its package goes, the editor closes; it follows its texture through
// another package's removal.
class TextureEditor : public wxFrame {
 public:
  enum { kSaveAsset = 96, kQuit = 97, kGrid = 98 };

  // The editor, not yet shown; null (with a log line) without the asset service.
  static TextureEditor* Create(AssetTexture* editedAsset, wxWindow* parent);
  ~TextureEditor() override;

  AssetTexture* GetClonedTextureAsset() const { return m_pClonedTextureAsset; }
  const AssetLocation& GetEditedAssetLocation() const { return m_EditedAssetLocation; }
  wxPropertyGridManager* GetPropertyGridManager() const { return m_pPGManager; }
  wxPropertyGridPage* GetPage() const { return m_pPGPage; }
  RenderingCanvas* GetRenderingCanvas() const { return m_pCanvas; }
  TextureRenderViewport* GetViewport() const { return m_pViewport; }

 private:
  TextureEditor(wxWindow* parent, AssetTexture* clone, const AssetLocation& edited);

  void CreateMenuBar();
  void CreatePanes();
  void FillPage();
  void RegisterMessageHandlers();
  void UnregisterMessageHandlers();

  void OnSaveAsset(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnPropertyChanged(wxPropertyGridEvent& event);
  bool OnAssetRemoved(Message* message);
  bool OnAssetPackageRemoved(Message* message);
  // Finds the edited texture again, bringing its location up to date.
  bool EditedAssetIsThere();
  // The edited texture is gone: nothing is left to save into.
  void CloseForLostAsset(const char* why);

  AssetTexture* m_pClonedTextureAsset;
  wxPropertyGridManager* m_pPGManager = nullptr;
  wxPropertyGrid* m_pPGGrid = nullptr;
  wxPropertyGridPage* m_pPGPage = nullptr;
  AssetLocation m_EditedAssetLocation;
  wxAuiManager m_AuiManager;
  // The copy's guid: its index moves as other temporary assets go.
  AssetLocation m_ClonedAssetLocation;
  RenderingCanvas* m_pCanvas = nullptr;
  TextureRenderViewport* m_pViewport = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
