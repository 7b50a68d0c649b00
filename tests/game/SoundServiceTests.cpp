/*
 * Runs the sound service on generated media files with SDL's dummy audio driver, and checks
 * volumes, pausing, stopping and refused calls on the FMOD channels themselves. WriteMedia comes
 * before Start, because OnInit loads the files; Start also returns what OnInit printed. Tests then
 * act by sound name through m_service and look up the resulting channels through Entry. TearDown
 * removes the service, which frees the mixer for the next test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/SoundService.h"
#include "tests/common/TestSupport.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/platform/audio/WavBytes.h"

using namespace Tamrin;

namespace {

// One expected entry: calls use the name, WriteMedia creates the file, and base scales the volumes
// that are set. Death, with base 0.4, ends at 0.2 when 0.5 is asked for.
struct Row {
  const char* name;
  const char* file;
  float base;
};

// The sound table as the game's content names it.
const Row kTable[] = {
    {"backgroundStage1", "backgroundStage1.wav", 1.0f}, {"backgroundRunning", "backgroundRunning.wav", 1.0f},
    {"backgroundForest", "backgroundForest.wav", 1.0f}, {"backgroundStage2", "backgroundStage2.wav", 1.0f},
    {"backgroundStage3", "backgroundStage3.wav", 1.0f}, {"jump2", "jump2.wav", 1.0f},
    {"Death", "Death.mp3", 0.4f},                       {"DoorOpenLong", "DoorOpen1.wav", 1.0f},
    {"Explosion", "Explosion1.wav", 1.0f},              {"Bounce", "Bounce3.wav", 1.0f},
    {"Rocket", "Rocket8.wav", 1.0f},                    {"Die", "die.wav", 1.0f},
    {"Success", "success.wav", 1.0f},                   {"Run", "run.wav", 1.0f},
    {"Collapse01", "Collapse01.wav", 0.1f},             {"Collapse02", "Collapse02.wav", 0.1f},
    {"Collapse03", "Collapse03.wav", 0.1f},
};

// A channel that can't be queried gives -1, which no test expects, so it can't pass for a silent
// channel at 0.
float ChannelVolume(FMOD::Channel* channel) {
  float volume = -1.0f;
  return channel->getVolume(&volume) == FMOD_OK ? volume : -1.0f;
}

// The return code is not looked at; a query that fails without writing a value reads as not
// paused.
bool ChannelPaused(FMOD::Channel* channel) {
  bool paused = false;
  channel->getPaused(&paused);
  return paused;
}

bool ChannelPlaying(FMOD::Channel* channel) {
  bool playing = false;
  channel->isPlaying(&playing);
  return playing;
}

class SoundServiceTest : public ScriptTest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // Must be set before OnInit opens the audio device, so that the tests run on machines without
    // a sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    // Runs while the log is still open. A test that already removed the service gets here too, so
    // OnRemove has to bear a second call.
    m_service.OnRemove();
    ScriptFixture::TearDown();
  }
  // About one second of sound for each file, except those named in `skip`.
  void WriteMedia(const std::set<std::string>& skip = {}) {
    // The skip set holds file names, not sound names: Rocket is left out with "Rocket8.wav".
    for (const Row& row : kTable)
      if (!skip.count(row.file)) {
        const bool mp3 = std::string(row.file).ends_with(".mp3");
        TestSupport::WriteFile(m_root / "Data" / "media" / row.file,
                               mp3 ? TestAudio::Mp3Bytes(40) : TestAudio::WavBytes(22050));
      }
  }
  // OnInit, returning what it printed.
  std::string Start(bool expectStarted = true) {
    // Capturing ends before the result is checked, so a failure text from gtest can't end up in
    // the returned output.
    testing::internal::CaptureStdout();
    const bool started = m_service.OnInit();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(started, expectStarted);
    return out;
  }
  // Finds an entry by its exact name. The pointer belongs to the service's list, so don't keep it
  // past OnRemove, which empties that list.
  NamedSound* Entry(const std::string& name) {
    for (const auto& entry : m_service.GetSounds())
      if (entry->GetName() == name) return entry.get();
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
  }

  SoundService m_service;
};

TEST_F(SoundServiceTest, LoadsTheTableInOrderAndStartsWithoutMissingFiles) {
  WriteMedia({"Rocket8.wav", "Death.mp3"});
  // Replaces the good file written just before. The content starts like a RIFF file but is none,
  // which leads to the format error rather than the missing-file error.
  TestSupport::WriteFile(m_root / "Data" / "media" / "die.wav", "RIFF junk");
  const std::string out = Start();
  // The messages come in table order: Death is the 7th row, Rocket the 11th and Die the 12th.
  EXPECT_EQ(out,
            "FMOD error! (23) File not found.\n"  // Death
            "FMOD error! (23) File not found.\n"  // Rocket
            "FMOD error! (25) Unsupported file or audio format.\n");  // Die

  std::vector<std::string> names;
  for (const auto& entry : m_service.GetSounds()) names.push_back(entry->GetName());
  std::vector<std::string> expected;
  for (const Row& row : kTable)
    if (std::string(row.name) != "Rocket" && std::string(row.name) != "Death" && std::string(row.name) != "Die")
      expected.push_back(row.name);
  // Sounds that fail to load get no entry at all, so the 17 rows leave 14 entries, still in table
  // order.
  EXPECT_EQ(names, expected);
  for (const Row& row : kTable) {
    if (std::string(row.name) == "Rocket" || std::string(row.name) == "Death" || std::string(row.name) == "Die")
      continue;
    NamedSound* entry = Entry(row.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->GetBaseVolume(), row.base) << row.name;
    EXPECT_FLOAT_EQ(entry->GetVolume(), row.base) << row.name;
    EXPECT_EQ(entry->GetLastChannel(), nullptr);
  }
  EXPECT_TRUE(m_service.IsMusicEnabled());
  EXPECT_TRUE(m_service.IsEffectsEnabled());
  EXPECT_FALSE(m_service.PlaySound("Rocket"));
}

TEST_F(SoundServiceTest, WithoutAnyMediaEverySoundIsReportedAndNothingPlays) {
  const std::string out = Start();
  size_t lines = 0;
  // Counts the message by searching again one character past each hit; there has to be one for
  // each of the 17 rows.
  for (size_t at = out.find("FMOD error! (23) File not found.\n"); at != std::string::npos;
       at = out.find("FMOD error! (23) File not found.\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 17u);
  EXPECT_TRUE(m_service.GetSounds().empty());
  EXPECT_FALSE(m_service.PlaySound("backgroundStage1"));
}

TEST_F(SoundServiceTest, PlayStartsAtTheCurrentVolumeAndSetVolumeReachesEveryChannel) {
  WriteMedia();
  Start();
  ASSERT_TRUE(m_service.PlaySound("Death"));
  NamedSound* death = Entry("Death");
  ASSERT_NE(death, nullptr);
  FMOD::Channel* first = death->GetLastChannel();
  EXPECT_FLOAT_EQ(ChannelVolume(first), 0.4f);
  ASSERT_TRUE(m_service.PlaySound("Death"));
  FMOD::Channel* second = death->GetLastChannel();
  EXPECT_NE(first, second);
  // A second play takes a new channel instead of restarting the first, and the list keeps them in
  // order of play.
  EXPECT_EQ(death->GetChannels(), (std::vector<FMOD::Channel*>{first, second}));
  EXPECT_TRUE(m_service.IsPlaying("Death"));

  EXPECT_TRUE(m_service.SetVolume("Death", 0.5f));
  // The requested value is multiplied by the base volume: 0.5 * 0.4 = 0.2. Both running channels
  // follow at once.
  EXPECT_FLOAT_EQ(death->GetVolume(), 0.2f);
  EXPECT_FLOAT_EQ(ChannelVolume(first), 0.2f);
  EXPECT_FLOAT_EQ(ChannelVolume(second), 0.2f);

  EXPECT_TRUE(m_service.StopSound("Death"));
  EXPECT_FALSE(m_service.IsPlaying("Death"));
  EXPECT_TRUE(m_service.SetVolume("Death", 2.0f));  // only the stored volume changes
  // Values above 1 are not clamped before scaling: 2.0 * 0.4 = 0.8, and the next play starts with
  // it.
  EXPECT_FLOAT_EQ(death->GetVolume(), 0.8f);
  ASSERT_TRUE(m_service.PlaySound("Death"));
  EXPECT_FLOAT_EQ(ChannelVolume(death->GetLastChannel()), 0.8f);
  EXPECT_EQ(death->GetChannels().size(), 3u);  // finished channels stay listed
}

// A name matches when its first ten characters, or the whole name if it is shorter, equal the
// prefix. "Collapse0" therefore misses "Collapse01", where ten characters are compared with nine,
// and the 16 characters of "backgroundStage1" can't equal the ten taken from any name.
TEST_F(SoundServiceTest, PrefixRuleComparesTheFirstTenCharacters) {
  WriteMedia();
  Start();
  struct Case {
    const char* prefix;
    std::set<std::string> matched;
  } cases[] = {
      {"background",
       {"backgroundStage1", "backgroundRunning", "backgroundForest", "backgroundStage2", "backgroundStage3"}},
      {"Collapse0", {}},
      {"Collapse01", {"Collapse01"}},
      {"backgroundStage1", {}},
      {"Run", {"Run"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::set<std::string> matched;
    for (const auto& entry : m_service.GetSounds())
      if (SoundService::MatchesPrefix(entry->GetName(), c.prefix)) matched.insert(entry->GetName());
    EXPECT_EQ(matched, c.matched);
  }
}

TEST_F(SoundServiceTest, PrefixVolumesSplitMusicFromEverythingElse) {
  WriteMedia();
  Start();
  ASSERT_TRUE(m_service.PlaySound("backgroundForest"));
  ASSERT_TRUE(m_service.PlaySound("Run"));

  EXPECT_TRUE(m_service.SetVolumeWithPrefix("background", 0.0f));
  for (const Row& row : kTable) {
    // An ordinary prefix test will do here, because "background" is exactly ten characters long
    // and agrees with the service's rule.
    const bool music = std::string(row.name).rfind("background", 0) == 0;
    EXPECT_FLOAT_EQ(Entry(row.name)->GetVolume(), music ? 0.0f : row.base) << row.name;
  }
  EXPECT_FLOAT_EQ(ChannelVolume(Entry("backgroundForest")->GetLastChannel()), 0.0f);
  EXPECT_FLOAT_EQ(ChannelVolume(Entry("Run")->GetLastChannel()), 1.0f);

  // Music goes back to 1 first, so that the next call would be noticed if it touched music as
  // well.
  EXPECT_TRUE(m_service.SetVolumeWithPrefix("background", 1.0f));
  EXPECT_TRUE(m_service.SetVolumeExceptPrefix("background", 0.5f));
  for (const Row& row : kTable) {
    const bool music = std::string(row.name).rfind("background", 0) == 0;
    // The base volume still counts: Collapse01 goes to 0.5 * 0.1 = 0.05.
    EXPECT_FLOAT_EQ(Entry(row.name)->GetVolume(), music ? 1.0f : 0.5f * row.base) << row.name;
  }
  EXPECT_FLOAT_EQ(ChannelVolume(Entry("backgroundForest")->GetLastChannel()), 1.0f);
  EXPECT_FLOAT_EQ(ChannelVolume(Entry("Run")->GetLastChannel()), 0.5f);
  // A prefix that matches nothing still succeeds, whereas SetVolume with an unknown name returns
  // false.
  EXPECT_TRUE(m_service.SetVolumeWithPrefix("nothing-at-all", 0.0f));
}

// PauseSound and StopSound first ask whether the latest channel still plays. If it has ended, both
// return false and an earlier play simply goes on. Once a new play is the latest, PauseSound
// reaches the earlier channel too.
TEST_F(SoundServiceTest, PauseLooksOnlyAtTheLastChannel) {
  WriteMedia();
  Start();
  ASSERT_TRUE(m_service.PlaySound("Run"));
  ASSERT_TRUE(m_service.PlaySound("Run"));
  NamedSound* run = Entry("Run");
  FMOD::Channel* earlier = run->GetChannels()[0];
  // Stopped through FMOD directly, so the service is not told and has to find out from the
  // channel.
  ASSERT_EQ(run->GetLastChannel()->stop(), FMOD_OK);  // the last play has ended
  EXPECT_TRUE(ChannelPlaying(earlier));
  EXPECT_FALSE(m_service.PauseSound("Run"));
  EXPECT_FALSE(ChannelPaused(earlier));
  EXPECT_FALSE(m_service.StopSound("Run"));
  EXPECT_TRUE(ChannelPlaying(earlier));

  ASSERT_TRUE(m_service.PlaySound("Run"));
  EXPECT_TRUE(m_service.PauseSound("Run"));
  EXPECT_TRUE(ChannelPaused(earlier));
  EXPECT_TRUE(ChannelPaused(run->GetLastChannel()));
  EXPECT_TRUE(m_service.IsPlaying("Run"));  // paused still counts as playing
  m_service.ResumeSound("Run");
  EXPECT_FALSE(ChannelPaused(earlier));
  EXPECT_FALSE(ChannelPaused(run->GetLastChannel()));
}

TEST_F(SoundServiceTest, AFinishedOneShotIsNotPlaying) {
  // This is the one file present, so the other 16 sounds fail to load; their messages are in the
  // result of Start, which is ignored here.
  TestSupport::WriteFile(m_root / "Data" / "media" / "jump2.wav", TestAudio::WavBytes(1100));
  Start();
  ASSERT_TRUE(m_service.PlaySound("jump2"));
  // The time limit turns a sound that never ends into a failed check below instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_service.IsPlaying("jump2") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(m_service.IsPlaying("jump2"));
  EXPECT_FALSE(m_service.PauseSound("jump2"));
  EXPECT_FALSE(m_service.StopSound("jump2"));
  EXPECT_TRUE(m_service.SetVolume("jump2", 0.3f));
  EXPECT_FLOAT_EQ(Entry("jump2")->GetVolume(), 0.3f);
}

TEST_F(SoundServiceTest, PauseResumeAndStopReachEverySound) {
  WriteMedia();
  Start();
  const char* playing[] = {"backgroundStage1", "backgroundForest", "Run", "Explosion"};
  for (const char* name : playing) ASSERT_TRUE(m_service.PlaySound(name));

  m_service.PauseAll();
  for (const char* name : playing) EXPECT_TRUE(ChannelPaused(Entry(name)->GetLastChannel())) << name;
  m_service.ResumeAll();
  for (const char* name : playing) EXPECT_FALSE(ChannelPaused(Entry(name)->GetLastChannel())) << name;

  // The kept sound is named in full, and the other three must stop. StopAll then ends that one
  // too.
  m_service.StopAllExcept("backgroundForest");
  for (const char* name : playing)
    EXPECT_EQ(m_service.IsPlaying(name), std::string(name) == "backgroundForest") << name;
  m_service.StopAll();
  for (const char* name : playing) EXPECT_FALSE(m_service.IsPlaying(name)) << name;
}

TEST_F(SoundServiceTest, UnknownNamesChangeNothingAndSayNothing) {
  WriteMedia();
  Start();
  ASSERT_TRUE(m_service.PlaySound("Run"));
  testing::internal::CaptureStdout();
  // This name is not in the table, so the calls have no entry to act on and must not print either.
  EXPECT_FALSE(m_service.PlaySound("teleport1"));
  EXPECT_FALSE(m_service.IsPlaying("teleport1"));
  EXPECT_FALSE(m_service.SetVolume("teleport1", 0.0f));
  EXPECT_FALSE(m_service.PauseSound("teleport1"));
  EXPECT_FALSE(m_service.StopSound("teleport1"));
  m_service.ResumeSound("teleport1");
  EXPECT_FALSE(m_service.PlaySound("run"));  // names match exactly
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Run was playing all along; a call that fell back on some other entry could show here as a stop
  // or a changed volume.
  EXPECT_TRUE(m_service.IsPlaying("Run"));
  EXPECT_FLOAT_EQ(ChannelVolume(Entry("Run")->GetLastChannel()), 1.0f);
}

TEST_F(SoundServiceTest, ARefusedPlayIsPrintedAndChangesNothing) {
  WriteMedia();
  Start();
  // The hundred starts have to be done before the first one-second sound ends, or a channel would
  // be free again for the next play.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(m_service.PlaySound("Run")) << i;  // every channel busy
  NamedSound* run = Entry("Run");
  FMOD::Channel* last = run->GetLastChannel();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m_service.PlaySound("Run"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FMOD error! (7) Error trying to allocate a channel.\n");
  // A refused play leaves no trace: the latest channel stays the same and the list stays at 100.
  EXPECT_EQ(run->GetLastChannel(), last);
  EXPECT_EQ(run->GetChannels().size(), 100u);
}

// Switching both flags off neither stops what is playing nor refuses a new play. Code that wants
// silence has to change volumes or stop sounds itself.
TEST_F(SoundServiceTest, FlagsOnlyStoreTheirValue) {
  WriteMedia();
  Start();
  ASSERT_TRUE(m_service.PlaySound("backgroundStage1"));
  m_service.SetMusicEnabled(false);
  m_service.SetEffectsEnabled(false);
  EXPECT_FALSE(m_service.IsMusicEnabled());
  EXPECT_FALSE(m_service.IsEffectsEnabled());
  EXPECT_TRUE(m_service.IsPlaying("backgroundStage1"));
  EXPECT_FALSE(ChannelPaused(Entry("backgroundStage1")->GetLastChannel()));
  EXPECT_TRUE(m_service.PlaySound("Explosion"));
}

TEST_F(SoundServiceTest, MasterVolumeIsTheMasterGroups) {
  WriteMedia({"run.wav"});
  Start();
  FMOD::ChannelGroup* group = nullptr;
  // The group is fetched from FMOD, so the check sees the volume in effect and not a number stored
  // in the service.
  ASSERT_EQ(m_service.GetSystem()->getMasterChannelGroup(&group), FMOD_OK);
  m_service.SetMasterVolume(0.25f);
  float volume = -1.0f;
  EXPECT_EQ(group->getVolume(&volume), FMOD_OK);
  EXPECT_FLOAT_EQ(volume, 0.25f);
  EXPECT_TRUE(m_service.OnUpdate());
}

TEST_F(SoundServiceTest, RemoveReleasesTheMixerForTheNextService) {
  WriteMedia();
  Start();
  ASSERT_TRUE(m_service.PlaySound("Run"));
  m_service.OnRemove();
  EXPECT_TRUE(m_service.GetSounds().empty());
  EXPECT_EQ(m_service.GetSystem(), nullptr);
  EXPECT_FALSE(m_service.PlaySound("Run"));
  // After removal an update still reports success, with no system left to update.
  EXPECT_TRUE(m_service.OnUpdate());
  m_service.SetMasterVolume(0.5f);  // without a system: nothing

  // A new instance can start only because the first has given up the mixer;
  // NoSoundSystemMeansNoService shows what happens otherwise. TearDown knows only m_service, so
  // this one is removed by hand.
  SoundService next;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(next.OnInit());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(next.PlaySound("Run"));
  next.OnRemove();
}

TEST_F(SoundServiceTest, NoSoundSystemMeansNoService) {
  WriteMedia();
  Start();
  SoundService second;  // the mixer is taken
  testing::internal::CaptureStdout();
  EXPECT_FALSE(second.OnInit());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FMOD error! (33) Cannot call this command after System::init.\n");
  // A failed start leaves no system behind, and the service that holds the mixer goes on playing.
  EXPECT_EQ(second.GetSystem(), nullptr);
  EXPECT_FALSE(second.PlaySound("Run"));
  EXPECT_TRUE(m_service.PlaySound("Run"));
}

}  // namespace
