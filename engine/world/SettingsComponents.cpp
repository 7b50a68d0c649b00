/*
 * Saves, loads and copies a level's settings components: script name, ambient light, sky box and
 * ocean. Each Load reads the fields in the order its Save wrote them, into locals first, and
 * assigns them once all reads have succeeded, so a short record leaves the component as it was.
 * Each CopyTo checks the destination's kind before casting it and carries over only the saved
 * values.
 */
#include "engine/world/SettingsComponents.h"

#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

// The copy goes only into a component of the same kind.
bool CheckDest(const LevelComponent& source, const LevelComponent* dest) {
  if (!dest) {
    ReportAssert("pDest", __FILE__, __LINE__);
    return false;
  }
  // The callers static_cast the destination on the strength of this test, so it has to compare the
  // exact kind.
  if (dest->GetType() != source.GetType()) {
    ReportAssert("pDest->GetType() == GetType()", __FILE__, __LINE__);
    return false;
  }
  return true;
}

bool WriteVec(Stream& s, const Vec3F& v) {
  return StreamWrite(s, v.x) && StreamWrite(s, v.y) && StreamWrite(s, v.z);
}

bool ReadVec(Stream& s, Vec3F& v) {
  // Read through a local, so a failure at y or z leaves v unchanged.
  Vec3F r;
  if (!StreamRead(s, &r.x) || !StreamRead(s, &r.y) || !StreamRead(s, &r.z)) return false;
  v = r;
  return true;
}

}  // namespace

LevelSetting::LevelSetting(Level* level) : LevelComponent(level) {}

bool LevelSetting::Save(Stream& stream) { return StreamWriteString(stream, scriptName); }

bool LevelSetting::Load(Stream& stream) {
  std::string name;
  if (!StreamReadString(stream, &name)) return false;
  scriptName = std::move(name);
  return true;
}

// A null or mismatched destination is logged and left alone; the result is true either way.
bool LevelSetting::CopyTo(LevelComponent* dest) {
  if (CheckDest(*this, dest)) static_cast<LevelSetting*>(dest)->scriptName = scriptName;
  return true;
}

LightingConfig::LightingConfig(Level* level) : LevelComponent(level) {}

bool LightingConfig::Save(Stream& stream) { return WriteVec(stream, color) && StreamWrite(stream, dimmer); }

bool LightingConfig::Load(Stream& stream) {
  Vec3F c;
  float d = 0.0f;
  if (!ReadVec(stream, c) || !StreamRead(stream, &d)) return false;
  color = c;
  dimmer = d;
  return true;
}

bool LightingConfig::CopyTo(LevelComponent* dest) {
  if (CheckDest(*this, dest)) {
    auto* d = static_cast<LightingConfig*>(dest);
    d->color = color;
    d->dimmer = dimmer;
  }
  return true;
}

SkyBox::SkyBox(Level* level) : LevelComponent(level), texture(AssetLocation::MakeEmpty(0)) {}

SkyBox::~SkyBox() { delete drawingObject; }

bool SkyBox::Save(Stream& stream) { return texture.Write(stream) && WriteVec(stream, translation); }

bool SkyBox::Load(Stream& stream) {
  AssetLocation t;
  Vec3F v;
  if (!t.Read(stream) || !ReadVec(stream, v)) return false;
  texture = t;
  translation = v;
  return true;
}

bool SkyBox::CopyTo(LevelComponent* dest) {
  if (CheckDest(*this, dest)) {
    auto* d = static_cast<SkyBox*>(dest);
    // drawingObject stays behind: each SkyBox deletes its own, so a shared pointer would be
    // deleted twice.
    d->texture = texture;
    d->translation = translation;
  }
  return true;
}

OceanComp::OceanComp(Level* level) : LevelComponent(level) {}

OceanComp::~OceanComp() { delete renderer; }

bool OceanComp::Save(Stream& stream) {
  // The flag takes four bytes in the record: 1, 0, 0, 0 when enabled, all zeros when not.
  const uint8_t head[4] = {uint8_t(Enable ? 1 : 0), 0, 0, 0};
  return stream.PushBack(head, 4) && StreamWrite(stream, Position) && StreamWrite(stream, WaveHeight) &&
         StreamWrite(stream, PatchDist);
}

bool OceanComp::Load(Stream& stream) {
  uint8_t head[4];
  float position = 0.0f, waveHeight = 0.0f, patchDist = 0.0f;
  if (!stream.PopFront(head, 4) || !StreamRead(stream, &position) || !StreamRead(stream, &waveHeight) ||
      !StreamRead(stream, &patchDist))
    return false;
  // Any non-zero first byte means on; the other three are read only to reach the floats.
  Enable = head[0] != 0;
  Position = position;
  WaveHeight = waveHeight;
  PatchDist = patchDist;
  return true;
}

bool OceanComp::CopyTo(LevelComponent* dest) {
  if (CheckDest(*this, dest)) {
    auto* d = static_cast<OceanComp*>(dest);
    // renderer is left out, since ~OceanComp deletes it and two components must not hold the same
    // one.
    d->Enable = Enable;
    d->Position = Position;
    d->WaveHeight = WaveHeight;
    d->PatchDist = PatchDist;
  }
  return true;
}

}  // namespace Tamrin
