/*
 * Drives an FMOD-style sound interface that plays through SDL_mixer, and checks its result codes,
 * its volume and pause state, and above all how long its handles stay valid. SDL's dummy driver
 * takes the place of a sound card. A test first calls Init, then Load, then Play, since sounds
 * cannot be created before the system is initialised. Channel handles go stale when the sound
 * ends, is stopped or released, or when the system closes, and the tests then expect an error
 * rather than an effect on a newer sound.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_mixer.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "platform/audio/Fmod.h"
#include "tests/common/TestSupport.h"
#include "tests/platform/audio/WavBytes.h"

namespace {

// 0.1 s at 22050 Hz: long enough to be playing when checked, short enough to end.
constexpr uint32_t kShort = 2205;

// Gives each test a newly created but not initialised system, so that a test can choose its
// channel count or look at the state before init.
class FmodTest : public testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when audio is opened, so it has to be set before init.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestSupport::WriteFile("short.wav", TestAudio::WavBytes(kShort));
    ASSERT_EQ(FMOD::System_Create(&m_system), FMOD_OK);
  }
  void TearDown() override {
    // A test that releases the system itself sets the pointer to null, which keeps it from being
    // released twice.
    if (m_system) m_system->release();
  }
  void Init(int channels) { ASSERT_EQ(m_system->init(channels, FMOD_INIT_NORMAL, nullptr), FMOD_OK); }
  FMOD::Sound* Load(const char* path, FMOD_MODE mode) {
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(m_system->createSound(path, mode, nullptr, &sound), FMOD_OK);
    return sound;
  }
  FMOD::Channel* Play(FMOD::Sound* sound, bool paused = false) {
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, sound, paused, &channel), FMOD_OK);
    return channel;
  }
  static bool Playing(FMOD::Channel* channel) {
    // Starts as true, so a result of false proves that isPlaying wrote it, even for a stale
    // handle.
    bool playing = true;
    channel->isPlaying(&playing);
    return playing;
  }

  FMOD::System* m_system = nullptr;
};

TEST_F(FmodTest, CreateSoundReportsEachKindOfBadFile) {
  Init(4);
  TestSupport::WriteFile("noise.wav", "RIFF\x10\0\0\0WAVEjunkjunk");
  TestSupport::WriteFile("silence.mp3", TestAudio::Mp3Bytes(20));
  // A folder does exist, so it must give a different error from a missing file.
  std::filesystem::create_directories("folder.wav");
  struct Case {
    const char* path;
    FMOD_RESULT result;
  } cases[] = {
      {"missing.wav", FMOD_ERR_FILE_NOTFOUND},
      {"noise.wav", FMOD_ERR_FORMAT},
      {"folder.wav", FMOD_ERR_FILE_BAD},
      {"short.wav", FMOD_OK},
      {".\\short.wav", FMOD_OK},  // content paths may use '\'
      {"silence.mp3", FMOD_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A made-up non-null value shows that a failed call writes null instead of leaving the pointer
    // alone.
    FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(1);
    EXPECT_EQ(m_system->createSound(c.path, FMOD_DEFAULT, nullptr, &sound), c.result);
    EXPECT_EQ(sound == nullptr, c.result != FMOD_OK);
  }
}

TEST_F(FmodTest, NothingWorksBeforeInit) {
  FMOD::Sound* sound = nullptr;
  EXPECT_EQ(m_system->createSound("short.wav", FMOD_DEFAULT, nullptr, &sound), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(m_system->update(), FMOD_ERR_UNINITIALIZED);
  // Zero channels are refused, and the system stays uninitialised; getVersion works all the same.
  EXPECT_EQ(m_system->init(0, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
  unsigned int version = 0;
  EXPECT_EQ(m_system->getVersion(&version), FMOD_OK);
  EXPECT_GE(version, 0x44404u);
}

TEST_F(FmodTest, ChannelVolumeAndPauseAreKeptPerPlay) {
  Init(4);
  FMOD::Sound* loop = Load("short.wav", FMOD_LOOP_NORMAL);
  FMOD::Channel* a = Play(loop);
  FMOD::Channel* b = Play(loop, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(Playing(a));
  EXPECT_TRUE(Playing(b));  // paused still counts as playing

  bool paused = true;
  EXPECT_EQ(a->getPaused(&paused), FMOD_OK);
  EXPECT_FALSE(paused);
  EXPECT_EQ(b->getPaused(&paused), FMOD_OK);
  EXPECT_TRUE(paused);

  struct Case {
    float set, read;
  } cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-2.0f, 0.0f}, {0.2f, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(a->setVolume(c.set), FMOD_OK);
    float volume = -1.0f;
    EXPECT_EQ(a->getVolume(&volume), FMOD_OK);
    EXPECT_FLOAT_EQ(volume, c.read);
    // Both channels play the same sound, so b staying at 1.0 shows that volume belongs to the play
    // and not to the sound. Values outside 0 to 1 are clamped: 1.5 reads back as 1.0 and -2.0 as
    // 0.0.
    EXPECT_EQ(b->getVolume(&volume), FMOD_OK);
    EXPECT_FLOAT_EQ(volume, 1.0f);
  }

  EXPECT_EQ(a->setPaused(true), FMOD_OK);
  EXPECT_EQ(b->setPaused(false), FMOD_OK);
  EXPECT_EQ(a->getPaused(&paused), FMOD_OK);
  EXPECT_TRUE(paused);
  EXPECT_EQ(b->getPaused(&paused), FMOD_OK);
  EXPECT_FALSE(paused);
}

TEST_F(FmodTest, StaleHandleNeverReachesTheNextSoundOnItsMixerChannel) {
  // With a single channel the second play has to reuse the mixer channel of the first, which is
  // the case where an old handle could reach the wrong sound.
  Init(1);
  FMOD::Sound* loop = Load("short.wav", FMOD_LOOP_NORMAL);
  FMOD::Channel* old = Play(loop);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->stop(), FMOD_OK);
  EXPECT_FALSE(Playing(old));

  FMOD::Channel* next = Play(loop);  // the only mixer channel, again
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(Playing(old));
  EXPECT_TRUE(Playing(next));
  EXPECT_EQ(old->setVolume(0.1f), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(old->setPaused(true), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(old->stop(), FMOD_ERR_INVALID_HANDLE);

  // The refused calls above asked for volume 0.1, a pause and a stop; none of them may show on the
  // new sound.
  float volume = 0.0f;
  bool paused = true;
  EXPECT_EQ(next->getVolume(&volume), FMOD_OK);
  EXPECT_FLOAT_EQ(volume, 1.0f);
  EXPECT_EQ(next->getPaused(&paused), FMOD_OK);
  EXPECT_FALSE(paused);
  EXPECT_TRUE(Playing(next));
}

TEST_F(FmodTest, OneShotEndsByItselfWhileLoopKeepsPlaying) {
  Init(4);
  FMOD::Channel* once = Play(Load("short.wav", FMOD_DEFAULT));
  FMOD::Channel* loop = Play(Load("short.wav", FMOD_LOOP_NORMAL));
  ASSERT_NE(once, nullptr);
  ASSERT_NE(loop, nullptr);
  // The sound lasts 0.1 s; the limit only keeps a fault from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Playing(once) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Playing(once));
  EXPECT_EQ(once->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
  EXPECT_TRUE(Playing(loop));
}

TEST_F(FmodTest, PlayFailsWhenEveryChannelIsBusy) {
  Init(2);
  FMOD::Sound* loop = Load("short.wav", FMOD_LOOP_NORMAL);
  Play(loop);
  // A paused sound holds its channel too, so both are taken.
  Play(loop, true);
  FMOD::Channel* third = reinterpret_cast<FMOD::Channel*>(1);
  EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, loop, false, &third), FMOD_ERR_CHANNEL_ALLOC);
  EXPECT_EQ(third, nullptr);
  // The missing sound is reported although no channel is free either, so the arguments are checked
  // before a channel is looked for.
  EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, nullptr, false, &third), FMOD_ERR_INVALID_PARAM);
}

TEST_F(FmodTest, ReleasingASoundStopsItsChannels) {
  Init(4);
  FMOD::Sound* loop = Load("short.wav", FMOD_LOOP_NORMAL);
  // Loaded from the same file but a separate sound, so releasing the first must leave its channel
  // alone.
  FMOD::Sound* other = Load("short.wav", FMOD_LOOP_NORMAL);
  FMOD::Channel* a = Play(loop);
  FMOD::Channel* b = Play(other);
  ASSERT_EQ(loop->release(), FMOD_OK);
  EXPECT_FALSE(Playing(a));
  EXPECT_TRUE(Playing(b));
}

TEST_F(FmodTest, MasterGroupScalesTheWholeMixer) {
  Init(4);
  FMOD::ChannelGroup* group = nullptr;
  ASSERT_EQ(m_system->getMasterChannelGroup(&group), FMOD_OK);
  ASSERT_NE(group, nullptr);
  struct Case {
    float set, read;
    int mixer;
  } cases[] = {{0.5f, 0.5f, 64}, {0.0f, 0.0f, 0}, {3.0f, 1.0f, MIX_MAX_VOLUME}, {-1.0f, 0.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(group->setVolume(c.set), FMOD_OK);
    float volume = -1.0f;
    EXPECT_EQ(group->getVolume(&volume), FMOD_OK);
    EXPECT_FLOAT_EQ(volume, c.read);
    // Passing -1 asks for the mixer's volume without changing it. Its scale ends at
    // MIX_MAX_VOLUME, 128, so 0.5 becomes 64 and 3.0, clamped to 1.0, becomes 128.
    EXPECT_EQ(Mix_MasterVolume(-1), c.mixer);
  }
}

TEST_F(FmodTest, OnlyOneSystemOwnsTheMixer) {
  Init(4);
  FMOD::System* second = nullptr;
  ASSERT_EQ(FMOD::System_Create(&second), FMOD_OK);
  // The refusal must leave the second system usable: the same call succeeds below once the first
  // has let go of the mixer.
  EXPECT_EQ(second->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
  m_system->release();
  m_system = nullptr;
  EXPECT_EQ(second->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound* sound = nullptr;
  EXPECT_EQ(second->createSound("short.wav", FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
  second->release();  // releases the sound with it
}

TEST_F(FmodTest, CloseMakesEveryHandleStale) {
  Init(4);
  FMOD::Sound* loop = Load("short.wav", FMOD_LOOP_NORMAL);
  FMOD::Channel* a = Play(loop);
  ASSERT_EQ(m_system->close(), FMOD_OK);
  EXPECT_FALSE(Playing(a));
  EXPECT_EQ(a->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
  // Closing ends the channels, but the sound object is still there and can be released afterwards.
  EXPECT_EQ(loop->release(), FMOD_OK);
}

TEST_F(FmodTest, FallsBackToTheSilentDeviceWithoutARealOne) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const FMOD_RESULT result = m_system->init(4, FMOD_INIT_NORMAL, nullptr);
  // Put back before the ASSERT, which may leave the test early.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(result, FMOD_OK);
  EXPECT_TRUE(Playing(Play(Load("short.wav", FMOD_LOOP_NORMAL))));
}

TEST(FmodErrorStringTest, EveryCodeHasItsOwnText) {
  const FMOD_RESULT codes[] = {FMOD_OK, FMOD_ERR_CHANNEL_ALLOC, FMOD_ERR_FILE_BAD, FMOD_ERR_FILE_NOTFOUND,
                               FMOD_ERR_FORMAT, FMOD_ERR_INITIALIZED, FMOD_ERR_INTERNAL,
                               FMOD_ERR_INVALID_HANDLE, FMOD_ERR_INVALID_PARAM, FMOD_ERR_OUTPUT_INIT,
                               FMOD_ERR_UNINITIALIZED};
  std::set<std::string> texts;
  for (FMOD_RESULT code : codes) texts.insert(FMOD_ErrorString(code));
  texts.insert(FMOD_ErrorString(static_cast<FMOD_RESULT>(9999)));
  // A set keeps equal texts once, so the size is right only if all 11 codes differ from each other
  // and from the text for the unknown code 9999.
  EXPECT_EQ(texts.size(), std::size(codes) + 1);
  EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND), "File not found.");
}

}  // namespace
