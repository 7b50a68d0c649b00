#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Guid.h"
#include "engine/core/Message.h"
#include "engine/core/Mutex.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Service.h"
#include "engine/core/Vec.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/properties/EntityModelNetworkProperty.h"
#include "network/Messages.h"

namespace Tamrin {

class Entity;
class Level;
class TCPClientSession;
class UDPClientSession;

// One player of the session, me included, as the server introduced it.
struct PlayerRecord {
  std::string name;
  Vec3F position;  // the spawn
  Vec3F rotation;  // degrees, always zero
  Vec3F scale = Vec3F(15.0f, 15.0f, 15.0f);
};

// Where another player's datagrams come from and go to. Only the server sets it.
struct PeerRecord {
  std::string name;
  std::string address;
  uint16_t port = 0;
};

struct MovableRockRecord {
  std::string ownerName;  // empty: nobody holds the rock
  bool grabbed = false;   // host: the owner is set; others: the host's last word
  std::string rockName;   // kept here so network threads never read the entity
  Entity* rock = nullptr;
};

// The multiplayer client: the sessions to the server and to the other players, the
// records they fill and the queues through which network threads reach the engine.
// Network threads touch no engine object: they change records under the lock and
// queue what the main thread applies in OnUpdate.
class NetworkService : public Service,
                       public MultiplayerSessionHost,
                       public MultiplayerGameState,
                       public NetworkPropertyHost {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::NetworkService;
  static constexpr const char* kMultiplayerLevelPath = "../Data/Level/Multi.lvl";
  static constexpr uint32_t kDefaultConnectTimeoutMs = 5000;
  // A held rock is steered to stay where it was picked along the view: it closes the
  // gap in about this long, never faster than the top speed.
  static constexpr float kCarrySeconds = 0.1f;
  static constexpr float kMaxCarrySpeed = 120.0f;

  static constexpr const char* kNoticeConnected = "> Connection to server successful. Waiting for partner...";
  static constexpr const char* kNoticePartner =
      "> Partner connected. Ready to go!<br><br>Press 'A' to load multiplayer level.";
  static constexpr const char* kNoticeFailed =
      "> Connection to server failed!<br><br>Press 'B' to go back to New Game menu.";

  NetworkService();
  ~NetworkService() override;

  bool OnInit() override;
  bool OnUpdate() override;
  void OnRemove() override;

  // MultiplayerSessionHost
  void SetMultiplayerLevel(Level* level) override { m_pEditorLevel = level; }
  bool BeginSessions() override;
  // Ends running sessions and forgets everything they learnt; false when none ran.
  bool EndSessions() override;
  void SetUpMultiplayerLevel(Level* level) override;

  // MultiplayerGameState
  bool IsMultiplayerActive() const override { return m_pMainCharacter != nullptr; }
  void ClearLevelInProgress() override;

  // NetworkPropertyHost (and the host flag for the physics rules)
  void SetMainCharacter(Entity* entity) override;
  void AddRemotePlayer(Entity* entity) override;
  void AddMovableRock(Entity* entity) override;
  void AddExplosiveRock(Entity* entity) override;
  void ForgetEntity(Entity* entity) override;
  bool HasMainCharacter() override { return m_pMainCharacter != nullptr; }
  bool IsHost() const override;
  bool IsGrabbedRock(const Entity* entity) override;
  void SendPlayerStates() override;
  void SendRockStates() override;
  void SendGrabRock() override;

  void SendMovableRockStates(const Zemtal::RockState* states, uint32_t count);
  void SendExplosion(const std::string& rockName, float radius);
  void SendReleaseRock();

  // Replaces the game camera's ray through the centre of the view, for picking rocks.
  void SetPickRaySource(std::function<bool(Ray&)> source) { m_pickRay = std::move(source); }
  // How long a connect may take before the start counts as failed.
  void SetConnectTimeout(uint32_t ms) { m_connectTimeoutMs = ms; }

  // Read by scripts and tests.
  Entity* GetMainCharacter() const { return m_pMainCharacter; }
  const std::vector<Entity*>& GetAvatars() const { return m_avatars; }
  const std::vector<Entity*>& GetExplosiveRocks() const { return m_explosiveRocks; }
  std::vector<PlayerRecord> GetPlayers();
  std::vector<PeerRecord> GetPeers();
  std::vector<MovableRockRecord> GetMovableRocks();
  int32_t GetMyIndex();
  std::string GetHostName();
  bool IsLevelInProgress() const { return m_levelInProgress; }
  bool HasSessions() const { return m_spTcp != nullptr || m_spUdp != nullptr; }
  uint16_t GetLocalPort() const;

 private:
  friend class TCPClientSession;
  friend class UDPClientSession;

  struct Pose {
    std::string name;
    Vec3F vector;  // position, or velocity for body states and rock velocities
    QuaternionF rotation;
  };
  struct Explosion {
    std::string rockName;
    float radius;
  };

  void RegisterHandlers();
  void UnregisterHandlers();
  void RegisterSessionHandlers();
  void UnregisterSessionHandlers();
  bool OnConnectionRequest(Message* message);
  bool OnClearNetworkData(Message* message);
  bool OnLoadMultiplayerLevelRequest(Message* message);
  bool OnQuitLevelRequest(Message* message);
  bool OnTriggerNotify(Message* message);
  bool OnInputDeviceDown(Message* message);
  bool OnInputDeviceUp(Message* message);
  // The view's centre ray; `report` says whether a missing camera is an assertion.
  bool PickRay(Ray& ray, bool report = true);
  // The velocity that carries the held rock towards its place in front of my view.
  Vec3F CarryVelocity(Entity* rock);
  bool OnLevelRemoved(Message* message);
  bool OnEntityRemoved(Message* message);

  // Called on the network threads, which hold no service lock when they call.
  // Each names its session: a session that was ended or replaced is not heard.
  void OnConnected(const void* session);
  void OnDisconnected(const void* session);
  void OnWelcome(const void* session, const Zemtal::WelcomePayload& welcome);
  void OnUserJoined(const void* session, const Zemtal::UserRecord& user);
  void OnUserLeft(const void* session, const Zemtal::UserLeftPayload& left);
  // True once a main character is set and some peer is known; packets wait until then.
  bool ReadyForPeers();
  void OnDatagram(const void* session, uint32_t protocol, const uint8_t* payload, uint32_t length, const char* address,
                  uint16_t port);

  // Main thread.
  void Drain();
  void SetUpLevel(Level* level);
  void CreateAvatar(Level* level, const PlayerRecord& player);
  void ApplyExplosion(const Explosion& explosion);
  void ApplyPose(const std::vector<Entity*>& candidates, const Pose& pose);
  Entity* FindAvatar(const std::string& name) const;
  MovableRockRecord* FindMovableRock(const std::string& name);
  Entity* FindExplosiveRock(const std::string& name) const;
  void RemoveExplosiveRock(Entity* rock);
  void ClearLevelState();
  void EndRunningSessions();
  void PostNotice(const char* text, int32_t code);
  void QueueMessage(const MessagePtr& message);
  // supersedeKey: see Zemtal::NetworkSession::queueReliable (0 for events).
  bool SendToPeer(const PeerRecord& peer, uint32_t protocol, const uint8_t* payload, uint32_t length,
                  uint32_t supersedeKey = 0);
  void SendToEveryPeer(uint32_t protocol, const uint8_t* payload, uint32_t length, uint32_t supersedeKey = 0);
  bool FindHostPeer(PeerRecord& peer);
  const std::string* FindPeerNameLocked(const char* address, uint16_t port) const;
  std::string MyNameLocked() const;
  // Under the lock: the UDP session takes frames from this endpoint and sends to it.
  void AdmitPeerLocked(const PeerRecord& peer);
  // Under the lock: whether rock and explosion messages of this sender are taken; the
  // first refusal of each sender is logged.
  bool FromLevelPartnerLocked(const std::string& sender, const char* what);
  // The entity's body pose, or its Transform when it has no body.
  bool ReadPose(Entity* entity, Vec3F& position, QuaternionF& orientation);

  std::unique_ptr<TCPClientSession> m_spTcp;
  std::unique_ptr<UDPClientSession> m_spUdp;
  Level* m_pEditorLevel = nullptr;
  int32_t m_myIndex = -1;
  std::vector<PlayerRecord> m_players;
  Entity* m_pMainCharacter = nullptr;
  std::vector<Entity*> m_avatars;
  std::vector<Entity*> m_explosiveRocks;
  std::vector<MovableRockRecord> m_movableRocks;
  // Index into m_movableRocks of the rock I hold, -1 when none; records never move
  // while one is held, but an index survives the vector growing.
  int32_t m_grabbedRock = -1;
  // How far along the view's ray the held rock was picked; it is carried at that depth.
  float m_holdDepth = 0.0f;
  std::unique_ptr<Mutex> m_spLock;

  std::vector<MessagePtr> m_messagesToPost;
  std::vector<Pose> m_rockVelocities;
  std::vector<Pose> m_avatarTransforms;
  std::vector<Pose> m_avatarBodyStates;
  std::vector<Pose> m_rockStates;
  std::vector<Explosion> m_explosions;

  std::string m_hostName;
  bool m_isHost = false;
  std::vector<PeerRecord> m_peers;
  bool m_levelInProgress = true;
  bool m_reachedEnd = false;
  bool m_partnerReachedEnd = false;
  // The goal, by Guid: it has no network property to say when it leaves.
  Guid m_endTrigger;
  bool m_hasEndTrigger = false;
  std::vector<std::string> m_heardFrom;  // players whose state has arrived this session
  // The partner the level started with: the first player the server named to me.
  std::string m_levelPartner;
  std::vector<std::string> m_refusedSenders;  // warned of once each

  // A set-up asked for before the Welcome: done once it arrives.
  Guid m_pendingSetUpLevel;
  bool m_setUpPending = false;
  bool m_connected = false;        // written by the TCP thread under the lock
  bool m_connectFailed = false;    // a notice -1 is due from the main thread
  uint32_t m_connectStartMs = 0;
  uint32_t m_connectTimeoutMs = kDefaultConnectTimeoutMs;
  bool m_sessionHandlers = false;
  bool m_readyForPeers = false;    // mirrors main character + peers for the UDP thread
  std::function<bool(Ray&)> m_pickRay;
};

}  // namespace Tamrin
