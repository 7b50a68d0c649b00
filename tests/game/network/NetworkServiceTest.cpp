// The network service of one game instance against the real server and bot players.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <limits>

#include <unistd.h>

#include <filesystem>

#include "engine/asset/Asset.h"
#include "engine/core/Log.h"
#include "engine/scene/MeshObject.h"
#include "game/InputKey.h"
#include "game/InputMsg.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "tests/engine/world/WorldTestSupport.h"
#include "tests/game/network/NetworkTestSupport.h"

namespace NetworkTest {
namespace {

constexpr uint32_t kPlayerStates = 0x10000003;
constexpr uint32_t kExplosion = 0x10000004;
constexpr uint32_t kRockStates = 0x10000005;
constexpr uint32_t kGrabRock = 0x10000006;
constexpr uint32_t kReleaseRock = 0x10000007;

constexpr float kIdentity[4] = {0, 0, 0, 1};

void ExpectAt(const Vec3F& got, float x, float y, float z, const std::string& what) {
  EXPECT_EQ(got.x, x) << what;
  EXPECT_EQ(got.y, y) << what;
  EXPECT_EQ(got.z, z) << what;
}

std::string OwnerOf(NetworkService* network, const std::string& rock) {
  for (const MovableRockRecord& record : network->GetMovableRocks())
    if (record.rockName == rock) return record.ownerName;
  return "<no record>";
}

using NetworkService_ = GameInstance;

TEST_F(NetworkService_, HostPlaysTheLevelWithOneBot) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Connect();
  EXPECT_EQ(network->GetHostName(), "user0");
  EXPECT_TRUE(network->IsHost());

  Bot bot;
  ASSERT_TRUE(bot.Join());
  ASSERT_EQ(bot.welcome.count, 1u);
  const uint16_t gamePort = bot.welcome.users[0].port;
  EXPECT_EQ(gamePort, network->GetLocalPort());
  ASSERT_TRUE(Pump([&] { return Notices().size() >= 2; }));
  EXPECT_EQ(Notices()[0], std::make_pair(1, std::string(NetworkService::kNoticeConnected)));
  EXPECT_EQ(Notices()[1], std::make_pair(2, std::string(NetworkService::kNoticePartner)));

  network->SetUpMultiplayerLevel(level);
  ASSERT_EQ(network->GetMainCharacter(), Find("MainChar"));
  ExpectAt(TranslationOf("MainChar"), -75, 71, -910, "main character at the first spawn");
  ASSERT_NE(Find("user1"), nullptr) << "avatar of the bot";
  ExpectAt(TranslationOf("user1"), 13, 71, -910, "avatar at the bot's spawn");
  EXPECT_EQ(network->GetMovableRocks().size(), 2u);
  EXPECT_EQ(network->GetExplosiveRocks().size(), 1u);

  // About a hundred PlayerStates a second reach the bot, naming the host at its spawn.
  const size_t before = bot.Count(kPlayerStates);
  PumpFor(1000);
  const size_t sent = bot.Count(kPlayerStates) - before;
  EXPECT_GE(sent, 70u);
  EXPECT_LE(sent, 130u);
  std::vector<ServerTest::Received> states = bot.Frames(kPlayerStates);
  ASSERT_FALSE(states.empty());
  const std::vector<uint8_t>& first = states.front().payload;
  ASSERT_EQ(first.size(), 124u);
  EXPECT_EQ(U32At(first, 0), 2u);
  EXPECT_EQ(NameAt(first, 4), "user0");
  EXPECT_EQ(F32At(first, 36), -75.0f);
  EXPECT_EQ(NameAt(first, 64), "user1");
  EXPECT_GT(bot.Count(kRockStates), 50u) << "the host sends rock states";

  // The bot's own state moves its avatar.
  const float there[3] = {1, 2, 3};
  bot.Send(gamePort, kPlayerStates, PlayerStates("user1", there, kIdentity));
  ASSERT_TRUE(Pump([&] { return TranslationOf("user1").x == 1.0f; }));
  ExpectAt(TranslationOf("user1"), 1, 2, 3, "avatar after the bot's state");

  // The host arbitrates the bot's grab and tells it the rock is held.
  const float velocity[3] = {0, 1, 0};
  bot.Send(gamePort, kGrabRock, GrabRock("user1", "MovableRock_0", velocity));
  ASSERT_TRUE(Pump([&] { return OwnerOf(network, "MovableRock_0") == "user1"; }));
  const size_t rockFrames = bot.Count(kRockStates);
  ASSERT_TRUE(Pump([&] {
    std::vector<ServerTest::Received> rocks = bot.Frames(kRockStates);
    return rocks.size() > rockFrames && rocks.back().payload[4 + 32] == 1;
  })) << "rock states report the grab";
  bot.Send(gamePort, kReleaseRock, ReleaseRock("user1"));
  ASSERT_TRUE(Pump([&] { return OwnerOf(network, "MovableRock_0").empty(); }));

  // Both characters at the end trigger complete the level, and every later touch says so again.
  const Guid trigger = Find("changelevel_trigger_0")->GetGuid();
  auto touch = [&](const std::string& who) {
    PostMsg(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, Find(who)->GetGuid(), trigger, Vec3F()));
  };
  touch("MainChar");
  PumpFor(50);
  EXPECT_TRUE(Texts(MessageType::LevelNotify).empty()) << "one character alone completes nothing";
  touch("user1");
  ASSERT_TRUE(Pump([&] { return Texts(MessageType::LevelNotify).size() == 1; }));
  EXPECT_EQ(Texts(MessageType::LevelNotify)[0], "Net_LevelCompleted");
  EXPECT_FALSE(network->IsLevelInProgress());
  touch("MainChar");
  ASSERT_TRUE(Pump([&] { return Texts(MessageType::LevelNotify).size() == 2; }));
}

// Forged or foreign datagrams, each followed by a sound one from another peer: once
// the sound one shows, the forged one has been handled and must have changed nothing.
enum class From { Bot, OtherPeer, Stranger };

struct Forgery {
  const char* what;
  From from;
  uint32_t protocol;
  std::vector<uint8_t> payload;
};

TEST_F(NetworkService_, ForgedDatagramsChangeNothing) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Connect();
  Bot bot, other;
  ASSERT_TRUE(bot.Join());
  ASSERT_TRUE(other.Join());
  const uint16_t gamePort = bot.welcome.users[0].port;
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 2; }));
  network->SetUpMultiplayerLevel(level);
  ASSERT_NE(Find("user1"), nullptr);
  ASSERT_NE(Find("user2"), nullptr);
  const float home[3] = {7, 7, 7};
  bot.Send(gamePort, kPlayerStates, PlayerStates("user1", home, kIdentity));
  bot.Send(gamePort, kGrabRock, GrabRock("user1", "MovableRock_0", kIdentity));
  ASSERT_TRUE(Pump([&] { return OwnerOf(network, "MovableRock_0") == "user1" && TranslationOf("user1").x == 7; }));

  const float forged[3] = {50, 50, 50};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float notANumber[3] = {nan, 0, 0};
  const float zeroRotation[4] = {0, 0, 0, 0};
  const std::vector<Forgery> forgeries = {
      {"an endpoint the server never named", From::Stranger, kPlayerStates, PlayerStates("user1", forged, kIdentity)},
      {"a peer naming another player", From::OtherPeer, kPlayerStates, PlayerStates("user1", forged, kIdentity)},
      {"a non-finite position", From::Bot, kPlayerStates, PlayerStates("user1", notANumber, kIdentity)},
      {"a zero rotation", From::Bot, kPlayerStates, PlayerStates("user1", forged, zeroRotation)},
      {"rock states sent to the host", From::Bot, kRockStates, RockStates("MovableRock_1", true, forged, kIdentity)},
      {"a grab in another player's name", From::Bot, kGrabRock, GrabRock("user2", "MovableRock_1", kIdentity)},
      {"a grab from an endpoint never named", From::Stranger, kGrabRock, GrabRock("user2", "MovableRock_1", kIdentity)},
      {"a release in another player's name", From::OtherPeer, kReleaseRock, ReleaseRock("user1")},
      {"an explosion of an entity that is no explosive rock", From::Bot, kExplosion, Explosion("MainChar", 50.0f)},
      // The level started with user1: a third player steers no rock and explodes nothing.
      {"a third player's grab", From::OtherPeer, kGrabRock, GrabRock("user2", "MovableRock_1", kIdentity)},
      {"a third player's grab of a held rock", From::OtherPeer, kGrabRock, GrabRock("user2", "MovableRock_0", kIdentity)},
      {"a third player's explosion", From::OtherPeer, kExplosion, Explosion("ExplosiveRock_0", 50.0f)},
  };
  float marker = 100.0f;
  for (const Forgery& f : forgeries) {
    if (f.from == From::Stranger) SendAsStranger(gamePort, f.protocol, f.payload);
    else (f.from == From::Bot ? bot : other).Send(gamePort, f.protocol, f.payload);
    marker += 1.0f;
    const float sound[3] = {marker, 0, 0};
    other.Send(gamePort, kPlayerStates, PlayerStates("user2", sound, kIdentity));
    ASSERT_TRUE(Pump([&] { return TranslationOf("user2").x == marker; })) << f.what;
    ExpectAt(TranslationOf("user1"), 7, 7, 7, f.what);
    ExpectAt(TranslationOf("MovableRock_1"), 0, 0, 0, f.what);
    EXPECT_EQ(OwnerOf(network, "MovableRock_0"), "user1") << f.what;
    EXPECT_EQ(OwnerOf(network, "MovableRock_1"), "") << f.what;
    EXPECT_TRUE(Texts(MessageType::DeleteEntityRequest).empty()) << f.what;
  }

  // After the third player's grabs both players' states still flow, and the holder
  // may grab its rock again and release it.
  const float moved[3] = {8, 8, 8};
  bot.Send(gamePort, kPlayerStates, PlayerStates("user1", moved, kIdentity));
  ASSERT_TRUE(Pump([&] { return TranslationOf("user1").x == 8; }));
  EXPECT_EQ(OwnerOf(network, "MovableRock_1"), "");
  bot.Send(gamePort, kGrabRock, GrabRock("user1", "MovableRock_0", kIdentity));
  bot.Send(gamePort, kReleaseRock, ReleaseRock("user1"));
  ASSERT_TRUE(Pump([&] { return OwnerOf(network, "MovableRock_0").empty(); }));

  // A real explosive rock explodes once: it is deleted and an explosion takes its place.
  bot.Send(gamePort, kExplosion, Explosion("ExplosiveRock_0", 50.0f));
  ASSERT_TRUE(Pump([&] { return Texts(MessageType::DeleteEntityRequest).size() == 1; }));
  EXPECT_NE(Find("Explosion_0"), nullptr);
  EXPECT_TRUE(network->GetExplosiveRocks().empty());

  // A player leaving during the level is announced to the level.
  other.Leave();
  ASSERT_TRUE(Pump([&] { return !Texts(MessageType::LevelNotify).empty(); }));
  EXPECT_EQ(Texts(MessageType::LevelNotify)[0], "Net_UserDisconneced");
}


// A third user that connects to the server and never answers a datagram: the two
// players' states go on flowing both ways, before and after it leaves.
TEST_F(NetworkService_, ASilentClientLeavesThePlayersStatesFlowing) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Connect();
  Bot bot;
  ASSERT_TRUE(bot.Join());
  ServerTest::Client silent;
  ASSERT_TRUE(silent.connect());
  // Its endpoint exists, so no refusal tells the game it is gone: it just never answers.
  const int silentUdp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(silent.localPort());
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silentUdp, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 2; }));
  network->SetUpMultiplayerLevel(level);
  const uint16_t gamePort = network->GetLocalPort();

  auto statesFlow = [&](const char* when) {
    SCOPED_TRACE(when);
    // The host's states reach the bot at their own rate (about a hundred a second).
    const size_t before = bot.Count(kPlayerStates);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Pump([&] { return bot.Count(kPlayerStates) >= before + 50; }, 10000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << "50 states took that long";
    // And every state of the bot moves its avatar.
    for (int i = 1; i <= 20; ++i) {
      const float there[3] = {float(i), 2, 3};
      bot.Send(gamePort, kPlayerStates, PlayerStates("user1", there, kIdentity));
      ASSERT_TRUE(Pump([&] { return TranslationOf("user1").x == float(i); })) << i;
    }
  };
  statesFlow("beside the silent client");
  silent.close();
  statesFlow("after it left");
  ::close(silentUdp);
}

// One frame from the partner's endpoint with a sequence far ahead of its own: it
// neither moves the avatar nor makes the partner's next frames stale.
TEST_F(NetworkService_, AForgedFarAheadFrameSilencesNobody) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Connect();
  Bot bot;
  ASSERT_TRUE(bot.Join());
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 1; }));
  network->SetUpMultiplayerLevel(level);
  const uint16_t gamePort = network->GetLocalPort();
  const float home[3] = {7, 7, 7};
  bot.Send(gamePort, kPlayerStates, PlayerStates("user1", home, kIdentity));
  ASSERT_TRUE(Pump([&] { return TranslationOf("user1").x == 7; }));
  const float forged[3] = {50, 50, 50};
  bot.SendWithSequence(gamePort, 0xFFFFFFF0u, kPlayerStates, PlayerStates("user1", forged, kIdentity));
  for (int i = 1; i <= 5; ++i) {
    const float there[3] = {float(i), 0, 0};
    bot.Send(gamePort, kPlayerStates, PlayerStates("user1", there, kIdentity));
    ASSERT_TRUE(Pump([&] { return TranslationOf("user1").x == float(i); })) << "the partner's frame " << i;
  }
  // The game's own states still reach the bot.
  const size_t before = bot.Count(kPlayerStates);
  ASSERT_TRUE(Pump([&] { return bot.Count(kPlayerStates) >= before + 20; }));
}

TEST_F(NetworkService_, NonHostTakesRockStatesOnlyFromTheHost) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Bot host;
  ASSERT_TRUE(host.Join());
  Connect();
  auto partnerNotices = [&] {
    size_t n = 0;
    for (const auto& notice : Notices()) n += notice.first == 2;
    return n;
  };
  ASSERT_TRUE(Pump([&] { return partnerNotices() == 1; })) << "a Welcome naming one other player";
  Bot third;
  ASSERT_TRUE(third.Join());
  ASSERT_TRUE(Pump([&] { return partnerNotices() == 2; })) << "and every later UserJoined";
  EXPECT_FALSE(network->IsHost());
  EXPECT_EQ(network->GetHostName(), "user0");
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 2; }));
  const uint16_t gamePort = third.welcome.users[1].port;
  network->SetUpMultiplayerLevel(level);
  ExpectAt(TranslationOf("MainChar"), 13, 71, -910, "the second player's spawn");
  ExpectAt(TranslationOf("user0"), -75, 71, -910, "the host's avatar");

  const float forged[3] = {9, 9, 9}, real[3] = {4, 5, 6};
  third.Send(gamePort, kRockStates, RockStates("MovableRock_0", true, forged, kIdentity));
  host.Send(gamePort, kRockStates, RockStates("MovableRock_1", true, real, kIdentity));
  ASSERT_TRUE(Pump([&] { return TranslationOf("MovableRock_1").x == 4.0f; }));
  ExpectAt(TranslationOf("MovableRock_1"), 4, 5, 6, "the host's word on a rock");
  ExpectAt(TranslationOf("MovableRock_0"), 0, 0, 0, "a non-host's word on a rock");
  for (const MovableRockRecord& record : network->GetMovableRocks())
    EXPECT_EQ(record.grabbed, record.rockName == "MovableRock_1") << record.rockName;

  // Only the host arbitrates: a grab sent to another player changes nothing there.
  host.Send(gamePort, kGrabRock, GrabRock("user0", "MovableRock_0", kIdentity));
  third.Send(gamePort, kPlayerStates, PlayerStates("user2", real, kIdentity));
  ASSERT_TRUE(Pump([&] { return TranslationOf("user2").x == 4.0f; }));
  EXPECT_EQ(OwnerOf(network, "MovableRock_0"), "");
  EXPECT_EQ(host.Count(kRockStates), 0u) << "only the host sends rock states";
}

// The level file places the character at the first spawn; the second player's body
// must start at its own spawn, at the character's full size, and the avatar's body
// take its settings from it.
TEST_F(NetworkService_, TheGuestsCharacterStartsAtItsSpawnWithItsBody) {
  ASSERT_TRUE(StartServer());
  MakeLevel(true);
  Bot host;
  ASSERT_TRUE(host.Join());
  Connect();
  network->SetUpMultiplayerLevel(level);
  RigidBody& body = *PhysicsPropertyOf(Find("MainChar"))->m_pBody->m_pRigidBody;
  ExpectAt(body.m_Position, 13, 71, -910, "the body at the guest's spawn");
  PumpFor(100);
  ExpectAt(TranslationOf("MainChar"), 13, 71, -910, "and the character stays there");
}

TEST_F(NetworkService_, SetUpBeforeTheWelcomeWaitsForIt) {
  MakeLevel();
  ASSERT_TRUE(StartServer());
  // A stopped server still completes the handshake but sends no Welcome, as the
  // editor sees it when it sets the level up right after starting the sessions.
  server.signal(SIGSTOP);
  ASSERT_TRUE(network->BeginSessions());
  network->SetUpMultiplayerLevel(level);
  PumpFor(50);
  EXPECT_EQ(network->GetMainCharacter(), nullptr);
  ExpectAt(TranslationOf("MainChar"), 0, 0, 0, "nothing set up before the Welcome");
  server.signal(SIGCONT);
  ASSERT_TRUE(Pump([&] { return network->GetMainCharacter() != nullptr; }));
  ExpectAt(TranslationOf("MainChar"), -75, 71, -910, "set up once the Welcome came");
}

TEST_F(NetworkService_, LosingTheServerQuitsWithANotice) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Connect();
  network->SetUpMultiplayerLevel(level);
  server.signal(SIGKILL);
  server.waitExit();
  ASSERT_TRUE(Pump([&] { return !network->HasSessions(); }));
  EXPECT_EQ(Texts(MessageType::QuitLevelRequest).size(), 1u);
  ASSERT_FALSE(Notices().empty());
  EXPECT_EQ(Notices().back(), std::make_pair(-1, std::string(NetworkService::kNoticeFailed)));
  EXPECT_EQ(network->GetMainCharacter(), nullptr);
  EXPECT_TRUE(network->GetPeers().empty());
  EXPECT_EQ(postal->HandlerCount(MessageType::QuitLevelRequest), 1u) << "only the test's own recorder is left";
}

TEST_F(NetworkService_, AConnectThatNeverCompletesFails) {
  // Nothing listens: the connect is refused, which the session does not report.
  network->SetConnectTimeout(300);
  PostMsg(SimpleMsg::Create(MessageType::ConnectionRequest));
  ASSERT_TRUE(Pump([&] { return !Notices().empty(); }));
  EXPECT_EQ(Notices().back(), std::make_pair(-1, std::string(NetworkService::kNoticeFailed)));
  EXPECT_FALSE(network->HasSessions());
}

TEST_F(NetworkService_, EverySessionStartsClean) {
  RenderTest::StartLog();
  EXPECT_FALSE(network->EndSessions()) << "no session: nothing to end";
  EXPECT_EQ(RenderTest::LogText(), "") << "and nothing logged";

  ASSERT_TRUE(StartServer());
  Connect();
  Bot first;
  ASSERT_TRUE(first.Join());
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 1; }));
  first.Leave();
  PostMsg(SimpleMsg::Create(MessageType::ConnectionRequest));
  ASSERT_TRUE(Pump([&] { return network->GetMyIndex() == 0 && network->HasSessions() && !network->GetHostName().empty(); }));
  EXPECT_TRUE(network->GetPeers().empty()) << "the last session's peers are gone";
  EXPECT_EQ(postal->HandlerCount(MessageType::LoadMultiplayerLevelRequest), 1u);
  EXPECT_EQ(postal->HandlerCount(MessageType::QuitLevelRequest), 2u);  // the service's and the recorder's

  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadMultiplayerLevelRequest, "../Data/Level/Multi.lvl"));
  ASSERT_TRUE(Pump([&] { return !Texts(MessageType::LoadLevelRequest).empty(); }));
  EXPECT_EQ(Texts(MessageType::LoadLevelRequest)[0], "../Data/Level/Multi.lvl");

  // Quitting a level ends the sessions whether or not a level was set up.
  PostMsg(SimpleMsg::Create(MessageType::QuitLevelRequest));
  ASSERT_TRUE(Pump([&] { return !network->HasSessions(); }));
  EXPECT_EQ(postal->HandlerCount(MessageType::LoadMultiplayerLevelRequest), 0u);
}

// With bodies: the host reports where its rocks' bodies are, takes a grabbed rock's
// velocity from its holder, and an explosion pushes the bodies around it.
TEST_F(NetworkService_, TheHostDrivesRockBodies) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Entity* rock = AddBodyRock("MovableRock_7", Vec3F(3, 4, 5));
  Entity* bomb = AddBodyRock("ExplosiveRock_7", Vec3F(10, 4, 5));
  Entity* near = AddBodyRock("Pebble", Vec3F(12, 4, 5));
  Connect();
  Bot bot;
  ASSERT_TRUE(bot.Join());
  const uint16_t gamePort = bot.welcome.users[0].port;
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 1; }));
  network->SetUpMultiplayerLevel(level);
  RigidBody& body = *PhysicsPropertyOf(rock)->m_pBody->m_pRigidBody;
  // A rock at rest sleeps: the holder's velocity must wake it.
  body.SetAwake(false);

  const float velocity[3] = {0, 0, 2};
  bot.Send(gamePort, kGrabRock, GrabRock("user1", "MovableRock_7", velocity));
  ASSERT_TRUE(Pump([&] { return body.m_Velocity.z > 0.0f; }));
  ExpectAt(body.m_Velocity, 0, 0, 2, "the holder's velocity");
  ASSERT_TRUE(Pump([&] {
    for (const ServerTest::Received& r : bot.Frames(kRockStates)) {
      const std::vector<uint8_t>& p = r.payload;
      for (uint32_t i = 0; i < U32At(p, 0); ++i)
        if (NameAt(p, 4 + 64 * i) == "MovableRock_7" && p[4 + 64 * i + 32] == 1 && F32At(p, 4 + 64 * i + 44) > 5.0f)
          return true;
    }
    return false;
  })) << "rock states carry the moving body, held";

  const Vec3F before = PhysicsPropertyOf(near)->m_pBody->m_pRigidBody->m_Velocity;
  bot.Send(gamePort, kExplosion, Explosion("ExplosiveRock_7", 50.0f));
  ASSERT_TRUE(Pump([&] { return !Texts(MessageType::DeleteEntityRequest).empty(); }));
  PumpFor(50);
  EXPECT_GT(PhysicsPropertyOf(near)->m_pBody->m_pRigidBody->m_Velocity.x, before.x + 50.0f) << "pushed away";
  (void)bomb;
}

// A player who does not host grabs a rock with the left button: it tells the host at
// every interval while it holds the rock, and releases it on the button's release.
TEST_F(NetworkService_, AnotherPlayerGrabsAndReleasesARock) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Entity* rock = AddBodyRock("MovableRock_9", Vec3F(0, 0, 0));
  Bot host;
  ASSERT_TRUE(host.Join());
  Connect();
  ASSERT_FALSE(network->IsHost());
  network->SetUpMultiplayerLevel(level);
  network->SetPickRaySource([](Ray& ray) {
    ray.origin = Vec3F(0, 10, 0);
    ray.direction = Vec3F(0, -1, 0);
    ray.length = 100.0f;
    return true;
  });
  auto mouse = [&](int32_t type, int32_t button) {
    PostMsg(InputMsg::Create(type, InputDevice::Mouse, button, Vec2I{0, 0}));
  };
  mouse(MessageType::InputDeviceDown, 2);  // the right button grabs nothing
  PumpFor(30);
  EXPECT_FALSE(network->IsGrabbedRock(rock));
  mouse(MessageType::InputDeviceDown, 1);
  ASSERT_TRUE(Pump([&] { return network->IsGrabbedRock(rock); }));
  EXPECT_EQ(OwnerOf(network, "MovableRock_9"), "user1");
  ASSERT_TRUE(Pump([&] { return host.Count(kGrabRock) >= 5; })) << "the holder repeats its grab";
  const std::vector<uint8_t> grab = host.Frames(kGrabRock).back().payload;
  EXPECT_EQ(NameAt(grab, 0), "user1");
  EXPECT_EQ(NameAt(grab, 32), "MovableRock_9");

  mouse(MessageType::InputDeviceUp, 1);
  ASSERT_TRUE(Pump([&] { return host.Count(kReleaseRock) >= 1; }));
  EXPECT_EQ(host.Count(kReleaseRock), 1u) << "an event arrives once, however often it was resent";
  EXPECT_EQ(NameAt(host.Frames(kReleaseRock)[0].payload, 0), "user1");
  EXPECT_FALSE(network->IsGrabbedRock(rock));
  EXPECT_EQ(OwnerOf(network, "MovableRock_9"), "");
}

// The host simulates the rocks, so the holder carries one by the velocity it sends:
// towards the point of its view's ray as deep as the rock was picked, however the
// view moves, at a bounded speed.
TEST_F(NetworkService_, TheHolderCarriesItsRockAlongItsView) {
  ASSERT_TRUE(StartServer());
  MakeLevel();
  Entity* rock = AddBodyRock("MovableRock_4", Vec3F(0, 0, 0));
  Bot host;
  ASSERT_TRUE(host.Join());
  Connect();
  network->SetUpMultiplayerLevel(level);
  Ray view;
  view.origin = Vec3F(0, 0.5f, -20);
  view.direction = Vec3F(0, 0, 1);
  view.length = 100.0f;
  network->SetPickRaySource([&](Ray& ray) {
    ray = view;
    return true;
  });
  PostMsg(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Mouse, 1, Vec2I{0, 0}));
  ASSERT_TRUE(Pump([&] { return network->IsGrabbedRock(rock); }));
  RigidBody& body = *PhysicsPropertyOf(rock)->m_pBody->m_pRigidBody;
  EXPECT_TRUE(body.m_IsGrabbed);

  // The last grab the host heard, once one has come after the view changed.
  auto velocityAfter = [&](size_t sent) {
    Pump([&] { return host.Count(kGrabRock) > sent + 2; });
    const std::vector<uint8_t> grab = host.Frames(kGrabRock).back().payload;
    return Vec3F(F32At(grab, 64), F32At(grab, 68), F32At(grab, 72));
  };
  struct Case {
    const char* what;
    Vec3F origin, direction;
    Vec3F velocity;
  };
  const Case cases[] = {
      // Still held where it was picked: 20 along the ray, level with its top half.
      {"the view unmoved", {0, 0.5f, -20}, {0, 0, 1}, {0, 5, 0}},
      {"the view stepped aside", {3, 0.5f, -20}, {0, 0, 1}, {30, 5, 0}},
      // 20 along the turned ray is far: the rock goes there at the top speed.
      {"the view turned", {0, 0.5f, -20}, {1, 0, 0}, Vec3F(20, 0.5f, -20) * (120.0f / std::sqrt(800.25f))},
  };
  for (const Case& c : cases) {
    view.origin = c.origin;
    view.direction = c.direction;
    const Vec3F v = velocityAfter(host.Count(kGrabRock));
    EXPECT_NEAR(v.x, c.velocity.x, 0.01f) << c.what;
    EXPECT_NEAR(v.y, c.velocity.y, 0.01f) << c.what;
    EXPECT_NEAR(v.z, c.velocity.z, 0.01f) << c.what;
  }

  PostMsg(InputMsg::Create(MessageType::InputDeviceUp, InputDevice::Mouse, 1, Vec2I{0, 0}));
  ASSERT_TRUE(Pump([&] { return host.Count(kReleaseRock) == 1; }));
  EXPECT_FALSE(body.m_IsGrabbed);
}

// The shipped level through the level service, as the game window loads it: each
// character greys out the hand its player does not use, and the avatar, rocks and
// goal are the level's own.
TEST_F(NetworkService_, TheShippedLevelIsSetUpForBothPlayers) {
  for (const char* file : {"Data/Level/Multi.lvl", "Data/Package/Multi.apg", "Data/Package/Default.apg"}) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::filesystem::copy_file(TestSupport::SourceDir() / file, file);
  }
  ASSERT_TRUE(StartServer());
  Connect();
  Bot guest;
  ASSERT_TRUE(guest.Join());
  const uint16_t gamePort = guest.welcome.users[0].port;
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 1; }));
  std::filesystem::create_directory("Exe");
  ASSERT_EQ(::chdir("Exe"), 0);
  level = levels->CreateLevel(NewGuid(), "../Data/Level/Multi.lvl", false);
  ASSERT_EQ(::chdir(".."), 0);
  ASSERT_NE(level, nullptr);

  Entity* me = Find("MainChar");
  Entity* avatar = Find("user1");
  ASSERT_EQ(network->GetMainCharacter(), me);
  ASSERT_NE(avatar, nullptr);
  ExpectAt(TranslationOf("MainChar"), -75, 71, -910, "the host at the first spawn");
  ExpectAt(TranslationOf("user1"), 13, 71, -910, "the guest's avatar at the second");
  auto handMaterial = [&](Entity* e, const char* hand) -> Material* {
    auto* mesh = dynamic_cast<MeshObject*>(e->GetSceneNode()->FindByName(hand));
    return mesh ? mesh->GetMaterialInstance().GetMaterial() : nullptr;
  };
  auto* empty = dynamic_cast<AssetMaterial*>(assets->FindAssetByName(AssetType::Material, "empty_hand"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(handMaterial(me, "left_hand"), empty->GetMaterial()) << "the host does not use its left hand";
  EXPECT_NE(handMaterial(me, "right_hand"), empty->GetMaterial());
  EXPECT_EQ(handMaterial(avatar, "right_hand"), empty->GetMaterial()) << "nor the guest its right one";
  EXPECT_NE(handMaterial(avatar, "left_hand"), empty->GetMaterial());
  EXPECT_EQ(network->GetMovableRocks().size(), 3u);
  EXPECT_EQ(network->GetExplosiveRocks().size(), 2u);

  // The guest's state reaches its avatar, and both at the goal complete the level.
  const float there[3] = {-31, 80, -700};
  guest.Send(gamePort, kPlayerStates, PlayerStates("user1", there, kIdentity));
  ASSERT_TRUE(Pump([&] { return TranslationOf("user1").z == -700.0f; }));
  const Guid goal = Find("changelevel_trigger_0")->GetGuid();
  for (Entity* who : {me, avatar})
    PostMsg(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, goal, who->GetGuid(), Vec3F()));
  ASSERT_TRUE(Pump([&] { return !Texts(MessageType::LevelNotify).empty(); }));
  EXPECT_EQ(Texts(MessageType::LevelNotify)[0], "Net_LevelCompleted");

  // The game window deletes the level at once: the service keeps none of its entities,
  // and what still arrives for them waits harmlessly.
  levels->DestroyLevel(level->GetGuid());
  level = nullptr;
  EXPECT_EQ(network->GetMainCharacter(), nullptr);
  EXPECT_TRUE(network->GetAvatars().empty());
  EXPECT_TRUE(network->GetMovableRocks().empty());
  EXPECT_TRUE(network->GetExplosiveRocks().empty());
  guest.Send(gamePort, kPlayerStates, PlayerStates("user1", there, kIdentity));
  guest.Send(gamePort, kExplosion, Explosion("ExplosiveRock_0", 50.0f));
  PostMsg(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, goal, goal, Vec3F()));
  PumpFor(100);
  EXPECT_TRUE(Texts(MessageType::DeleteEntityRequest).empty());
}

// The editor: creating the multiplayer level starts the sessions, destroying it ends
// them, and the page hears nothing meanwhile.
TEST_F(NetworkService_, TheEditorsMultiplayerLevelRunsTheSessionsQuietly) {
  ASSERT_TRUE(StartServer());
  TestSupport::WriteFile("Config.ini", "Editor 1 FileLog 0 DebugConsole 0 ServerIP 127.0.0.1 ServerPort 11550");
  manager->GetConfig().LoadINI("Config.ini");
  // The game's layout: the working folder beside the content folder.
  std::filesystem::create_directories("Data/Level");
  WorldTest::WriteBytes("Data/Level/Multi.lvl", WorldTest::LevelFile({}, WorldTest::SettingsValues{}));
  std::filesystem::create_directory("Exe");
  ASSERT_EQ(::chdir("Exe"), 0);
  Level* multi = levels->CreateLevel(NewGuid(), "../Data/Level/Multi.lvl", true);
  ASSERT_EQ(::chdir(".."), 0);
  ASSERT_NE(multi, nullptr);
  EXPECT_TRUE(network->HasSessions());
  ASSERT_TRUE(Pump([&] { return network->GetMyIndex() >= 0; }));
  Bot partner;
  ASSERT_TRUE(partner.Join());
  ASSERT_TRUE(Pump([&] { return network->GetPeers().size() == 1; }));
  PumpFor(50);
  EXPECT_TRUE(Notices().empty()) << "no notice while the editor's level is set";
  levels->DestroyLevel(multi->GetGuid());
  EXPECT_FALSE(network->HasSessions());
}

}  // namespace
}  // namespace NetworkTest
