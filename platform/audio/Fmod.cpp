/*
 * Provides a small part of the FMOD interface on top of SDL_mixer. A System opens the mixer, loads
 * files as chunks and starts them on mixer channels; a Channel handle pairs a mixer channel with
 * the generation number of its play. Each play raises that number, so a handle to an earlier sound
 * on a reused channel is refused instead of changing the new one. init has to succeed before
 * sounds can be created or played, and release closes the mixer, frees the remaining sounds and
 * deletes the System.
 */
#include "platform/audio/Fmod.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <sys/stat.h>

#include "platform/os/Files.h"

namespace {

// SDL_mixer is one process-wide mixer: at most one system owns it.
FMOD::System* g_owner = nullptr;

// Scales 0..1 to SDL_mixer's integer range, whose maximum is 128: 0.5 becomes 64 and 0.3 becomes
// 38.
int MixerVolume(float volume) { return static_cast<int>(std::lround(volume * MIX_MAX_VOLUME)); }

float ClampVolume(float volume) {
  if (!(volume > 0.0f)) return 0.0f;  // also NaN
  return volume > 1.0f ? 1.0f : volume;
}

// On failure the audio subsystem is shut again, so a retry starts clean and each success is
// matched by the single SDL_QuitSubSystem in close.
bool OpenMixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) == 0) return true;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return false;
}

}  // namespace

const char* FMOD_ErrorString(FMOD_RESULT result) {
  switch (result) {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel.";
    case FMOD_ERR_FILE_BAD: return "Error loading file.";
    case FMOD_ERR_FILE_NOTFOUND: return "File not found.";
    case FMOD_ERR_FORMAT: return "Unsupported file or audio format.";
    case FMOD_ERR_INITIALIZED: return "Cannot call this command after System::init.";
    case FMOD_ERR_INTERNAL: return "An error occured that wasn't supposed to.";
    case FMOD_ERR_INVALID_HANDLE: return "An invalid object handle was used.";
    case FMOD_ERR_INVALID_PARAM: return "An invalid parameter was passed to this function.";
    case FMOD_ERR_OUTPUT_INIT: return "Error initializing output device.";
    case FMOD_ERR_UNINITIALIZED: return "This command failed because System::init was not called.";
  }
  return "Unknown error.";
}

namespace FMOD {

FMOD_RESULT System_Create(System** system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  *system = new System();
  return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int* version) {
  if (!version) return FMOD_ERR_INVALID_PARAM;
  *version = FMOD_VERSION;
  return FMOD_OK;
}

FMOD_RESULT System::init(int maxChannels, FMOD_INITFLAGS, void*) {
  // Catches both a second init of this system and an init while another system owns the mixer.
  if (m_initialised || g_owner) return FMOD_ERR_INITIALIZED;
  if (maxChannels <= 0) return FMOD_ERR_INVALID_PARAM;
  if (!OpenMixer()) {
    // No usable device (a headless machine): play into SDL's silent one instead.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (!OpenMixer()) return FMOD_ERR_OUTPUT_INIT;
  }
  // The mixer records a pause as the tick it happened at, so a pause at tick 0 of
  // SDL's clock would be lost.
  for (int i = 0; i < 100 && SDL_GetTicks() == 0; ++i) SDL_Delay(1);
  Mix_AllocateChannels(maxChannels);
  Mix_Volume(-1, MIX_MAX_VOLUME);
  // Applies a master volume that was set before the mixer was open.
  Mix_MasterVolume(MixerVolume(m_master.m_volume));
  m_generations.assign(static_cast<size_t>(maxChannels), 0);
  m_volumes.assign(static_cast<size_t>(maxChannels), 1.0f);
  m_initialised = true;
  g_owner = this;
  return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* path, FMOD_MODE mode, void*, Sound** sound) {
  if (!path || !sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (!m_initialised) return FMOD_ERR_UNINITIALIZED;
  const std::string native = Platform::NativePath(path);
  struct stat info;
  if (stat(native.c_str(), &info) != 0) return FMOD_ERR_FILE_NOTFOUND;
  // stat succeeds for directories too, so they are turned away here before the loader sees them.
  if (!S_ISREG(info.st_mode)) return FMOD_ERR_FILE_BAD;
  Mix_Chunk* chunk = Mix_LoadWAV(native.c_str());
  if (!chunk) return FMOD_ERR_FORMAT;
  Sound* made = new Sound(this, chunk, (mode & FMOD_LOOP_NORMAL) != 0);
  m_sounds.push_back(made);
  *sound = made;
  return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelId, Sound* sound, bool paused, Channel** channel) {
  if (channel) *channel = nullptr;
  if (!m_initialised) return FMOD_ERR_UNINITIALIZED;
  if (!sound || sound->m_system != this || !sound->m_chunk) return FMOD_ERR_INVALID_PARAM;
  if (channelId != FMOD_CHANNEL_FREE) return FMOD_ERR_INVALID_PARAM;

  int index = -1;
  for (size_t i = 0; i < m_generations.size(); ++i) {
    // The lowest idle channel wins. Mix_Playing also counts paused channels, so a paused sound
    // keeps its place.
    if (!Mix_Playing(static_cast<int>(i))) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) return FMOD_ERR_CHANNEL_ALLOC;

  // A new play starts at full volume, like a fresh channel.
  m_volumes[index] = 1.0f;
  Mix_Volume(index, MIX_MAX_VOLUME);
  // The last argument counts repeats: -1 loops until halted, 0 plays once.
  if (Mix_PlayChannel(index, sound->m_chunk, sound->m_loop ? -1 : 0) != index) return FMOD_ERR_INTERNAL;
  if (paused) Mix_Pause(index);
  // Raised only after the play has started, so a failed attempt does not change the number.
  const uint32_t generation = ++m_generations[index];
  m_channels.push_back(Channel(this, index, generation));
  if (channel) *channel = &m_channels.back();
  return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** group) {
  if (!group) return FMOD_ERR_INVALID_PARAM;
  *group = &m_master;
  return FMOD_OK;
}

// SDL_mixer mixes from its own audio callback, so there is nothing to advance here.
FMOD_RESULT System::update() { return m_initialised ? FMOD_OK : FMOD_ERR_UNINITIALIZED; }

FMOD_RESULT System::close() {
  // Closing a system that is not open counts as success, which lets release call close in either
  // state.
  if (!m_initialised) return FMOD_OK;
  Mix_HaltChannel(-1);
  // Every handle handed out goes stale.
  for (uint32_t& generation : m_generations) ++generation;
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  m_initialised = false;
  if (g_owner == this) g_owner = nullptr;
  return FMOD_OK;
}

// Each Sound::release takes its sound off m_sounds, which is what ends the loop. The System
// deletes itself, so the caller's pointer is dead afterwards.
FMOD_RESULT System::release() {
  close();
  while (!m_sounds.empty()) m_sounds.back()->release();
  delete this;
  return FMOD_OK;
}

Sound::~Sound() = default;

FMOD_RESULT Sound::release() {
  // Freeing the chunk halts every channel that plays it.
  if (m_chunk) Mix_FreeChunk(m_chunk);
  // Taken off the list before the delete, so System::release does not come across this sound
  // again.
  auto& list = m_system->m_sounds;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  delete this;
  return FMOD_OK;
}

// A handle is live while its system is open, its channel has not been played again and the sound
// has not ended. A handle of generation 3 fails once its channel is replayed as 4. The open test
// comes first, so a closed mixer is not queried.
bool Channel::Live() const {
  return m_system->m_initialised && m_system->m_generations[m_index] == m_generation &&
         Mix_Playing(m_index);
}

FMOD_RESULT Channel::setVolume(float volume) {
  if (!Live()) return FMOD_ERR_INVALID_HANDLE;
  volume = ClampVolume(volume);
  // Stored as a float next to the mixer's integer, so getVolume returns 0.3 as set and not 38/128.
  m_system->m_volumes[m_index] = volume;
  Mix_Volume(m_index, MixerVolume(volume));
  return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(float* volume) {
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  if (!Live()) return FMOD_ERR_INVALID_HANDLE;
  *volume = m_system->m_volumes[m_index];
  return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused) {
  if (!Live()) return FMOD_ERR_INVALID_HANDLE;
  // A paused channel still passes Live, so the same handle can resume it.
  if (paused) Mix_Pause(m_index);
  else Mix_Resume(m_index);
  return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused) {
  if (!paused) return FMOD_ERR_INVALID_PARAM;
  if (!Live()) return FMOD_ERR_INVALID_HANDLE;
  *paused = Mix_Paused(m_index) != 0;
  return FMOD_OK;
}

// A finished sound gives false together with FMOD_ERR_INVALID_HANDLE, so callers meet that result
// at the normal end of a play.
FMOD_RESULT Channel::isPlaying(bool* playing) {
  if (!playing) return FMOD_ERR_INVALID_PARAM;
  *playing = Live();
  return *playing ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Channel::stop() {
  if (!Live()) return FMOD_ERR_INVALID_HANDLE;
  Mix_HaltChannel(m_index);
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(float volume) {
  // Kept even while the mixer is closed; init applies it on opening.
  m_volume = ClampVolume(volume);
  if (m_system->m_initialised) Mix_MasterVolume(MixerVolume(m_volume));
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(float* volume) {
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  *volume = m_volume;
  return FMOD_OK;
}

}  // namespace FMOD
