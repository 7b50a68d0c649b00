/*
 * Passes script calls for playing, pausing, stopping and scaling sounds on to the sound service.
 * The service is looked up afresh on every call, and without it the commands do nothing and the
 * queries answer false. Functions that take a name or prefix share WithName, which checks the
 * argument before running their operation; the others call the service directly.
 */
#include "game/lc/lcSound.h"

#include <string>

#include <lua.hpp>

#include "engine/core/ServiceManager.h"
#include "game/RegisterLUAClass.h"
#include "game/ScriptArgs.h"
#include "game/SoundService.h"

namespace Tamrin {

namespace {

// A game without a mixer runs without the sound service; its scripts still call us.
SoundService* Sound() { return GetService<SoundService>(); }

// Argument 1 as a sound name or prefix. Only strings and numbers have a text form;
// anything else would read as the empty text, which every "except" operation would
// take as "everything", so such a call does nothing.
bool ReadName(lua_State* L, std::string& name) {
  // The type is checked before conversion. A missing argument has type LUA_TNONE and is refused
  // like nil, while the number 12 is accepted as a name.
  const int type = lua_type(L, 1);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
  GetArg<std::string>(L, name);
  return true;
}

// lua_tonumber gives 0 for a missing or non-numeric argument, so a volume call without a factor
// passes 0. No range is enforced here.
float ReadFactor(lua_State* L, int index) { return float(lua_tonumber(L, index)); }

// The shape of every name-only function.
template <class Operation>
int WithName(lua_State* L, Operation operation) {
  SoundService* sound = Sound();
  std::string name;
  // The operation runs only with both a service and a readable name. Otherwise the call ends
  // quietly, and in either case the script gets no result.
  if (sound && ReadName(L, name)) operation(*sound, name);
  return 0;
}

int PlaySound(lua_State* L) {
  return WithName(L, [](SoundService& s, const std::string& name) { s.PlaySound(name); });
}

int ChangeVolume(lua_State* L) {
  // The factor is read up front and captured by value, because the operation receives only the
  // service and the name.
  const float factor = ReadFactor(L, 2);
  return WithName(L, [factor](SoundService& s, const std::string& name) { s.SetVolume(name, factor); });
}

int PauseSound(lua_State* L) {
  return WithName(L, [](SoundService& s, const std::string& name) { s.PauseSound(name); });
}

int ResumeSound(lua_State* L) {
  return WithName(L, [](SoundService& s, const std::string& name) { s.ResumeSound(name); });
}

int PauseAll(lua_State*) {
  if (SoundService* sound = Sound()) sound->PauseAll();
  return 0;
}

int ResumeAll(lua_State*) {
  if (SoundService* sound = Sound()) sound->ResumeAll();
  return 0;
}

int StopSound(lua_State* L) {
  return WithName(L, [](SoundService& s, const std::string& name) { s.StopSound(name); });
}

int StopAll(lua_State*) {
  if (SoundService* sound = Sound()) sound->StopAll();
  return 0;
}

// The argument names what is spared, so a refused name must stop the call: passing on an empty one
// would widen what gets stopped.
int StopAllExcept(lua_State* L) {
  return WithName(L, [](SoundService& s, const std::string& name) { s.StopAllExcept(name); });
}

int ChangeAllStartingWithVolume(lua_State* L) {
  const float factor = ReadFactor(L, 2);
  return WithName(L, [factor](SoundService& s, const std::string& prefix) {
    s.SetVolumeWithPrefix(prefix, factor);
  });
}

// There is no name here, so the factor is argument 1 rather than 2, and WithName is not used.
int ChangeAllVolume(lua_State* L) {
  if (SoundService* sound = Sound()) sound->SetMasterVolume(ReadFactor(L, 1));
  return 0;
}

int ChangeAllExceptStartingWithVolume(lua_State* L) {
  const float factor = ReadFactor(L, 2);
  return WithName(L, [factor](SoundService& s, const std::string& prefix) {
    s.SetVolumeExceptPrefix(prefix, factor);
  });
}

// False means either that music is off or that there is no sound service; a script cannot tell the
// two apart.
int GetBoolBackgroundMusic(lua_State* L) {
  SoundService* sound = Sound();
  lua_pushboolean(L, sound && sound->IsMusicEnabled() ? 1 : 0);
  return 1;
}

int GetBoolFxMusic(lua_State* L) {
  SoundService* sound = Sound();
  lua_pushboolean(L, sound && sound->IsEffectsEnabled() ? 1 : 0);
  return 1;
}

// Read by Lua truth, so 0 enables music; only nil, false or no argument disables it.
int SetBoolBackgroundMusic(lua_State* L) {
  if (SoundService* sound = Sound()) sound->SetMusicEnabled(lua_toboolean(L, 1) != 0);
  return 0;
}

int SetBoolFxMusic(lua_State* L) {
  if (SoundService* sound = Sound()) sound->SetEffectsEnabled(lua_toboolean(L, 1) != 0);
  return 0;
}

}  // namespace

// The strings are the names scripts call, so changing one breaks the scripts that use it, whatever
// the C++ function is called.
void lcSound::Register(LUAClassFunctionArray& functions) {
  functions.Add("Play_Sound", PlaySound);
  functions.Add("Change_Volume", ChangeVolume);
  functions.Add("Pause_Sound", PauseSound);
  functions.Add("Resume_Sound", ResumeSound);
  functions.Add("PauseAll_Sound", PauseAll);
  functions.Add("ResumeAll_Sound", ResumeAll);
  functions.Add("Stop_Sound", StopSound);
  functions.Add("StopAll_Sound", StopAll);
  functions.Add("StopAllExcept_Sound", StopAllExcept);
  functions.Add("ChangeAllStartingWith_Volume", ChangeAllStartingWithVolume);
  functions.Add("ChangeAll_Volume", ChangeAllVolume);
  functions.Add("ChangeAllExceptStartingWith_Volume", ChangeAllExceptStartingWithVolume);
  functions.Add("GetBoolBackgroundMusic", GetBoolBackgroundMusic);
  functions.Add("GetBoolFxMusic", GetBoolFxMusic);
  functions.Add("SetBoolBackgroundMusic", SetBoolBackgroundMusic);
  functions.Add("SetBoolFxMusic", SetBoolFxMusic);
}

}  // namespace Tamrin
