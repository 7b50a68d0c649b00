/*
 * Forwards the UI's queries and settings to whichever play window, sound service, controller
 * service or level exists at the moment of the call. Nothing is kept between calls, so a missing
 * target is an ordinary case: getters answer false or 0 and setters do nothing. Such a false looks
 * just like a setting that is off; FindPlayViewport, HasSoundService and HasGameController let a
 * caller tell the two apart.
 */
#include "game/PlayGameLink.h"

#include "engine/core/ServiceManager.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/world/Level.h"
#include "game/GameControllerService.h"
#include "game/LevelHandles.h"
#include "game/PlayFrame.h"
#include "game/PlayViewport.h"
#include "game/SoundService.h"

namespace Tamrin {

// Checks from the outside in, so the result names the first link that is absent. The cast yields
// null both when no window has the name and when the one found is not a PlayFrame; both count as
// NoCanvas.
UIGameLink::Lookup PlayGameLink::FindPlayViewport() {
  RenderingCanvasService* canvases = GetService<RenderingCanvasService>();
  if (!canvases) return Lookup::NoCanvasService;
  auto* frame = dynamic_cast<PlayFrame*>(canvases->FindCanvas(PlayFrame::kWindowName));
  if (!frame) return Lookup::NoCanvas;
  return frame->GetPlayViewport() ? Lookup::Found : Lookup::NoViewport;
}

// Folds the three failures of FindPlayViewport into null. The pointer is meant for the current
// call only, since the window may be gone by the next.
PlayViewport* PlayGameLink::View() {
  RenderingCanvasService* canvases = GetService<RenderingCanvasService>();
  auto* frame = canvases ? dynamic_cast<PlayFrame*>(canvases->FindCanvas(PlayFrame::kWindowName)) : nullptr;
  return frame ? frame->GetPlayViewport() : nullptr;
}

bool PlayGameLink::IsFullScreen() {
  PlayViewport* view = View();
  return view && view->fullScreen;
}

// Repeats the lookup of View because the frame itself is needed, not just its viewport.
void PlayGameLink::SetFullScreen(bool on) {
  RenderingCanvasService* canvases = GetService<RenderingCanvasService>();
  auto* frame = canvases ? dynamic_cast<PlayFrame*>(canvases->FindCanvas(PlayFrame::kWindowName)) : nullptr;
  if (!frame || !frame->GetPlayViewport()) return;
  // The service posts the device re-creation itself.
  frame->GetPlayViewport()->fullScreen = on;
  // ApplyWindowMode reads the flag, so it has to come after the assignment; called earlier it
  // would apply the previous mode.
  frame->ApplyWindowMode();
}

// The number must be a Viewport::Option value, which is a bit position and not a mask.
bool PlayGameLink::IsOptionOn(uint32_t option) {
  PlayViewport* view = View();
  return view && view->IsOptionOn(Viewport::Option(option));
}

void PlayGameLink::SetOption(uint32_t option, bool on) {
  if (PlayViewport* view = View()) view->SetOption(Viewport::Option(option), on);
}

bool PlayGameLink::HasSoundService() { return GetService<SoundService>() != nullptr; }

bool PlayGameLink::IsMusicOn() {
  SoundService* sound = GetService<SoundService>();
  return sound && sound->IsMusicEnabled();
}

bool PlayGameLink::IsEffectsOn() {
  SoundService* sound = GetService<SoundService>();
  return sound && sound->IsEffectsEnabled();
}

void PlayGameLink::SetMusicOn(bool on) {
  if (SoundService* sound = GetService<SoundService>()) sound->SetMusicEnabled(on);
}

void PlayGameLink::SetEffectsOn(bool on) {
  if (SoundService* sound = GetService<SoundService>()) sound->SetEffectsEnabled(on);
}

void PlayGameLink::SetVolumeWithPrefix(const std::string& prefix, float volume) {
  if (SoundService* sound = GetService<SoundService>()) sound->SetVolumeWithPrefix(prefix, volume);
}

void PlayGameLink::SetVolumeExceptPrefix(const std::string& prefix, float volume) {
  if (SoundService* sound = GetService<SoundService>()) sound->SetVolumeExceptPrefix(prefix, volume);
}

void PlayGameLink::ResumeAllSounds() {
  if (SoundService* sound = GetService<SoundService>()) sound->ResumeAll();
}

bool PlayGameLink::HasGameController() { return GetService<GameControllerService>() != nullptr; }

bool PlayGameLink::IsInvertedY() {
  GameControllerService* pads = GetService<GameControllerService>();
  return pads && pads->IsInvertedY();
}

// The 0 returned without the service can't be told from a real setting of 0, so ask
// HasGameController first where that matters.
int32_t PlayGameLink::GetSensitivity() {
  GameControllerService* pads = GetService<GameControllerService>();
  return pads ? pads->GetSensitivity() : 0;
}

void PlayGameLink::SetInvertedY(bool on) {
  if (GameControllerService* pads = GetService<GameControllerService>()) pads->SetInvertedY(on);
}

void PlayGameLink::SetSensitivity(int32_t sensitivity) {
  if (GameControllerService* pads = GetService<GameControllerService>()) pads->SetSensitivity(sensitivity);
}

// SetInvertedY already sets the factor that goes with the flag.
void PlayGameLink::SetVerticalFactor(float) {}

// Writes to path only on success; with an unknown handle the caller's string stays as it was.
bool PlayGameLink::FindLevelFilePath(int32_t levelHandle, std::string* path) {
  Level* level = FindLevelByHandle(levelHandle);
  if (!level) return false;
  // A level made from a file is named by that file's path until it is saved elsewhere.
  *path = level->GetPath().empty() ? level->GetName() : level->GetPath();
  return true;
}

// True means the handle named a level, not that the level had been paused.
bool PlayGameLink::ResumeLevel(int32_t levelHandle) {
  Level* level = FindLevelByHandle(levelHandle);
  if (!level) return false;
  level->SetPaused(false);
  return true;
}

}  // namespace Tamrin
