#pragma once

// The editor of one scene-graph asset: the material and collision shape of each of
// its mesh objects, and settings applied to all of them, edited on a working copy
// beside a preview of it. Only Save touches the edited asset.

#include <map>
#include <string>
#include <vector>

#include "editor/assets/EntityModelViewerFrame.h"

class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPropertyGridManager;
class wxPropertyGridPage;

namespace Tamrin {

class AssetSceneGraph;
class MeshObject;
class Message;

class SceneGraphEditor : public EntityModelViewerFrame {
 public:
  enum {
    kSaveAssetId = 99,
    kQuitId = 100,
    kMaterialSettingId = 101,
    kGeneralSettingId = 102,
    kCollisionSettingId = 103,
  };

  // The editor on a working copy of the asset, not yet shown; null (logged) when the
  // working copy or its preview model cannot be made.
  static SceneGraphEditor* Create(AssetSceneGraph* asset, wxWindow* parent);
  ~SceneGraphEditor() override;

  void CreateUI() override;
  void RegisterAssetMessageHandlers();
  void UnregisterAssetMessageHandlers();
  bool OnAssetModified(Message* message);
  bool OnAssetRemoved(Message* message);

  void FillMaterialSettingPage();
  void FillCollisionSettingPage();
  void FillGeneralSettingPage();

  // Copies the working copy onto the edited asset. A failure (the edited asset is
  // gone) is logged and shown to the user; false then.
  bool SaveAsset();

  AssetSceneGraph* GetWorkingCopy() const { return m_pClonedSceneGraphAsset; }
  wxPropertyGridManager* GetMaterialSettingManager() const { return m_pMaterialSettingPGManager; }
  wxPropertyGridManager* GetCollisionSettingManager() const { return m_pCollisionSettingPGManager; }
  wxPropertyGridManager* GetGeneralSettingManager() const { return m_pGeneralSettingPGManager; }

 private:
  SceneGraphEditor(wxWindow* parent, const AssetLocation& editedLocation, AssetEntityModel* temporaryModelAsset,
                   AssetSceneGraph* workingCopy);

  void CreateMenuBar();
  void CreatePanes();
  // Every mesh object of the working copy, hidden ones included, depth first.
  std::vector<MeshObject*> MeshObjects() const;
  void PostWorkingCopyModified() const;
  void ReleaseWorkingCopy();

  void OnSaveAsset(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnMaterialSettingChanged(wxPropertyGridEvent& event);
  void OnGeneralSettingChanged(wxPropertyGridEvent& event);
  void OnCollisionSettingChanged(wxPropertyGridEvent& event);

  AssetSceneGraph* m_pClonedSceneGraphAsset;
  wxPropertyGridManager* m_pGeneralSettingPGManager = nullptr;
  wxPropertyGrid* m_pGeneralSettingPG = nullptr;
  wxPropertyGridPage* m_pGeneralSettingPGPage = nullptr;
  wxPropertyGridManager* m_pMaterialSettingPGManager = nullptr;
  wxPropertyGrid* m_pMaterialSettingPG = nullptr;
  wxPropertyGridPage* m_pMaterialSettingPGPage = nullptr;
  wxPropertyGridManager* m_pCollisionSettingPGManager = nullptr;
  wxPropertyGrid* m_pCollisionSettingPG = nullptr;
  wxPropertyGridPage* m_pCollisionSettingPGPage = nullptr;
  // The rows of the current pages only: a refill drops the rows it deletes.
  std::map<wxPGProperty*, MeshObject*> m_MaterialPropertyMeshes;
  std::map<wxPGProperty*, MeshObject*> m_CollisionPropertyMeshes;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
