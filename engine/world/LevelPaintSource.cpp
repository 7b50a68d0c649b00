/*
 * Answers the scene painter's questions about a level by looking up the matching settings
 * component on each call. Nothing is cached, so a component replaced between two calls is picked
 * up by the next one. A null level, an empty slot or a component of another class gives zero, null
 * or false, and the output argument is then left untouched.
 */
#include "engine/world/LevelPaintSource.h"

#include "engine/world/Level.h"
#include "engine/world/SettingsComponents.h"
#include "engine/world/Teleports.h"

namespace Tamrin {

float LevelPaintSource::GetTotalTime() const { return m_pLevel ? m_pLevel->GetTotalTime() : 0.0f; }

float LevelPaintSource::GetFrameTime() const { return m_pLevel ? m_pLevel->GetFrameTime() : 0.0f; }

LightingConfig* LevelPaintSource::GetLightingConfig() const {
  if (!m_pLevel) return nullptr;
  return dynamic_cast<LightingConfig*>(m_pLevel->GetComponent(LevelComponent::Type::LightingConfig));
}

bool LevelPaintSource::GetAmbient(Vec3F& ambient) const {
  LightingConfig* config = GetLightingConfig();
  if (!config) return false;
  // With colour (1, 1, 1) and dimmer 0.5, the component's initial values, this gives (0.5, 0.5,
  // 0.5).
  ambient = config->GetAmbient();
  return true;
}

bool LevelPaintSource::GetSkyBox(SkyBoxSettings& settings) const {
  SkyBox* sky = m_pLevel ? dynamic_cast<SkyBox*>(m_pLevel->GetComponent(LevelComponent::Type::SkyBox))
                         : nullptr;
  if (!sky) return false;
  settings.texture = sky->texture;
  settings.translation = sky->translation;
  // The address of the component's pointer, not its value: the receiver can fill it, and ~SkyBox
  // deletes what it holds.
  settings.drawing = &sky->drawingObject;
  return true;
}

bool LevelPaintSource::GetOcean(OceanSettings& settings) const {
  OceanComp* ocean =
      m_pLevel ? dynamic_cast<OceanComp*>(m_pLevel->GetComponent(LevelComponent::Type::OceanComp))
               : nullptr;
  if (!ocean) return false;
  settings.enable = ocean->Enable;
  settings.position = ocean->Position;
  settings.waveHeight = ocean->WaveHeight;
  settings.patchDist = ocean->PatchDist;
  settings.renderer = &ocean->renderer;
  return true;
}

void LevelPaintSource::DrawTeleportClones() {
  auto* teleports =
      m_pLevel ? dynamic_cast<TeleportManager*>(m_pLevel->GetComponent(LevelComponent::Type::TeleportManager))
               : nullptr;
  if (teleports) teleports->Draw();
}

}  // namespace Tamrin
