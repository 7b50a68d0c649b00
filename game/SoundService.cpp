/*
 * Loads a fixed table of sounds through FMOD at start-up and plays them by name. Each table entry
 * that loads becomes a NamedSound, which remembers the channels it was started on; the volume,
 * pause and stop methods work by going through those channels. OnInit must succeed before anything
 * can play, and OnUpdate has to run regularly to keep FMOD going. Once the system is released or
 * was never created, the list is empty and the system pointer null, so the other methods find
 * nothing to act on.
 */
#include "game/SoundService.h"

#include <cstdio>

namespace Tamrin {

namespace {

// The loop flag chooses the FMOD mode the sound is created with, and the base volume is what later
// volume factors multiply.
struct TableEntry {
  const char* name;
  const char* file;
  bool loop;
  float baseVolume;
};

const TableEntry kSoundTable[] = {
    {"backgroundStage1", "backgroundStage1.wav", true, 1.0f},
    {"backgroundRunning", "backgroundRunning.wav", true, 1.0f},
    {"backgroundForest", "backgroundForest.wav", true, 1.0f},
    {"backgroundStage2", "backgroundStage2.wav", true, 1.0f},
    {"backgroundStage3", "backgroundStage3.wav", true, 1.0f},
    {"jump2", "jump2.wav", false, 1.0f},
    {"Death", "Death.mp3", false, 0.4f},
    {"DoorOpenLong", "DoorOpen1.wav", false, 1.0f},
    {"Explosion", "Explosion1.wav", false, 1.0f},
    {"Bounce", "Bounce3.wav", false, 1.0f},
    {"Rocket", "Rocket8.wav", false, 1.0f},
    {"Die", "die.wav", false, 1.0f},
    {"Success", "success.wav", false, 1.0f},
    {"Run", "run.wav", true, 1.0f},
    {"Collapse01", "Collapse01.wav", false, 0.1f},
    {"Collapse02", "Collapse02.wav", false, 0.1f},
    {"Collapse03", "Collapse03.wav", false, 0.1f},
};

// An FMOD library reporting a lower number than this only causes a printed line; start-up carries
// on.
constexpr unsigned int kRequiredVersion = 0x44404;
constexpr int kChannelCount = 100;
// Ten is the length of "background", which begins the names of the five music loops at the top of
// the table.
constexpr size_t kPrefixLength = 10;

}  // namespace

SoundService::~SoundService() { Release(); }

// Also keeps the latest result, success included, in m_result.
bool SoundService::Check(FMOD_RESULT result) {
  m_result = result;
  if (result == FMOD_OK) return true;
  std::printf("FMOD error! (%d) %s\n", static_cast<int>(result), FMOD_ErrorString(result));
  return false;
}

bool SoundService::OnInit() {
  if (!Check(FMOD::System_Create(&m_system))) {
    m_system = nullptr;
    return false;
  }
  Check(m_system->getVersion(&m_version));
  if (m_version < kRequiredVersion) {
    std::printf("Error!  You are using an old version of FMOD %08x.  This program requires %08x\n",
                m_version, kRequiredVersion);
  }
  if (!Check(m_system->init(kChannelCount, FMOD_INIT_NORMAL, nullptr))) {
    // Drops the half-made system and clears the pointer, so PlaySound, OnUpdate and Release do not
    // use it.
    m_system->release();
    m_system = nullptr;
    return false;
  }
  for (const TableEntry& entry : kSoundTable) {
    const std::string path = std::string("../Data/media/") + entry.file;
    FMOD::Sound* sound = nullptr;
    if (!Check(m_system->createSound(path.c_str(), entry.loop ? FMOD_LOOP_NORMAL : FMOD_DEFAULT,
                                     nullptr, &sound)))
      continue;
    m_sounds.push_back(std::make_unique<NamedSound>(entry.name, sound, entry.baseVolume));
  }
  m_musicEnabled = true;
  m_effectsEnabled = true;
  return true;
}

bool SoundService::OnUpdate() {
  if (m_system) Check(m_system->update());
  return true;
}

void SoundService::OnRemove() { Release(); }

// Sounds go before the system that made them. Emptying the list and clearing the pointer lets the
// destructor call this again after OnRemove without releasing anything twice.
void SoundService::Release() {
  for (auto& entry : m_sounds) Check(entry->m_sound->release());
  m_sounds.clear();
  if (m_system) {
    Check(m_system->close());
    Check(m_system->release());
    m_system = nullptr;
  }
}

NamedSound* SoundService::Find(const std::string& name) const {
  for (const auto& entry : m_sounds)
    if (entry->m_name == name) return entry.get();
  return nullptr;
}

// Asks only the latest channel. A sound that was never started has none and reads as not playing.
bool SoundService::IsPlaying(const NamedSound& sound) {
  bool playing = false;
  // A finished channel's handle is stale and reads not playing; nothing to report.
  if (sound.m_lastChannel) sound.m_lastChannel->isPlaying(&playing);
  return playing;
}

// With the prefix "background", "backgroundForest" is cut to "background" and matches. A shorter
// prefix matches only a name equal to it: "Run" matches "Run", but "back" does not match
// "backgroundForest".
bool SoundService::MatchesPrefix(const std::string& name, const std::string& prefix) {
  return name.substr(0, kPrefixLength) == prefix;
}

// Starting a sound that is already playing does not restart it: FMOD picks a free channel and both
// play at once. The channel gets the sound's current volume, so a SetVolume made while it was
// silent takes effect here.
bool SoundService::PlaySound(const std::string& name) {
  NamedSound* entry = Find(name);
  if (!entry || !m_system) return false;
  FMOD::Channel* channel = nullptr;
  if (!Check(m_system->playSound(FMOD_CHANNEL_FREE, entry->m_sound, false, &channel))) return false;
  channel->setVolume(entry->m_volume);
  entry->m_lastChannel = channel;
  entry->m_channels.push_back(channel);
  return true;
}

bool SoundService::IsPlaying(const std::string& name) {
  NamedSound* entry = Find(name);
  return entry && IsPlaying(*entry);
}

// The factor multiplies the base volume, not the current one, so repeated calls do not add up:
// "Death" at 0.4 with a factor of 0.5 becomes 0.2, and stays 0.2 when called again. The result is
// stored even if the sound is silent, for the next PlaySound.
void SoundService::ApplyVolume(NamedSound& sound, float factor) {
  sound.m_volume = factor * sound.m_baseVolume;
  if (!IsPlaying(sound)) return;
  // Channels that have finished ignore this.
  for (FMOD::Channel* channel : sound.m_channels) channel->setVolume(sound.m_volume);
}

bool SoundService::SetVolume(const std::string& name, float factor) {
  NamedSound* entry = Find(name);
  if (!entry) return false;
  ApplyVolume(*entry, factor);
  return true;
}

bool SoundService::SetVolumeWithPrefix(const std::string& prefix, float factor) {
  for (auto& entry : m_sounds)
    if (MatchesPrefix(entry->m_name, prefix)) ApplyVolume(*entry, factor);
  return true;
}

bool SoundService::SetVolumeExceptPrefix(const std::string& prefix, float factor) {
  for (auto& entry : m_sounds)
    if (!MatchesPrefix(entry->m_name, prefix)) ApplyVolume(*entry, factor);
  return true;
}

// Acts on FMOD's master group, on top of each sound's own volume, which stays as it was.
void SoundService::SetMasterVolume(float volume) {
  if (!m_system) return;
  FMOD::ChannelGroup* group = nullptr;
  if (m_system->getMasterChannelGroup(&group) == FMOD_OK && group) group->setVolume(volume);
}

// FMOD counts a paused channel as still playing, so pausing twice returns true both times.
bool SoundService::PauseSound(const std::string& name) {
  NamedSound* entry = Find(name);
  if (!entry || !IsPlaying(*entry)) return false;
  for (FMOD::Channel* channel : entry->m_channels) channel->setPaused(true);
  return true;
}

void SoundService::ResumeSound(const std::string& name) {
  NamedSound* entry = Find(name);
  if (!entry) return;
  for (FMOD::Channel* channel : entry->m_channels) channel->setPaused(false);
}

void SoundService::PauseAll() {
  for (auto& entry : m_sounds)
    for (FMOD::Channel* channel : entry->m_channels) channel->setPaused(true);
}

void SoundService::ResumeAll() {
  for (auto& entry : m_sounds)
    for (FMOD::Channel* channel : entry->m_channels) channel->setPaused(false);
}

bool SoundService::StopSound(const std::string& name) {
  NamedSound* entry = Find(name);
  if (!entry || !IsPlaying(*entry)) return false;
  for (FMOD::Channel* channel : entry->m_channels) channel->stop();
  return true;
}

void SoundService::StopAll() {
  for (auto& entry : m_sounds)
    for (FMOD::Channel* channel : entry->m_channels) channel->stop();
}

// A name that matches no sound spares nothing, which makes this the same as StopAll.
void SoundService::StopAllExcept(const std::string& name) {
  for (auto& entry : m_sounds) {
    if (entry->m_name == name) continue;
    for (FMOD::Channel* channel : entry->m_channels) channel->stop();
  }
}

}  // namespace Tamrin
