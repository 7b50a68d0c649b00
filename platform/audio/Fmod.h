#pragma once

// The FMOD Ex calls the game's sound service makes, mixed by SDL2_mixer. Sounds are
// decoded whole at creation; channels are handles that carry the generation of the
// mixer channel they were started on, so a handle kept after its sound ended never
// reaches whatever plays on that mixer channel next.

#include <cstdint>
#include <deque>
#include <vector>

enum FMOD_RESULT : int32_t {
  FMOD_OK = 0,
  FMOD_ERR_CHANNEL_ALLOC = 7,
  FMOD_ERR_FILE_BAD = 17,
  FMOD_ERR_FILE_NOTFOUND = 23,
  FMOD_ERR_FORMAT = 25,
  FMOD_ERR_INITIALIZED = 33,
  FMOD_ERR_INTERNAL = 34,
  FMOD_ERR_INVALID_HANDLE = 36,
  FMOD_ERR_INVALID_PARAM = 37,
  FMOD_ERR_OUTPUT_INIT = 60,
  FMOD_ERR_UNINITIALIZED = 78,
};

typedef uint32_t FMOD_MODE;
typedef uint32_t FMOD_INITFLAGS;
typedef int32_t FMOD_CHANNELINDEX;

#define FMOD_DEFAULT 0x00000000u
#define FMOD_LOOP_NORMAL 0x00000002u
#define FMOD_INIT_NORMAL 0x00000000u
#define FMOD_CHANNEL_FREE (-1)

// The interface generation this layer provides, as 0xXXXXYYZZ.
#define FMOD_VERSION 0x00044404u

// A fixed English text for a result code; never null.
const char* FMOD_ErrorString(FMOD_RESULT result);

struct Mix_Chunk;

namespace FMOD {

class System;

class Sound {
 public:
  // Stops the sound wherever it plays and frees it.
  FMOD_RESULT release();

 private:
  friend class System;
  Sound(System* system, Mix_Chunk* chunk, bool loop) : m_system(system), m_chunk(chunk), m_loop(loop) {}
  ~Sound();

  System* m_system;
  Mix_Chunk* m_chunk;
  bool m_loop;
};

// A channel handle. Once its sound has ended or been stopped the handle is stale:
// every call on it returns FMOD_ERR_INVALID_HANDLE and changes nothing.
class Channel {
 public:
  FMOD_RESULT setVolume(float volume);  // clamped to 0..1
  FMOD_RESULT getVolume(float* volume);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  FMOD_RESULT isPlaying(bool* playing);  // a stale handle reads false
  FMOD_RESULT stop();

 private:
  friend class System;
  Channel(System* system, int index, uint32_t generation)
      : m_system(system), m_index(index), m_generation(generation) {}
  bool Live() const;

  System* m_system;
  int m_index;
  uint32_t m_generation;
};

class ChannelGroup {
 public:
  FMOD_RESULT setVolume(float volume);  // clamped to 0..1; scales every channel
  FMOD_RESULT getVolume(float* volume);

 private:
  friend class System;
  explicit ChannelGroup(System* system) : m_system(system) {}

  System* m_system;
  float m_volume = 1.0f;
};

class System {
 public:
  FMOD_RESULT getVersion(unsigned int* version);
  // Opens the audio device, or SDL's dummy device when there is none. Only one
  // system may be initialised at a time.
  FMOD_RESULT init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData);
  FMOD_RESULT createSound(const char* path, FMOD_MODE mode, void* exInfo, Sound** sound);
  FMOD_RESULT playSound(FMOD_CHANNELINDEX channelId, Sound* sound, bool paused, Channel** channel);
  FMOD_RESULT getMasterChannelGroup(ChannelGroup** group);
  FMOD_RESULT update();
  // Stops everything and closes the device; sounds stay valid until released.
  FMOD_RESULT close();
  // Closes, releases every sound not yet released and frees the system.
  FMOD_RESULT release();

 private:
  friend FMOD_RESULT System_Create(System** system);
  friend class Sound;
  friend class Channel;
  friend class ChannelGroup;
  System() : m_master(this) {}
  ~System() = default;

  bool m_initialised = false;
  std::vector<uint32_t> m_generations;  // per mixer channel, bumped by every play
  std::vector<float> m_volumes;         // per mixer channel, as last set
  std::deque<Channel> m_channels;       // every handle handed out; addresses stay put
  std::vector<Sound*> m_sounds;
  ChannelGroup m_master;
};

FMOD_RESULT System_Create(System** system);

}  // namespace FMOD
