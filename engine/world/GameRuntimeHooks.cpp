/*
 * Looks up runtime services by id and returns each as the interface asked for, or null without a
 * service manager or when the service lacks that interface.
 */
#include "engine/world/GameRuntimeHooks.h"

#include "engine/core/ServiceManager.h"

namespace Tamrin {

namespace {

template <class Interface>
Interface* FindServiceInterface(uint32_t id) {
  ServiceManager* manager = ServiceManager::Instance();
  return manager ? dynamic_cast<Interface*>(manager->FindService(id)) : nullptr;
}

}  // namespace

MultiplayerSessionHost* FindMultiplayerSessionHost() {
  return FindServiceInterface<MultiplayerSessionHost>(ServiceId::NetworkService);
}

MultiplayerGameState* FindMultiplayerGameState() {
  // Same id as the session host: one service object answers through two interfaces.
  return FindServiceInterface<MultiplayerGameState>(ServiceId::NetworkService);
}

UISceneHost* FindUISceneHost() { return FindServiceInterface<UISceneHost>(ServiceId::UISceneService); }

NamedSoundPlayer* FindNamedSoundPlayer() {
  return FindServiceInterface<NamedSoundPlayer>(ServiceId::SoundService);
}

}  // namespace Tamrin
