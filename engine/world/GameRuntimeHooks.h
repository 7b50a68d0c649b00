#pragma once

// What the level layer needs of the game runtime's services. The game's services
// implement these; the level layer finds them by service id, never by their headers.

#include <string>

namespace Tamrin {

class Level;
class LevelComponent;

// Implemented by the network service (id 16).
class MultiplayerSessionHost {
 public:
  virtual ~MultiplayerSessionHost() = default;
  virtual void SetMultiplayerLevel(Level* level) = 0;
  virtual bool BeginSessions() = 0;
  virtual bool EndSessions() = 0;
  virtual void SetUpMultiplayerLevel(Level* level) = 0;
};

// Implemented by the UI-scene service (id 14): makes the level's UI scene (component
// kind 8) and adds it to the service's list.
class UISceneHost {
 public:
  virtual ~UISceneHost() = default;
  virtual LevelComponent* CreateUIScene(Level* level) = 0;
};

// Implemented by the network service (id 16): what the physics rules read of a
// multiplayer level and the flag they clear when a player dies.
class MultiplayerPhysicsHost {
 public:
  virtual ~MultiplayerPhysicsHost() = default;
  // True exactly while a multiplayer level is played (the local player entity is set).
  virtual bool IsMultiplayerActive() const = 0;
  virtual bool IsHost() const = 0;
  virtual void ClearLevelInProgress() = 0;
};

// Implemented by the sound service (id 13).
class SoundPlayerHost {
 public:
  virtual ~SoundPlayerHost() = default;
  // False for a name the service does not know.
  virtual bool PlayNamedSound(const std::string& name) = 0;
};

MultiplayerSessionHost* FindMultiplayerSessionHost();
UISceneHost* FindUISceneHost();
MultiplayerPhysicsHost* FindMultiplayerPhysicsHost();
SoundPlayerHost* FindSoundPlayerHost();

}  // namespace Tamrin
