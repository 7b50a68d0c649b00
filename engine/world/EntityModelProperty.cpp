/*
 * Saves, loads and copies a property's values through its numbered accessors, whatever its kind.
 * The type reported for an index picks the accessor pair and the byte form, so WriteValue and
 * ReadValue must stay mirror images. The stream carries no type tags or counts: Load finds its way
 * only by walking the same indices in the same order as Save, with GetRecordValueCount ending the
 * walk early for older files. The kind's own data follows the values.
 */
#include "engine/world/EntityModelProperty.h"

#include "engine/core/Log.h"
#include "engine/core/Stream.h"

namespace Tamrin {

namespace {

// The getter's result is ignored. The number and colour locals start at zero, so a value that
// cannot be had still takes its full width and the values after it stay in place: a light property
// without a light writes its dimmer as 0.0.
bool WriteValue(Stream& stream, const EntityModelProperty& p, int i) {
  using VT = EntityModelProperty::ValueType;
  switch (p.GetPropertyType(i)) {
    case VT::Bool: {
      bool v = false;
      p.GetValueBool(i, &v);
      return StreamWrite(stream, uint8_t(v ? 1 : 0));
    }
    case VT::Float: {
      float v = 0.0f;
      p.GetValueFloat(i, &v);
      return StreamWrite(stream, v);
    }
    case VT::Color: {
      Color3 c{};
      p.GetValueColor(i, &c);
      return StreamWrite(stream, c[0]) && StreamWrite(stream, c[1]) && StreamWrite(stream, c[2]);
    }
    case VT::Vec3F: {
      Vec3F v;
      p.GetValueVec3F(i, &v);
      return StreamWrite(stream, v.x) && StreamWrite(stream, v.y) && StreamWrite(stream, v.z);
    }
    case VT::SceneGraphLocation:
    case VT::AnimationLocation:
    case VT::TextureLocation: {
      AssetLocation l;
      p.GetValueAssetLocation(i, &l);
      return l.Write(stream);
    }
    case VT::String: {
      std::string s;
      p.GetValueString(i, &s);
      return StreamWriteString(stream, s);
    }
    case VT::Enum_:
    case VT::UInt: {
      uint32_t v = 0;
      p.GetValueUInt(i, &v);
      return StreamWrite(stream, v);
    }
    case VT::Vec2I: {
      Vec2I v;
      p.GetValueVec2I(i, &v);
      return StreamWrite(stream, v.x) && StreamWrite(stream, v.y);
    }
    // Types without data take no bytes, and ReadValue consumes none for them.
    default:
      return true;
  }
}

// Each value is read whole before its setter runs, so a cut stream leaves that value as it was.
// The setter's result is ignored: a refused value, such as a shadow map size of 0, is dropped, but
// its bytes are consumed and the next value is read from the right place.
bool ReadValue(Stream& stream, EntityModelProperty& p, int i) {
  using VT = EntityModelProperty::ValueType;
  switch (p.GetPropertyType(i)) {
    case VT::Bool: {
      uint8_t b = 0;
      if (!StreamRead(stream, &b)) return false;
      bool v = b != 0;
      p.SetValueBool(i, &v);
      return true;
    }
    case VT::Float: {
      float v = 0.0f;
      if (!StreamRead(stream, &v)) return false;
      p.SetValueFloat(i, &v);
      return true;
    }
    case VT::Color: {
      Color3 c{};
      if (!StreamRead(stream, &c[0]) || !StreamRead(stream, &c[1]) || !StreamRead(stream, &c[2])) return false;
      p.SetValueColor(i, &c);
      return true;
    }
    case VT::Vec3F: {
      Vec3F v;
      if (!StreamRead(stream, &v.x) || !StreamRead(stream, &v.y) || !StreamRead(stream, &v.z)) return false;
      p.SetValueVec3F(i, &v);
      return true;
    }
    case VT::SceneGraphLocation:
    case VT::AnimationLocation:
    case VT::TextureLocation: {
      AssetLocation l;
      if (!l.Read(stream)) return false;
      p.SetValueAssetLocation(i, &l);
      return true;
    }
    case VT::String: {
      std::string s;
      if (!StreamReadString(stream, &s)) return false;
      p.SetValueString(i, &s);
      return true;
    }
    case VT::Enum_:
    case VT::UInt: {
      uint32_t v = 0;
      if (!StreamRead(stream, &v)) return false;
      p.SetValueUInt(i, &v);
      return true;
    }
    case VT::Vec2I: {
      Vec2I v;
      if (!StreamRead(stream, &v.x) || !StreamRead(stream, &v.y)) return false;
      p.SetValueVec2I(i, &v);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

// Values are told apart by index alone, so a kind may grow only at the end of its list. A
// directional light from version 26 holds 5 values: 0 to 4 are read and index 5 keeps what the
// object already had. Physics gives 11 up to version 27, 15 at 28 and today's count from 29 on.
int EntityModelProperty::GetRecordValueCount(uint32_t version) const {
  int n = GetPropertyCount();
  switch (GetType()) {
    case Type::Physics:
      if (version < 28) n = 11;
      else if (version == 28) n = 15;
      break;
    case Type::Script:
      if (version < 19) n = 1;
      break;
    case Type::DirectionalLight:
      if (version <= 26) n = 5;
      break;
    case Type::Particle:
      if (version <= 29) n = 4;
      else if (version <= 33) n = 13;
      break;
    default:
      break;
  }
  // An older prefix never exceeds what the kind has today.
  return n < GetPropertyCount() ? n : GetPropertyCount();
}

bool EntityModelProperty::Save(Stream& stream) const {
  if (!StreamWrite(stream, overrideMask)) return false;
  for (int i = 0; i < GetPropertyCount(); ++i)
    if (!WriteValue(stream, *this, i)) return false;
  return SaveExtra(stream);
}

// On failure the mask and the values read so far stay changed, so the object is then only partly
// loaded.
bool EntityModelProperty::Load(Stream& stream) {
  if (!StreamRead(stream, &overrideMask)) return false;
  const int n = GetRecordValueCount(stream.GetVersion());
  for (int i = 0; i < n; ++i)
    if (!ReadValue(stream, *this, i)) return false;
  // The kind's own part (a scene-graph property's tree) is part of the record: a cut
  // there fails the record, or reading would go on from the middle of the tree.
  if (!LoadExtra(stream)) {
    Log::Error("[EntityModelProperty::Load] Record Cut Short [%d]", int(GetType()));
    return false;
  }
  return true;
}

// Both properties must be of the same kind, since the source's type for i also picks the setter
// here. Setters run with their side effects: a transform moves its node, a new scene graph
// location clones the asset. A failed getter leaves the destination's value alone, and
// overrideMask is not touched.
void EntityModelProperty::CopyValueFrom(const EntityModelProperty& source, int i) {
  switch (source.GetPropertyType(i)) {
    case ValueType::Bool: {
      bool v = false;
      if (source.GetValueBool(i, &v)) SetValueBool(i, &v);
      break;
    }
    case ValueType::Float: {
      float v = 0.0f;
      if (source.GetValueFloat(i, &v)) SetValueFloat(i, &v);
      break;
    }
    case ValueType::Color: {
      Color3 v{};
      if (source.GetValueColor(i, &v)) SetValueColor(i, &v);
      break;
    }
    case ValueType::Vec3F: {
      Vec3F v;
      if (source.GetValueVec3F(i, &v)) SetValueVec3F(i, &v);
      break;
    }
    case ValueType::String: {
      std::string v;
      if (source.GetValueString(i, &v)) SetValueString(i, &v);
      break;
    }
    case ValueType::Enum_:
    case ValueType::UInt: {
      uint32_t v = 0;
      if (source.GetValueUInt(i, &v)) SetValueUInt(i, &v);
      break;
    }
    case ValueType::Vec2I: {
      Vec2I v;
      if (source.GetValueVec2I(i, &v)) SetValueVec2I(i, &v);
      break;
    }
    case ValueType::SceneGraphLocation:
    case ValueType::AnimationLocation:
    case ValueType::TextureLocation: {
      AssetLocation v;
      if (source.GetValueAssetLocation(i, &v)) SetValueAssetLocation(i, &v);
      break;
    }
    default:
      break;
  }
}

}  // namespace Tamrin
