#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MemObj.h"
#include "engine/core/Service.h"
#include "engine/world/GameRuntimeHooks.h"
#include "platform/audio/Fmod.h"

namespace Tamrin {

// One sound of the table: what it is called and every channel it was started on.
class NamedSound : public MemObj {
 public:
  NamedSound(std::string name, FMOD::Sound* sound, float baseVolume)
      : m_sound(sound), m_name(std::move(name)), m_volume(baseVolume), m_baseVolume(baseVolume) {}

  std::string GetName() const { return m_name; }
  FMOD::Sound* GetSound() const { return m_sound; }
  FMOD::Channel* GetLastChannel() const { return m_lastChannel; }
  // Never pruned: finished channels stay, their handles simply go stale.
  const std::vector<FMOD::Channel*>& GetChannels() const { return m_channels; }
  float GetVolume() const { return m_volume; }
  float GetBaseVolume() const { return m_baseVolume; }

 private:
  friend class SoundService;

  FMOD::Sound* m_sound;
  FMOD::Channel* m_lastChannel = nullptr;
  std::vector<FMOD::Channel*> m_channels;
  std::string m_name;
  float m_volume;
  float m_baseVolume;
};

// Plays the game's named sounds and music. Everything addresses a sound by its
// name; unknown names change nothing and report nothing.
class SoundService : public Service, public NamedSoundPlayer {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::SoundService;

  SoundService() : Service(kId, 0) {}
  ~SoundService() override;

  // False when the sound system cannot be created or initialised: the program then
  // runs without sound. Sounds that fail to load are left out.
  bool OnInit() override;
  bool OnUpdate() override;
  void OnRemove() override;

  bool PlaySound(const std::string& name);
  // The teleports' way in: the same as PlaySound.
  bool PlayNamedSound(const std::string& name) override { return PlaySound(name); }
  bool IsPlaying(const std::string& name);
  bool SetVolume(const std::string& name, float factor);
  bool SetVolumeWithPrefix(const std::string& prefix, float factor);
  bool SetVolumeExceptPrefix(const std::string& prefix, float factor);
  void SetMasterVolume(float volume);
  bool PauseSound(const std::string& name);
  void ResumeSound(const std::string& name);
  void PauseAll();
  void ResumeAll();
  bool StopSound(const std::string& name);
  void StopAll();
  void StopAllExcept(const std::string& name);

  bool IsMusicEnabled() const { return m_musicEnabled; }
  void SetMusicEnabled(bool enabled) { m_musicEnabled = enabled; }
  bool IsEffectsEnabled() const { return m_effectsEnabled; }
  void SetEffectsEnabled(bool enabled) { m_effectsEnabled = enabled; }

  const std::vector<std::unique_ptr<NamedSound>>& GetSounds() const { return m_sounds; }
  FMOD::System* GetSystem() const { return m_system; }

  // The prefix rule: the name cut to its first ten characters equals the prefix.
  static bool MatchesPrefix(const std::string& name, const std::string& prefix);

 private:
  NamedSound* Find(const std::string& name) const;
  static bool IsPlaying(const NamedSound& sound);
  static void ApplyVolume(NamedSound& sound, float factor);
  // Prints the failure line for a failed call; true when the call succeeded.
  bool Check(FMOD_RESULT result);
  void Release();

  FMOD::System* m_system = nullptr;
  FMOD_RESULT m_result = FMOD_OK;
  unsigned int m_version = 0;
  bool m_musicEnabled = false;
  bool m_effectsEnabled = false;
  std::vector<std::unique_ptr<NamedSound>> m_sounds;
};

}  // namespace Tamrin
