#pragma once

#include <cstdint>

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include "engine/render/AssetLocation.h"

namespace Tamrin {

class ToolRenderingCanvas;

// The private clipboard format of a dragged asset.
constexpr const char* kAssetLocationFormat = "TAMRIN_DNDFORMAT_ASSETLOCATION";

// One AssetLocation as its 28-byte record, little-endian, with nothing around it.
class DnDAssetLocationObject : public wxDataObject {
 public:
  explicit DnDAssetLocationObject(const AssetLocation& location);

  wxDataFormat GetPreferredFormat(Direction direction = Get) const override;
  size_t GetFormatCount(Direction direction = Get) const override;
  void GetAllFormats(wxDataFormat* formats, Direction direction = Get) const override;
  size_t GetDataSize(const wxDataFormat& format) const override;
  bool GetDataHere(const wxDataFormat& format, void* buffer) const override;
  bool SetData(const wxDataFormat& format, size_t length, const void* buffer) override;

  static void Encode(const AssetLocation& location, uint8_t out[AssetLocation::kRecordSize]);
  static AssetLocation Decode(const uint8_t in[AssetLocation::kRecordSize]);

  wxDataFormat m_FormatAssetLocation;
  AssetLocation location;
};

// Accepts a dragged asset location anywhere and hands it on.
class AssetLocationDropTarget : public wxDropTarget {
 public:
  AssetLocationDropTarget();

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
  void OnLeave() override {}
  bool OnDrop(wxCoord, wxCoord) override { return true; }
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
  virtual bool OnDropAssetLocation(int x, int y, const AssetLocation& location) = 0;

  DnDAssetLocationObject* GetLocationObject() const { return m_pObject; }

 private:
  DnDAssetLocationObject* m_pObject;  // owned by the base through SetDataObject
};

// A tool canvas's drop target: an entity-model asset becomes an entity at the drop
// point.
class ToolRenderingCanvasDNDText : public AssetLocationDropTarget {
 public:
  explicit ToolRenderingCanvasDNDText(ToolRenderingCanvas* canvas) : m_pCanvas(canvas) {}
  // Always true: other kinds and canvases without a level create nothing.
  bool OnDropAssetLocation(int x, int y, const AssetLocation& location) override;

 private:
  ToolRenderingCanvas* m_pCanvas;
};

}  // namespace Tamrin
