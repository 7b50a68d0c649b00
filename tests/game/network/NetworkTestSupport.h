// A game instance's services and scripted bot players around the real server, which
// runs in a network namespace of the test's own. The bots speak the frame and the
// acknowledgement from their own codec, so a shared mistake cannot hide.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/asset/AssetManager.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModel.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"
#include "game/network/NetworkService.h"
#include "tests/server/ServerHarness.h"

namespace NetworkTest {

using namespace Tamrin;

// Little-endian payload bytes, written field by field.
struct Payload {
  std::vector<uint8_t> bytes;
  Payload& U32(uint32_t v);
  Payload& U8(uint8_t v);
  Payload& F32(float v);
  Payload& Name(const std::string& name);  // a 32-byte field
  Payload& Zeros(size_t n);
};

std::vector<uint8_t> PlayerStates(const std::string& name, const float position[3], const float rotation[4]);
std::vector<uint8_t> GrabRock(const std::string& player, const std::string& rock, const float velocity[3]);
std::vector<uint8_t> ReleaseRock(const std::string& player);
std::vector<uint8_t> RockStates(const std::string& rock, bool grabbed, const float position[3],
                                const float rotation[4]);
std::vector<uint8_t> Explosion(const std::string& rock, float radius);

// One frame from a UDP endpoint that no Welcome or UserJoined named.
void SendAsStranger(uint16_t to, uint32_t protocol, const std::vector<uint8_t>& payload);

float F32At(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset);
std::string NameAt(const std::vector<uint8_t>& bytes, size_t offset);

// A player played by the test: its server connection and its UDP endpoint on the
// same local port, which acknowledges every frame it receives and keeps them.
class Bot {
 public:
  ~Bot();
  // Connects, binds the UDP endpoint and waits for the Welcome.
  bool Join();
  void Send(uint16_t port, uint32_t protocol, const std::vector<uint8_t>& payload);
  // One frame with a sequence of the test's choosing; the bot's own count goes on as before.
  void SendWithSequence(uint16_t port, uint32_t sequence, uint32_t protocol, const std::vector<uint8_t>& payload);
  // Frames of that protocol received so far.
  std::vector<ServerTest::Received> Frames(uint32_t protocol);
  size_t Count(uint32_t protocol);
  void Leave();

  ServerTest::Client tcp;
  ServerTest::Welcome welcome;
  uint16_t port = 0;

 private:
  void ReceiveLoop();

  int m_udp = -1;
  uint32_t m_sequence = 0;
  std::thread m_receiver;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<ServerTest::Received> m_frames;
  std::map<uint64_t, uint32_t> m_lastSequence;  // by sender address and port
};

// A message the game posted, as the page or the game window would take it.
struct SeenMessage {
  int32_t type;
  std::string text;
  int32_t code;
};

// One game instance (the services the network service works with) beside the
// server in a fresh network namespace.
class GameInstance : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool StartServer();
  // Runs update passes until done() holds or the time is up.
  bool Pump(const std::function<bool()>& done, int timeoutMs = 3000);
  void PumpFor(int ms);
  void Connect();
  // A level named as the multiplayer level with MainChar, the end trigger, rocks and
  // the avatar model, as the shipped level holds them.
  // mainCharBody: the character has a rigid body too.
  Level* MakeLevel(bool mainCharBody = false);
  // An instance of the model with a rigid body (a unit sphere, no damping) at that place.
  Entity* AddBodyOf(const char* model, const std::string& name, const Vec3F& at);
  Entity* AddBodyRock(const std::string& name, const Vec3F& at) { return AddBodyOf("Rock", name, at); }
  Entity* Find(const std::string& name);
  Vec3F TranslationOf(const std::string& name);
  std::vector<std::pair<int32_t, std::string>> Notices();
  std::vector<std::string> Texts(int32_t type);

  std::unique_ptr<ServiceManager> manager;
  PostalService* postal = nullptr;
  LevelService* levels = nullptr;
  NetworkService* network = nullptr;
  AssetManager* assets = nullptr;
  Level* level = nullptr;
  ServerTest::ServerProcess server;

  std::vector<SeenMessage> seen;

 private:
  std::vector<std::unique_ptr<EntityModel>> m_templates;
};

}  // namespace NetworkTest
