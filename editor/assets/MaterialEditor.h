#pragma once

// The editor of one material: its parameters and shader switches on two grids, and
// the material on a sphere in a private preview level. Every edit goes to a working
// copy in the Temporary package at once; Save copies it back onto the material.

#include <cstdint>
#include <string>

#include "editor/assets/AssetEditorGrid.h"
#include "editor/assets/EntityModelViewerFrame.h"

class wxCommandEvent;
class wxPropertyGridEvent;

namespace Tamrin {

class AssetMaterial;
class Material;
class Message;

class MaterialEditor : public EntityModelViewerFrame {
 public:
  enum { kSaveAssetId = 92, kQuitId = 93, kParameterGridId = 94, kPreprocessorGridId = 95 };
  static constexpr const char* kInvalidShader = "__INVALID__";

  // The editor of the asset, built but not shown; null (logged) when the asset
  // service or its Temporary package is missing.
  static MaterialEditor* Create(AssetMaterial* asset, wxWindow* parent);

  MaterialEditor(wxWindow* parent, const AssetLocation& watchedLocation, AssetEntityModel* temporaryModelAsset,
                 AssetMaterial* workingCopy, const AssetLocation& editedLocation);
  ~MaterialEditor() override;

  void CreateUI() override;
  void FillPreprocessorPage();
  void FillParameterPage();
  // Changes the working copy's effect; the pages follow once the grid event is over.
  void SetShaderPath(const std::string& path);
  // Copies the working copy onto the edited material; false, after telling the user,
  // when the material is gone.
  bool SaveAsset();

  // The colour a parameter row shows for a channel value: value times 255, held
  // inside 0..255, so values beyond 1 show at full strength.
  static uint8_t ChannelByte(float value);

  AssetMaterial* GetWorkingCopy() const { return m_pClonedMaterialAsset; }
  const AssetLocation& GetEditedAssetLocation() const { return m_EditedAssetLocation; }
  const AssetEditorGrid& GetParameterGrid() const { return m_parameterGrid; }
  const AssetEditorGrid& GetPreprocessorGrid() const { return m_preprocessorGrid; }

 private:
  void CreateMenuBar();
  void RegisterAssetHandlers();
  Material* WorkingMaterial() const;
  void RefreshPreview();

  void OnSaveAsset(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnParameterChanged(wxPropertyGridEvent& event);
  void OnPreprocessorChanged(wxPropertyGridEvent& event);
  bool OnAssetModified(Message* message);
  bool OnEditedAssetRemoved(Message* message);

  AssetMaterial* m_pClonedMaterialAsset;
  AssetEditorGrid m_parameterGrid;
  AssetEditorGrid m_preprocessorGrid;
  AssetLocation m_EditedAssetLocation;
  Guid m_WorkingCopyGuid{};

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
