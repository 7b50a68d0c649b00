#pragma once

// The window in which an asset editor previews one entity model: a private level
// holding one entity of the editor's temporary model and one white light, shown in
// orbit mode in the centre pane.

#include <string>

#include <wx/aui/aui.h>

#include "editor/frame/BaseFrame.h"
#include "engine/core/Guid.h"
#include "engine/core/Matrix.h"
#include "engine/render/AssetLocation.h"

namespace Tamrin {

class AssetEntityModel;
class Entity;
class Level;
class Message;
class ToolRenderingCanvas;

// The row-vector rotation Rx * Rz * Ry for angles in radians.
Mat3F Mat3FromAngles(float x, float y, float z);

class EntityModelViewerFrame : public BaseFrame {
 public:
  // How far the preview light stands back along its direction.
  static constexpr float kLightDistance = 10000.0f;

  EntityModelViewerFrame(const wxString& title, wxWindow* parent, const AssetLocation& watchedLocation,
                         AssetEntityModel* temporaryModelAsset, const wxSize& size);
  ~EntityModelViewerFrame() override;

  // Subscribes, builds the preview level and the window contents, lays the panes out.
  void OpenViewer();
  void RegisterMessageHandlers();
  void UnregisterMessageHandlers();
  void CreatePreviewLevel();
  // Overrides call this base version.
  virtual void CreateUI();

  // Closes the frame when its watched asset, its temporary model or an asset that
  // model uses goes; never consumes the message.
  bool OnAssetRemoved(Message* message);
  // Redraws for a change of this frame's own level, and consumes only that.
  bool OnSceneUpdateNotify(Message* message);

  Level* GetLevel() const { return m_pLevel; }
  Entity* GetEntity() const { return m_pEntity; }
  const Guid& GetLevelGuid() const { return m_LevelGuid; }
  ToolRenderingCanvas* GetRenderingCanvas() const { return m_pRenderingCanvas; }
  AssetEntityModel* GetTemporaryModelAsset() const { return m_pTemporaryModelAsset; }
  const AssetLocation& GetWatchedAssetLocation() const { return m_WatchedAssetLocation; }

 protected:
  // Finds the asset of that location again after a re-index or a reload and brings
  // the location up to date; false when it is gone.
  static bool Refind(AssetLocation& location);
  // Whether a removal notice names the asset of that location, wherever re-indexing
  // has moved it since; false for a notice that a reload made outdated.
  static bool NamesAsset(const Message& removal, const AssetLocation& location);
  // A removal notice of an asset that is not gone: it came back with a reloaded
  // package, or a level load announced a working copy that the Temporary package keeps.
  static bool IsOutdated(const Message& removal);
  // Says in the log why the editor closes, stops listening to removals and closes.
  void CloseBecause(const std::string& why);

  wxAuiManager m_AuiManager;
  AssetEntityModel* m_pTemporaryModelAsset;
  AssetLocation m_WatchedAssetLocation;
  Guid m_LevelGuid;
  Level* m_pLevel;
  Entity* m_pEntity;
  ToolRenderingCanvas* m_pRenderingCanvas;

 private:
  void CreatePreviewLights();
  void ReleasePreview();

  // The temporary model is deleted as soon as it is removed, before the message
  // reaches this frame, so its removal is recognised by this copy of its Guid.
  Guid m_TemporaryAssetGuid{};
};

}  // namespace Tamrin
