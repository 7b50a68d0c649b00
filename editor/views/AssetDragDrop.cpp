/*
 * Carries an asset location through wx drag and drop and creates an entity from it. The data
 * object writes its location as a fixed-size record under one private format and reads it back;
 * the drop target owns such an object through its base and passes what arrived to
 * OnDropAssetLocation. Encode and Decode must agree on each offset, since the record is all that
 * passes from source to target.
 */
#include "editor/views/AssetDragDrop.h"

#include <cstring>

#include "editor/views/ToolRenderingCanvas.h"
#include "engine/core/Log.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

constexpr uint32_t kEntityModelType = 3;

// Shifts fix the byte order whatever the host uses: 0x01020304 is written as 04 03 02 01.
void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* in) {
  // The casts come before the shifts because a byte promotes to int, where 0x80 << 24 would not
  // fit.
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

DnDAssetLocationObject::DnDAssetLocationObject(const AssetLocation& location_) : location(location_) {
  m_FormatAssetLocation.SetId(kAssetLocationFormat);
}

// The type is at 0, the GUID at 4 to 19 with Data4 copied as raw bytes, the index at 20 and the
// package at 24.
void DnDAssetLocationObject::Encode(const AssetLocation& location, uint8_t out[AssetLocation::kRecordSize]) {
  PutU32(out, location.type);
  PutU32(out + 4, location.guid.Data1);
  out[8] = uint8_t(location.guid.Data2), out[9] = uint8_t(location.guid.Data2 >> 8);
  out[10] = uint8_t(location.guid.Data3), out[11] = uint8_t(location.guid.Data3 >> 8);
  std::memcpy(out + 12, location.guid.Data4, 8);
  PutU32(out + 20, uint32_t(location.index));
  PutU32(out + 24, uint32_t(location.package));
}

AssetLocation DnDAssetLocationObject::Decode(const uint8_t in[AssetLocation::kRecordSize]) {
  AssetLocation location;
  location.type = GetU32(in);
  location.guid.Data1 = GetU32(in + 4);
  location.guid.Data2 = uint16_t(in[8] | in[9] << 8);
  location.guid.Data3 = uint16_t(in[10] | in[11] << 8);
  std::memcpy(location.guid.Data4, in + 12, 8);
  // The cast restores the sign: -1 travels as FF FF FF FF.
  location.index = int32_t(GetU32(in + 20));
  location.package = int32_t(GetU32(in + 24));
  return location;
}

wxDataFormat DnDAssetLocationObject::GetPreferredFormat(Direction) const { return m_FormatAssetLocation; }

size_t DnDAssetLocationObject::GetFormatCount(Direction) const { return 1; }

void DnDAssetLocationObject::GetAllFormats(wxDataFormat* formats, Direction) const {
  formats[0] = m_FormatAssetLocation;
}

size_t DnDAssetLocationObject::GetDataSize(const wxDataFormat& format) const {
  return format == m_FormatAssetLocation ? AssetLocation::kRecordSize : 0;
}

// The buffer must have room for GetDataSize bytes; no length is passed to check against.
bool DnDAssetLocationObject::GetDataHere(const wxDataFormat& format, void* buffer) const {
  if (format != m_FormatAssetLocation) return false;
  Encode(location, static_cast<uint8_t*>(buffer));
  return true;
}

bool DnDAssetLocationObject::SetData(const wxDataFormat& format, size_t length, const void* buffer) {
  wxCHECK_MSG(format == m_FormatAssetLocation, false, "unsupported format");
  // A short buffer leaves location unchanged; bytes beyond the record are ignored.
  if (length < AssetLocation::kRecordSize || !buffer) return false;
  location = Decode(static_cast<const uint8_t*>(buffer));
  return true;
}

AssetLocationDropTarget::AssetLocationDropTarget()
    : m_pObject(new DnDAssetLocationObject(AssetLocation::MakeEmpty(0))) {
  // GetData fills this same object, which is why OnData can read the result through m_pObject.
  SetDataObject(m_pObject);
}

wxDragResult AssetLocationDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) {
  return OnDragOver(x, y, suggested);
}

wxDragResult AssetLocationDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult suggested) { return suggested; }

wxDragResult AssetLocationDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult suggested) {
  // GetData has to run first: until then the object holds the empty location or that of an earlier
  // drop.
  if (GetData() && OnDropAssetLocation(x, y, m_pObject->location)) return suggested;
  return wxDragNone;
}

bool ToolRenderingCanvasDNDText::OnDropAssetLocation(int x, int y, const AssetLocation& location) {
  if (location.type != kEntityModelType || !m_pCanvas->GetLevel()) return true;
  auto* entities = dynamic_cast<EntityManager*>(
      m_pCanvas->GetLevel()->GetComponent(LevelComponent::Type::EntityManager));
  if (!entities) {
    ReportAssert("pEntityManager", "ToolRenderingCanvas", 310);
    return true;
  }
  entities->CreateEntity(location, m_pCanvas->GetDropPoint(wxPoint(x, y)));
  return true;
}

}  // namespace Tamrin
