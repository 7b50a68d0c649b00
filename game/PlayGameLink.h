#pragma once

#include "game/UISceneService.h"

namespace Tamrin {

class PlayViewport;

// What the HTML UI reaches in the program: the game window's viewport (found by its
// window name at every call, so a replaced or closed window is never held), the sound
// and game-controller services, and the held levels by their handles.
class PlayGameLink : public UIGameLink {
 public:
  Lookup FindPlayViewport() override;
  bool IsFullScreen() override;
  void SetFullScreen(bool on) override;
  bool IsOptionOn(uint32_t option) override;
  void SetOption(uint32_t option, bool on) override;

  bool HasSoundService() override;
  bool IsMusicOn() override;
  bool IsEffectsOn() override;
  void SetMusicOn(bool on) override;
  void SetEffectsOn(bool on) override;
  void SetVolumeWithPrefix(const std::string& prefix, float volume) override;
  void SetVolumeExceptPrefix(const std::string& prefix, float volume) override;
  void ResumeAllSounds() override;

  bool HasGameController() override;
  bool IsInvertedY() override;
  int32_t GetSensitivity() override;
  void SetInvertedY(bool on) override;
  void SetSensitivity(int32_t sensitivity) override;
  void SetVerticalFactor(float factor) override;

  bool FindLevelFilePath(int32_t levelHandle, std::string* path) override;
  bool ResumeLevel(int32_t levelHandle) override;

 private:
  PlayViewport* View();
};

}  // namespace Tamrin
