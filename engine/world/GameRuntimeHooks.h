#pragma once

// What the level layer needs of the game runtime's services. The game's services
// implement these; the level layer finds them by service id, never by their headers.

#include <string>

namespace Tamrin {

class Level;
class UIScene;

// Implemented by the network service (id 16).
class MultiplayerSessionHost {
 public:
  virtual ~MultiplayerSessionHost() = default;
  virtual void SetMultiplayerLevel(Level* level) = 0;
  virtual bool BeginSessions() = 0;
  virtual bool EndSessions() = 0;
  virtual void SetUpMultiplayerLevel(Level* level) = 0;
};

// Implemented by the UI-scene service (id 14): the levels' UI scenes (component kind
// 8), whose objects it updates every pass.
class UISceneHost {
 public:
  virtual ~UISceneHost() = default;
  virtual void AddUIScene(UIScene* scene) = 0;
  virtual void RemoveUIScene(UIScene* scene) = 0;
};

// Implemented by the network service (id 16): what the world reads of a multiplayer
// game, and the flag the physics rules clear when a player dies.
class MultiplayerGameState {
 public:
  virtual ~MultiplayerGameState() = default;
  // True exactly while a multiplayer level is played (the local player entity
  // "MainChar" is known).
  virtual bool IsMultiplayerActive() const = 0;
  // This player hosts the session.
  virtual bool IsHost() const = 0;
  virtual void ClearLevelInProgress() = 0;
};

// Implemented by the sound service (id 13): plays one sound of its table by name.
class NamedSoundPlayer {
 public:
  virtual ~NamedSoundPlayer() = default;
  // False, playing nothing, for a name not in the table.
  virtual bool PlayNamedSound(const std::string& name) = 0;
};

MultiplayerSessionHost* FindMultiplayerSessionHost();
MultiplayerGameState* FindMultiplayerGameState();
UISceneHost* FindUISceneHost();
NamedSoundPlayer* FindNamedSoundPlayer();

}  // namespace Tamrin
