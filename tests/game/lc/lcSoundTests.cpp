/*
 * Lua chunks call the sixteen lcSound functions, and the tests read the outcome from a real
 * SoundService and its FMOD channels. The fixture writes the sound files, loads the service from
 * them and opens a Lua state with the script classes registered; Stop undoes the last two steps,
 * so a test can run Stop and Start for a new service. Script results come back as Lua globals or
 * captured standard output. The table of cases restarts the service for each row, while the test
 * of ill-typed arguments keeps one service and compares snapshots. The last test removes the
 * service, then its manager.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/ServiceManager.h"
#include "game/LUAManager.h"
#include "game/RegisterLUAClass.h"
#include "game/SoundService.h"
#include "tests/common/TestSupport.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/platform/audio/WavBytes.h"

using namespace Tamrin;
using ScriptTest::RunLua;

namespace {

// The entry names that the prefix 'background' is expected to select. Comparing whole names, and
// not the prefix again, shows a call that reached one sound too many or too few.
const char* const kMusic[] = {"backgroundStage1", "backgroundRunning", "backgroundForest", "backgroundStage2",
                              "backgroundStage3"};

// Sixteen WAV names; SetUp adds Death.mp3 as the seventeenth file. File names and entry names
// differ: the tests play 'Run' and 'Bounce', while the files here are run.wav and Bounce3.wav.
const char* const kFiles[] = {"backgroundStage1.wav", "backgroundRunning.wav", "backgroundForest.wav",
                              "backgroundStage2.wav", "backgroundStage3.wav", "jump2.wav", "DoorOpen1.wav",
                              "Explosion1.wav", "Bounce3.wav", "Rocket8.wav", "die.wav", "success.wav",
                              "run.wav", "Collapse01.wav", "Collapse02.wav", "Collapse03.wav"};

bool IsMusic(const std::string& name) {
  for (const char* music : kMusic)
    if (name == music) return true;
  return false;
}

// Gives -1 for a null channel or a failed query. The tests expect volumes from 0 to 1, so a
// missing channel cannot pass for a silent one.
float ChannelVolume(FMOD::Channel* channel) {
  float volume = -1.0f;
  return channel && channel->getVolume(&volume) == FMOD_OK ? volume : -1.0f;
}

// A null channel counts as not paused, so Snapshot can pass a sound's last channel without testing
// it first. Where a live channel matters, the channel list or IsPlaying has to be checked as well.
bool ChannelPaused(FMOD::Channel* channel) {
  bool paused = false;
  if (channel) channel->getPaused(&paused);
  return paused;
}

// Reads the volume of the whole master group, which is where the tests look for the effect of
// ChangeAll_Volume. As in ChannelVolume, -1 marks a failure.
float MasterVolume(SoundService& service) {
  FMOD::ChannelGroup* group = nullptr;
  float volume = -1.0f;
  if (service.GetSystem()->getMasterChannelGroup(&group) == FMOD_OK && group) group->getVolume(&volume);
  return volume;
}

// What a script can change of one sound.
struct SoundState {
  // The entry's own volume, not the one read from a channel.
  float volume;
  size_t channels;
  bool playing;
  // Taken from the last channel alone, even when the sound has several.
  bool paused;
  // Lets EXPECT_EQ compare whole vectors of states. The floats must match exactly, which suits
  // calls that should change nothing.
  bool operator==(const SoundState&) const = default;
};

class lcSoundTest : public ScriptTest::ScriptFixture {
 public:  // the case checks below reach in
  // The media files have to be on disk before Start, which expects the new service to hold all its
  // sounds at once. The driver variable is set before that too, because SDL reads it when its
  // audio starts, and the dummy driver needs no sound device.
  void SetUp() override {
    ScriptFixture::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const char* file : kFiles)
      TestSupport::WriteFile(m_root / "Data" / "media" / file, TestAudio::WavBytes(22050));
    TestSupport::WriteFile(m_root / "Data" / "media" / "Death.mp3", TestAudio::Mp3Bytes(40));
    Start();
  }
  void TearDown() override {
    Stop();
    ScriptFixture::TearDown();
  }

  // A manager with a freshly loaded sound service and a state with the libraries.
  void Start() {
    // Assigning here replaces the old manager without the Shutdown call that Stop makes, so a
    // second Start has to follow a Stop. A failed ASSERT in this method ends Start, not the test
    // that called it.
    m_services = std::make_unique<ServiceManager>();
    testing::internal::CaptureStdout();
    // The result is kept and asserted after the capture has ended. Returning while it is open
    // would leave standard output redirected, and gtest allows one such capture at a time.
    const bool added = m_services->AddService(std::make_unique<SoundService>());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(added);
    m_sound = GetService<SoundService>();
    ASSERT_NE(m_sound, nullptr);
    // The sixteen names in kFiles plus Death.mp3.
    ASSERT_EQ(m_sound->GetSounds().size(), 17u);
    m_lua.CreateState();
    L = m_lua.GetLuaState();
    RegisterLUAClasses(L);
  }
  // The Lua state goes first, while the services its functions look up still exist. The null test
  // serves the last test in the file, which has already dropped m_services when TearDown arrives
  // here. The raw pointers are cleared because they must not outlive what they point to.
  void Stop() {
    m_lua.DestroyState();
    L = nullptr;
    if (m_services) m_services->Shutdown();
    m_services.reset();
    m_sound = nullptr;
  }

  // Matches the whole name, case included. An unknown name records a failure and yields the first
  // entry, since a reference has to refer to something; that needs a non-empty list, which the
  // count checked in Start ensures.
  NamedSound& Entry(const std::string& name) {
    for (const auto& entry : m_sound->GetSounds())
      if (entry->GetName() == name) return *entry;
    ADD_FAILURE() << "no entry " << name;
    return *m_sound->GetSounds().front();
  }
  // States are stored by position, without names, so two snapshots can be compared only if they
  // come from the same service with its entries in the same order.
  std::vector<SoundState> Snapshot() {
    std::vector<SoundState> states;
    for (const auto& entry : m_sound->GetSounds())
      states.push_back({entry->GetVolume(), entry->GetChannels().size(), m_sound->IsPlaying(entry->GetName()),
                        ChannelPaused(entry->GetLastChannel())});
    return states;
  }
  // Runs a chunk and returns what it printed to standard output.
  std::string Run(const std::string& chunk) {
    testing::internal::CaptureStdout();
    RunLua(L, chunk);
    return testing::internal::GetCapturedStdout();
  }
  // An unset global is nil and reads false, so a false result does not by itself show that the
  // chunk assigned the name. The pop leaves the Lua stack as it was.
  bool GlobalBool(const char* name) {
    lua_getglobal(L, name);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
  }

  // Owns the service that m_sound points to. m_sound and L are borrowed, and are set between Start
  // and Stop.
  std::unique_ptr<ServiceManager> m_services;
  SoundService* m_sound = nullptr;
  LUAManager m_lua;
  lua_State* L = nullptr;
};

TEST_F(lcSoundTest, PublishesTheSixteenFunctionsAndOnlyTheGettersReturnAValue) {
  // Fourteen functions here and the two getters below make the sixteen.
  const std::vector<std::string> setters = {
      "Play_Sound",          "Change_Volume",       "Pause_Sound",          "Resume_Sound",
      "PauseAll_Sound",      "ResumeAll_Sound",     "Stop_Sound",           "StopAll_Sound",
      "StopAllExcept_Sound", "ChangeAllStartingWith_Volume", "ChangeAll_Volume",
      "ChangeAllExceptStartingWith_Volume", "SetBoolBackgroundMusic", "SetBoolFxMusic"};
  std::set<std::string> expected(setters.begin(), setters.end());
  expected.insert({"GetBoolBackgroundMusic", "GetBoolFxMusic"});

  std::set<std::string> published;
  lua_getglobal(L, "lcSound");
  ASSERT_TRUE(lua_istable(L, -1));
  lua_pushnil(L);
  // lua_next takes the key on top of the stack and pushes the next key with its value, so the loop
  // pops the value alone and leaves the key for the next round. When the table is exhausted no key
  // remains, and the pop after the loop removes the table itself.
  while (lua_next(L, -2)) {
    EXPECT_TRUE(lua_iscfunction(L, -1)) << lua_tostring(L, -2);
    lua_pop(L, 1);
    published.insert(lua_tostring(L, -1));
  }
  lua_pop(L, 1);
  EXPECT_EQ(published, expected);

  for (const std::string& name : setters) {
    SCOPED_TRACE(name);
    // select('#', ...) counts the returned values, nil included, so a function that returned nil
    // would give 1 and fail. All fourteen get the same two arguments, whether or not they use
    // them.
    Run("count = select('#', lcSound." + name + "('Run', 1))");
    lua_getglobal(L, "count");
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_pop(L, 1);
  }
  // The braces collect everything a getter returns, so a length of 1 rules out extra values.
  RunLua(L,
         "music = {lcSound.GetBoolBackgroundMusic()} fx = {lcSound.GetBoolFxMusic()}\n"
         "ok = #music == 1 and #fx == 1 and type(music[1]) == 'boolean' and type(fx[1]) == 'boolean'");
  EXPECT_TRUE(GlobalBool("ok"));
}

// One row of the table: the script runs first, then check inspects the fixture and the service.
// The label names the row in the output of a failed check.
struct Case {
  const char* label;
  const char* script;
  std::function<void(lcSoundTest&, SoundService&)> check;
};

// Each case starts with Run, backgroundForest and Death playing.
const std::set<std::string> kStartedBefore = {"Run", "backgroundForest", "Death"};
class lcSoundCases : public lcSoundTest {
 protected:
  void Play() {
    for (const char* name : {"Run", "backgroundForest", "Death"}) ASSERT_TRUE(m_sound->PlaySound(name)) << name;
  }
};

TEST_F(lcSoundCases, EachFunctionReachesItsOperation) {
  const Case cases[] = {
      {"play starts at the current volume", "lcSound.Play_Sound('Death')",
       [](lcSoundTest& t, SoundService&) {
         // Play has already started Death once, so the script's call adds a second channel. It
         // starts at 0.4, Death's volume, which nothing has changed yet.
         NamedSound& death = t.Entry("Death");
         EXPECT_EQ(death.GetChannels().size(), 2u);
         EXPECT_FLOAT_EQ(ChannelVolume(death.GetLastChannel()), 0.4f);
         EXPECT_FALSE(ChannelPaused(death.GetLastChannel()));
       }},
      {"play of an unknown name plays nothing", "lcSound.Play_Sound('teleport1') lcSound.Play_Sound('run')",
       [](lcSoundTest& t, SoundService&) {
         // count gives 1 for the three sounds already started and 0 for the others, which is just
         // the number of channels expected. 'run' differs from 'Run' in case alone, and that is
         // enough to make it unknown.
         for (const auto& entry : t.m_sound->GetSounds())
           EXPECT_EQ(entry->GetChannels().size(), kStartedBefore.count(entry->GetName()))
               << entry->GetName();
       }},
      {"volume is factor times base on every channel", "lcSound.Play_Sound('Death') lcSound.Change_Volume('Death', 0.5)",
       [](lcSoundTest& t, SoundService&) {
         // Base 0.4 times factor 0.5 is 0.2. Death has two channels by now, one from Play and one
         // from the script, and both must follow the change.
         NamedSound& death = t.Entry("Death");
         EXPECT_FLOAT_EQ(death.GetVolume(), 0.2f);
         for (FMOD::Channel* channel : death.GetChannels()) EXPECT_FLOAT_EQ(ChannelVolume(channel), 0.2f);
         EXPECT_FLOAT_EQ(t.Entry("Run").GetVolume(), 1.0f);
       }},
      {"a numeric text factor reads as its number", "lcSound.Change_Volume('Run', '0.25')",
       [](lcSoundTest& t, SoundService&) {
         EXPECT_FLOAT_EQ(t.Entry("Run").GetVolume(), 0.25f);
         EXPECT_FLOAT_EQ(ChannelVolume(t.Entry("Run").GetLastChannel()), 0.25f);
       }},
      {"a factor that is not a number reads 0", "lcSound.Change_Volume('Run', 'loud')",
       [](lcSoundTest& t, SoundService&) {
         // An unreadable factor silences the sound; it does not leave the old volume in place.
         EXPECT_FLOAT_EQ(t.Entry("Run").GetVolume(), 0.0f);
         EXPECT_FLOAT_EQ(ChannelVolume(t.Entry("Run").GetLastChannel()), 0.0f);
       }},
      {"a missing factor reads 0", "lcSound.Change_Volume('Death')",
       [](lcSoundTest& t, SoundService&) { EXPECT_FLOAT_EQ(t.Entry("Death").GetVolume(), 0.0f); }},
      {"the music prefix silences the five music sounds", "lcSound.ChangeAllStartingWith_Volume('background', 0)",
       [](lcSoundTest& t, SoundService&) {
         for (const auto& entry : t.m_sound->GetSounds())
           EXPECT_FLOAT_EQ(entry->GetVolume(), IsMusic(entry->GetName()) ? 0.0f : entry->GetBaseVolume())
               << entry->GetName();
         EXPECT_FLOAT_EQ(ChannelVolume(t.Entry("backgroundForest").GetLastChannel()), 0.0f);
         EXPECT_FLOAT_EQ(ChannelVolume(t.Entry("Run").GetLastChannel()), 1.0f);
       }},
      {"all but the music prefix", "lcSound.ChangeAllExceptStartingWith_Volume('background', 0.5)",
       [](lcSoundTest& t, SoundService&) {
         // The factor applies to each sound's own base: Death goes from 0.4 to 0.2, while the
         // music stays at 1.0.
         for (const auto& entry : t.m_sound->GetSounds())
           EXPECT_FLOAT_EQ(entry->GetVolume(), IsMusic(entry->GetName()) ? 1.0f : 0.5f * entry->GetBaseVolume())
               << entry->GetName();
         EXPECT_FLOAT_EQ(ChannelVolume(t.Entry("Death").GetLastChannel()), 0.2f);
         EXPECT_FLOAT_EQ(ChannelVolume(t.Entry("backgroundForest").GetLastChannel()), 1.0f);
       }},
      {"a prefix that matches nothing", "lcSound.ChangeAllStartingWith_Volume('Collapse0', 0)",
       [](lcSoundTest& t, SoundService&) {
         // 'Collapse0' begins three of the file names but no entry name, so no volume moves: the
         // prefix is matched against entry names.
         for (const auto& entry : t.m_sound->GetSounds())
           EXPECT_FLOAT_EQ(entry->GetVolume(), entry->GetBaseVolume()) << entry->GetName();
       }},
      {"master volume", "lcSound.ChangeAll_Volume(0.25)",
       [](lcSoundTest&, SoundService& s) { EXPECT_FLOAT_EQ(MasterVolume(s), 0.25f); }},
      {"master volume that is not a number reads 0", "lcSound.ChangeAll_Volume('half')",
       [](lcSoundTest&, SoundService& s) { EXPECT_FLOAT_EQ(MasterVolume(s), 0.0f); }},
      {"pause one sound", "lcSound.Pause_Sound('Run')",
       [](lcSoundTest& t, SoundService&) {
         EXPECT_TRUE(ChannelPaused(t.Entry("Run").GetLastChannel()));
         EXPECT_FALSE(ChannelPaused(t.Entry("Death").GetLastChannel()));
       }},
      {"resume one sound", "lcSound.PauseAll_Sound() lcSound.Resume_Sound('Run')",
       [](lcSoundTest& t, SoundService&) {
         // Resuming Run must leave the other two paused, so the pause is undone per sound even
         // when it was set for all of them.
         EXPECT_FALSE(ChannelPaused(t.Entry("Run").GetLastChannel()));
         EXPECT_TRUE(ChannelPaused(t.Entry("Death").GetLastChannel()));
         EXPECT_TRUE(ChannelPaused(t.Entry("backgroundForest").GetLastChannel()));
       }},
      {"resume everything", "lcSound.PauseAll_Sound() lcSound.ResumeAll_Sound()",
       [](lcSoundTest& t, SoundService&) {
         for (const char* name : {"Run", "Death", "backgroundForest"})
           EXPECT_FALSE(ChannelPaused(t.Entry(name).GetLastChannel())) << name;
       }},
      {"stop one sound", "lcSound.Stop_Sound('Death')",
       [](lcSoundTest&, SoundService& s) {
         EXPECT_FALSE(s.IsPlaying("Death"));
         EXPECT_TRUE(s.IsPlaying("Run"));
       }},
      {"stop everything", "lcSound.StopAll_Sound()",
       [](lcSoundTest&, SoundService& s) {
         for (const char* name : {"Run", "Death", "backgroundForest"}) EXPECT_FALSE(s.IsPlaying(name)) << name;
       }},
      {"stop all but the forest music", "lcSound.StopAllExcept_Sound('backgroundForest')",
       [](lcSoundTest&, SoundService& s) {
         EXPECT_TRUE(s.IsPlaying("backgroundForest"));
         EXPECT_FALSE(s.IsPlaying("Run"));
         EXPECT_FALSE(s.IsPlaying("Death"));
       }},
      {"music flag off keeps the music playing",
       "lcSound.SetBoolBackgroundMusic(false) result = lcSound.GetBoolBackgroundMusic()",
       [](lcSoundTest& t, SoundService& s) {
         // Clearing the flag neither stops nor pauses music that is already playing, and the
         // effects flag is separate.
         EXPECT_FALSE(t.GlobalBool("result"));
         EXPECT_FALSE(s.IsMusicEnabled());
         EXPECT_TRUE(s.IsEffectsEnabled());
         EXPECT_TRUE(s.IsPlaying("backgroundForest"));
         EXPECT_FALSE(ChannelPaused(t.Entry("backgroundForest").GetLastChannel()));
       }},
      {"effects flag off", "lcSound.SetBoolFxMusic(nil) result = lcSound.GetBoolFxMusic()",
       [](lcSoundTest& t, SoundService& s) {
         EXPECT_FALSE(t.GlobalBool("result"));
         EXPECT_FALSE(s.IsEffectsEnabled());
         EXPECT_TRUE(s.IsMusicEnabled());
         EXPECT_TRUE(s.IsPlaying("Death"));
       }},
      {"every value but nil and false is true",
       "lcSound.SetBoolFxMusic(false) lcSound.SetBoolBackgroundMusic(false)\n"
       "lcSound.SetBoolFxMusic(0) lcSound.SetBoolBackgroundMusic('')\n"
       "result = lcSound.GetBoolFxMusic() and lcSound.GetBoolBackgroundMusic()",
       [](lcSoundTest& t, SoundService& s) {
         // Both flags are cleared first, so the final true has to come from the second pair of
         // calls. In Lua the number 0 counts as true, unlike in C++.
         EXPECT_TRUE(t.GlobalBool("result"));
         EXPECT_TRUE(s.IsEffectsEnabled());
         EXPECT_TRUE(s.IsMusicEnabled());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The scripts change volumes, flags and the master volume, so each row gets a new service.
    // Stop comes first because SetUp or the row before has left one running.
    Stop();
    Start();
    Play();
    EXPECT_EQ(Run(c.script), "");
    c.check(*this, *m_sound);
    // This covers unknown names and unreadable factors too: they are handled without a log line.
    EXPECT_TRUE(LogLines().empty());
  }
}

TEST_F(lcSoundCases, ArgumentsOfTheWrongKindNeverRaiseAndChangeNothing) {
  // Names that have no text form address nothing, even for the "all except" calls.
  const char* const calls[] = {
      "lcSound.Play_Sound()",
      "lcSound.Play_Sound(nil)",
      "lcSound.Play_Sound({})",
      "lcSound.Play_Sound(true)",
      "lcSound.Play_Sound(print)",
      "lcSound.Stop_Sound({'Run'})",
      "lcSound.Pause_Sound(false)",
      "lcSound.Resume_Sound()",
      "lcSound.StopAllExcept_Sound()",
      "lcSound.StopAllExcept_Sound(nil)",
      "lcSound.StopAllExcept_Sound({})",
      "lcSound.Change_Volume(nil, 0)",
      "lcSound.Change_Volume({}, 0)",
      "lcSound.ChangeAllStartingWith_Volume(nil, 0)",
      "lcSound.ChangeAllExceptStartingWith_Volume()",
      "lcSound.ChangeAllExceptStartingWith_Volume(true, 0)",
      "lcSound.ChangeAllExceptStartingWith_Volume({}, 0)",
      "lcSound:Stop_Sound('Run')",  // method syntax: argument 1 is the table
  };
  // One service is enough for the whole list, since no call in it should leave a trace that the
  // next could trip over.
  Play();
  const std::vector<SoundState> before = Snapshot();
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(call), "");
    // For the "all except" calls this separates a missing name from one that merely matches
    // nothing: treated as the latter, it would stop or change every sound.
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(lcSoundCases, ANumberNameIsReadAsItsText) {
  Play();
  // No sound is called "1", so a number addresses nothing and "all except 1" is all.
  EXPECT_EQ(Run("lcSound.Stop_Sound(1) lcSound.Change_Volume(1, 0)"), "");
  EXPECT_TRUE(m_sound->IsPlaying("Run"));
  EXPECT_FLOAT_EQ(Entry("Run").GetVolume(), 1.0f);
  // Unlike nil, 1 has a text form, so the call goes ahead and spares a name that no sound has.
  EXPECT_EQ(Run("lcSound.StopAllExcept_Sound(1)"), "");
  for (const char* name : {"Run", "Death", "backgroundForest"}) EXPECT_FALSE(m_sound->IsPlaying(name)) << name;
}

TEST_F(lcSoundCases, ARefusedPlayPrintsTheFmodLineAndTheScriptGoesOn) {
  // Play is not called first, because its three sounds would take channels that these hundred
  // need.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(m_sound->PlaySound("Run")) << i;  // every channel busy
  // The refusal is printed but raises no Lua error, so the assignment after the call still runs.
  EXPECT_EQ(Run("lcSound.Play_Sound('Bounce') after = true"),
            "FMOD error! (7) Error trying to allocate a channel.\n");
  EXPECT_TRUE(GlobalBool("after"));
  EXPECT_TRUE(Entry("Bounce").GetChannels().empty());
}

// Every function once, with arguments that would change something if a service were
// found.
const char* const kEveryCall =
    "lcSound.Play_Sound('Run') lcSound.Change_Volume('Run', 0) lcSound.Pause_Sound('Run')\n"
    "lcSound.Resume_Sound('Run') lcSound.PauseAll_Sound() lcSound.ResumeAll_Sound()\n"
    "lcSound.Stop_Sound('Run') lcSound.StopAll_Sound() lcSound.StopAllExcept_Sound('x')\n"
    "lcSound.ChangeAllStartingWith_Volume('background', 0) lcSound.ChangeAll_Volume(0)\n"
    "lcSound.ChangeAllExceptStartingWith_Volume('background', 0)\n"
    "lcSound.SetBoolBackgroundMusic(true) lcSound.SetBoolFxMusic(true)\n"
    "music = lcSound.GetBoolBackgroundMusic() fx = lcSound.GetBoolFxMusic()\n"
    "kinds = type(music) .. type(fx)";

TEST_F(lcSoundTest, WithoutASoundServiceNothingHappensAndTheGettersSayFalse) {
  // Shutdown takes the service away but leaves the manager, which is the setting for the first
  // round of the loop. m_sound is cleared because it pointed into that service.
  m_services->Shutdown();
  m_sound = nullptr;
  ASSERT_EQ(GetService<SoundService>(), nullptr);

  for (const bool withManager : {true, false}) {
    SCOPED_TRACE(withManager ? "manager without the service" : "no manager");
    // The manager is dropped in the second round, so the order of the two values in the loop
    // matters.
    if (!withManager) m_services.reset();
    EXPECT_EQ(Run(kEveryCall), "");
    EXPECT_FALSE(GlobalBool("music"));
    EXPECT_FALSE(GlobalBool("fx"));
    lua_getglobal(L, "kinds");
    // GlobalBool reads nil as false too, so the type names are what shows that both getters
    // returned real booleans. They do so although the setters had just been given true.
    EXPECT_STREQ(lua_tostring(L, -1), "booleanboolean");
    lua_pop(L, 1);
  }
}

}  // namespace
