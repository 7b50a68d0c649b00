/*
 * Runs one game instance inside the test process and gives it a real server and scripted players
 * to talk to. The fixture builds the services and records selected messages, and time in the game
 * advances only while Pump updates the service manager. A Bot joins the server over TCP, then
 * exchanges scrambled frames with the game over UDP, its own thread acknowledging and storing what
 * arrives. The payload builders and the readers at byte offsets are two halves of the same
 * little-endian layouts, so a change to one needs the other changed too. A test starts the server
 * before connecting, and makes a level before it looks up entities by name.
 */
#include "tests/game/network/NetworkTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetPackage.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/ObjectFactory.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "engine/render/Mesh.h"
#include "engine/scene/MeshObject.h"
#include "game/ScriptProperty.h"
#include "game/UIMessages.h"
#include "tests/common/TestSupport.h"

namespace NetworkTest {

namespace {

using Clock = std::chrono::steady_clock;

// The scrambler's three constants, as every program of the system uses them.
constexpr uint16_t kK = 0xC1A7, kM = 0x6B1D, kA = 0x3C59;

// Each byte is XORed with the high byte of a running 16-bit state, so the first one always meets
// 0xC1. The state then advances by the scrambled byte, not the plain one, which is why c is saved
// before b is overwritten. The product stays below 2^31 (65535 * 27421 is about 1.8e9), so the
// promoted int cannot overflow before the cast cuts it to 16 bits.
std::vector<uint8_t> Unscramble(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out(p, p + n);
  uint16_t s = kK;
  for (uint8_t& b : out) {
    const uint8_t c = b;
    b = uint8_t(c ^ (s >> 8));
    s = uint16_t(uint16_t(s + c) * kM + kA);
  }
  return out;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Matches the handler signature of the postal service, with the recording vector passed as the
// object. A message that carries neither a notice nor a string is still stored, with empty text
// and code 0, so that tests can count it. False leaves the message to the handlers after this one.
bool Record(void* object, Message* message) {
  auto* test = static_cast<std::vector<SeenMessage>*>(object);
  SeenMessage seen{message->GetType(), std::string(), 0};
  if (auto* call = dynamic_cast<CallJSFunctionRequest*>(message)) {
    seen.text = call->GetNetworkText();
    seen.code = call->GetNetworkCode();
  } else if (auto* text = dynamic_cast<SimpleMsg1<std::string>*>(message)) {
    seen.text = text->GetValue();
  }
  test->push_back(seen);
  return false;
}

// SetUp and TearDown both walk this list, so each handler that is added is also removed. A test
// that reads another message type must add it here first.
constexpr int32_t kRecorded[] = {MessageType::CallJSFunctionRequest, MessageType::LoadLevelRequest,
                                 MessageType::LevelNotify, MessageType::QuitLevelRequest,
                                 MessageType::DeleteEntityRequest};

}  // namespace

// Lowest byte first whatever the machine's own order: 0x10000003 becomes 03 00 00 10.
Payload& Payload::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
Payload& Payload::U8(uint8_t v) {
  bytes.push_back(v);
  return *this;
}
// Copies the bit pattern, so NaN reaches the wire as NaN; 1.0f is 0x3F800000 and goes out as 00 00
// 80 3F.
Payload& Payload::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}
// The field is exactly 32 bytes: a shorter name is padded with zeros, a longer one is cut, and one
// of 32 characters has no terminating zero.
Payload& Payload::Name(const std::string& name) {
  for (size_t i = 0; i < 32; ++i) bytes.push_back(i < name.size() ? uint8_t(name[i]) : 0);
  return *this;
}
Payload& Payload::Zeros(size_t n) {
  bytes.insert(bytes.end(), n, 0);
  return *this;
}

std::vector<uint8_t> PlayerStates(const std::string& name, const float position[3], const float rotation[4]) {
  Payload p;
  p.U32(1).Name(name);
  for (int i = 0; i < 3; ++i) p.F32(position[i]);
  for (int i = 0; i < 4; ++i) p.F32(rotation[i]);
  // Fills the second player's entry. An entry is 32 + 12 + 16 = 60 bytes, so the frame is 4 + 2 *
  // 60 = 124 bytes although the count says 1.
  p.Zeros(60);
  return p.bytes;
}

// The velocity follows two 32-byte names, at offset 64, for 76 bytes in all. Just three floats are
// read, so passing an identity rotation {0, 0, 0, 1} means no velocity.
std::vector<uint8_t> GrabRock(const std::string& player, const std::string& rock, const float velocity[3]) {
  Payload p;
  p.Name(player).Name(rock).F32(velocity[0]).F32(velocity[1]).F32(velocity[2]);
  return p.bytes;
}

std::vector<uint8_t> ReleaseRock(const std::string& player) { return Payload().Name(player).bytes; }

std::vector<uint8_t> RockStates(const std::string& rock, bool grabbed, const float position[3],
                                const float rotation[4]) {
  Payload p;
  // The three zeros after the flag bring the position to offset 36 of the entry, a multiple of
  // four.
  p.U32(1).Name(rock).U8(grabbed ? 1 : 0).Zeros(3);
  for (int i = 0; i < 3; ++i) p.F32(position[i]);
  for (int i = 0; i < 4; ++i) p.F32(rotation[i]);
  // The payload has room for 32 rocks of 64 bytes each, whatever the count says: 4 + 32 * 64 =
  // 2052 bytes.
  p.Zeros(31 * 64);
  return p.bytes;
}

std::vector<uint8_t> Explosion(const std::string& rock, float radius) {
  return Payload().Name(rock).F32(radius).bytes;
}

// The caller makes sure that four bytes exist from o on; the index is not checked.
uint32_t U32At(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24);
}

float F32At(const std::vector<uint8_t>& b, size_t o) {
  uint32_t bits = U32At(b, o);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::string NameAt(const std::vector<uint8_t>& b, size_t o) { return ServerTest::NameField(b.data() + o); }

void SendAsStranger(uint16_t to, uint32_t protocol, const std::vector<uint8_t>& payload) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system choose a free port, so the frame comes from an endpoint that never
  // joined the server.
  sockaddr_in self = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
  std::vector<uint8_t> frame = ServerTest::Frame(1, protocol, payload);
  sockaddr_in a = Loopback(to);
  ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// ---- Bot

Bot::~Bot() { Leave(); }

// A bot joins once: Leave sets m_stop for good, and a receiver started after that would end at
// once. After a failure the destructor still cleans up whatever was opened.
bool Bot::Join() {
  if (!tcp.connect()) return false;
  port = tcp.localPort();
  m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // UDP takes the same port number as the TCP connection, which is possible because the two
  // protocols number their ports separately. The game thus finds the bot at the port of its server
  // connection.
  sockaddr_in a = Loopback(port);
  if (::bind(m_udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  // Started before the wait for the Welcome, so that datagrams arriving meanwhile are already
  // acknowledged.
  m_receiver = std::thread([this] { ReceiveLoop(); });
  std::optional<ServerTest::Received> r = tcp.nextOf(ServerTest::kWelcome);
  if (!r) return false;
  welcome = ServerTest::ParseWelcome(r->payload);
  return true;
}

void Bot::ReceiveLoop() {
  while (!m_stop) {
    pollfd p{m_udp, POLLIN, 0};
    // The 20 ms limit lets the loop notice m_stop even when nothing arrives.
    if (::poll(&p, 1, 20) <= 0) continue;
    uint8_t buffer[8192];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    ssize_t got = ::recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 2) continue;
    // It must not be answered with another one. No frame that fits the buffer can look like it: a
    // frame starts with its length, and a length whose low two bytes read 9999 is more than 8192.
    if (buffer[0] == (9999 & 0xFF) && buffer[1] == (9999 >> 8)) continue;  // an acknowledgement
    const uint8_t ack[2] = {9999 & 0xFF, 9999 >> 8};
    ::sendto(m_udp, ack, 2, 0, reinterpret_cast<sockaddr*>(&from), n);
    // Every frame of the datagram, each taken once: a resent copy brings frames
    // already taken, as the game's own receiver knows by their sequence.
    std::vector<uint8_t> datagram(buffer, buffer + got);
    // A frame is a plain length that counts itself, then the scrambled sequence, protocol and
    // payload, so 12 bytes is the least. Two releases of 12 + 32 = 44 bytes are read at 0 and 44,
    // and the loop ends at 88. A length that is too small or runs past the end drops the rest of
    // the datagram, since the next start is unknown.
    for (size_t at = 0; at + 12 <= datagram.size();) {
      const uint32_t length = U32At(datagram, at);
      if (length < 12 || at + length > datagram.size()) break;
      std::vector<uint8_t> body = Unscramble(buffer + at + 4, length - 4);
      at += length;
      ServerTest::Received r;
      r.sequence = U32At(body, 0);
      r.protocol = U32At(body, 4);
      r.payload.assign(body.begin() + 8, body.end());
      // Address and port stay in network order, as the number serves just as a key for telling
      // senders apart.
      const uint64_t sender = uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
      std::lock_guard<std::mutex> lock(m_mutex);
      uint32_t& last = m_lastSequence[sender];
      // A new sender starts at 0, so its sequences must start at 1 or later. Gaps are accepted,
      // but after 5 a late 3 is dropped like a repeat.
      if (r.sequence <= last) continue;
      last = r.sequence;
      m_frames.push_back(std::move(r));
    }
  }
}

void Bot::Send(uint16_t to, uint32_t protocol, const std::vector<uint8_t>& payload) {
  SendWithSequence(to, ++m_sequence, protocol, payload);
}

// Leaves m_sequence alone, so after a forged far-ahead number the next Send carries on from the
// bot's own count. The frame leaves through the joined socket and so bears the bot's real
// endpoint.
void Bot::SendWithSequence(uint16_t to, uint32_t sequence, uint32_t protocol, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame = ServerTest::Frame(sequence, protocol, payload);
  sockaddr_in a = Loopback(to);
  ::sendto(m_udp, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Returns copies made under the lock, since the receiver thread may append at the same moment.
// They are in order of arrival and reach back to the start, so a test counts before and after to
// see what is new.
std::vector<ServerTest::Received> Bot::Frames(uint32_t protocol) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<ServerTest::Received> out;
  for (const ServerTest::Received& r : m_frames)
    if (r.protocol == protocol) out.push_back(r);
  return out;
}

size_t Bot::Count(uint32_t protocol) { return Frames(protocol).size(); }

// The thread must end before its socket is closed, or it could poll a descriptor that is gone or
// reused. A test may call this early, and the destructor then calls it again.
void Bot::Leave() {
  m_stop = true;
  if (m_receiver.joinable()) m_receiver.join();
  if (m_udp >= 0) ::close(m_udp);
  m_udp = -1;
  tcp.close();
}

// ---- Game instance

void GameInstance::SetUp() {
  // A skipped SetUp is still followed by TearDown, which therefore checks its pointers for null.
  if (!ServerTest::EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
  TestSupport::WriteFile("Config.ini",
                         std::string(TestSupport::kQuietConfig) + "ServerIP 127.0.0.1\nServerPort 11550\n");
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterLevelComponentFactory();
  RegisterEntityModelPropertyFactory();
  RegisterEntityModelNetworkProperty();
  // The shipped package holds entity scripts, as the game registers them.
  RegisterScriptPropertyKind();
  manager = std::make_unique<ServiceManager>();
  manager->GetConfig().LoadINI("Config.ini");
  manager->AddService(std::make_unique<GraphicsSceneService>());
  auto p = std::make_unique<PostalService>();
  // The raw pointer is taken before the move gives the service to the manager; like the others
  // below, it is valid until the manager is reset.
  postal = p.get();
  manager->AddService(std::move(p));
  manager->AddService(std::make_unique<EntityService>());
  manager->AddService(std::make_unique<PhysicsSceneService>());
  auto a = std::make_unique<AssetService>();
  AssetService* assetService = a.get();
  manager->AddService(std::move(a));
  assets = assetService->GetManager();
  auto l = std::make_unique<LevelService>();
  levels = l.get();
  manager->AddService(std::move(l));
  auto n = std::make_unique<NetworkService>();
  network = n.get();
  manager->AddService(std::move(n));
  // Seen before the network service's own handlers of 41, which end the dispatch.
  for (int32_t type : kRecorded) postal->AddHandler(type, &seen, &Record);
}

// The handlers go first, while the postal service still exists, because they write into this
// fixture. The models in m_templates outlive the services, as the entities were created from plain
// pointers to them.
void GameInstance::TearDown() {
  if (postal)
    for (int32_t type : kRecorded) postal->RemoveHandler(type, &seen);
  if (manager) manager->Shutdown();
  manager.reset();
  m_templates.clear();
  Log::Close();
  if (server.pid() > 0) {
    server.pressKey();
    server.pressKey();
    server.waitExit();
  }
}

bool GameInstance::StartServer() { return server.start() && server.waitRunning(); }

// The game runs on the calling thread, so nothing in it moves between calls. The condition is
// checked after every update and once more at the deadline, so a result that comes with the last
// update still counts.
bool GameInstance::Pump(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    manager->UpdateService();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

void GameInstance::PumpFor(int ms) { Pump([] { return false; }, ms); }

// A failed assertion here returns from this method alone; the calling test goes on with the
// failure recorded.
void GameInstance::Connect() {
  PostMsg(SimpleMsg::Create(MessageType::ConnectionRequest));
  ASSERT_TRUE(Pump([&] { return network->GetMyIndex() >= 0; })) << "no Welcome";
}

Level* GameInstance::MakeLevel(bool mainCharBody) {
  assets->CreatePackage("Multi");
  postal->Dispatch();
  AssetPackage* package = assets->m_AssetPackageCont.back();
  for (const char* name : {"MainChar", "MultiPlayer", "Rock", "Trigger", "Explosion"}) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    // A transform is all these models have, so their entities can be moved and read by
    // TranslationOf but have no rigid body. Tests that need one use AddBodyOf.
    static_cast<EntityModel*>(asset->GetEntityModel())->SetProperty(new EntityModelTransformProperty);
    package->AddAsset(asset);
  }
  level = levels->CreateEmptyLevel(NewGuid(), NetworkService::kMultiplayerLevelPath);
  level->SetFrozen(false);
  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  auto add = [&](const char* model, const std::string& name) {
    auto* asset = static_cast<AssetEntityModel*>(assets->FindAssetByName(AssetType::EntityModel, model));
    Entity* e = entities->CreateEntity(model, Vec3F(), Vec3F(1, 1, 1), Vec3F());
    (void)asset;
    e->SetName(name);
  };
  // With a body the character starts at the first player's spawn, as a level file would place it;
  // the entities made by add start at the origin.
  if (mainCharBody) AddBodyOf("MainChar", "MainChar", Vec3F(-75, 71, -910));
  else add("MainChar", "MainChar");
  add("Trigger", "changelevel_trigger_0");
  add("Rock", "MovableRock_0");
  add("Rock", "MovableRock_1");
  add("Rock", "ExplosiveRock_0");
  postal->Dispatch();
  return level;
}

// Needs the level and a model asset of that name, both of which MakeLevel provides.
Entity* GameInstance::AddBodyOf(const char* modelName, const std::string& name, const Vec3F& at) {
  // An instance of the named model, so that picking knows its model by name.
  AssetBase* asset = assets->FindAssetByName(AssetType::EntityModel, modelName);
  auto model = std::make_unique<EntityModel>(asset->GetLocation(), nullptr);
  auto* transform = new EntityModelTransformProperty;
  transform->translation = at;
  model->SetProperty(transform);
  RefPtr<TopSceneNode> root(new TopSceneNode);
  RefPtr<MeshObject> mesh(new MeshObject(Mesh::CreateSphere(true, false, 12)));
  mesh->SetCollisionShape(PhysicsShape::Type::Sphere, 0);
  root->AddChild(RefPtr<SceneObject>(mesh.Get()));
  root->Update();
  auto* sceneGraph = new EntityModelSceneGraphProperty;
  sceneGraph->SetSceneNode(root);
  model->SetProperty(sceneGraph);
  auto* physics = new EntityModelPhysicsProperty;
  // Tests compare the body's velocity exactly with the one sent, such as {0, 0, 2}, so damping
  // must not alter it.
  physics->m_LinearDampingValue = 1.0f;
  physics->m_CanSleepValue = false;
  model->SetProperty(physics);
  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  Entity* entity = entities->AddEntity(model.get(), name);
  // Moving the unique_ptr leaves the model at the same address, so the pointer given to AddEntity
  // stays good.
  m_templates.push_back(std::move(model));
  return entity;
}

Entity* GameInstance::Find(const std::string& name) {
  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  return entities->FindEntityByName(name);
}

Vec3F GameInstance::TranslationOf(const std::string& name) {
  Entity* e = Find(name);
  // A place no test uses, so a Pump condition can ask for an avatar before it exists and simply
  // see no match.
  if (!e) return Vec3F(-1e9f, -1e9f, -1e9f);
  return static_cast<EntityModelTransformProperty*>(e->GetModel()->GetProperty(EntityModelProperty::Type::Transform))
      ->translation;
}

std::vector<std::pair<int32_t, std::string>> GameInstance::Notices() {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const SeenMessage& s : seen)
    if (s.type == MessageType::CallJSFunctionRequest) out.push_back({s.code, s.text});
  return out;
}

// Gives one text for each message of the type since SetUp, empty where it carried no string, so
// the size is also the number of messages seen.
std::vector<std::string> GameInstance::Texts(int32_t type) {
  std::vector<std::string> out;
  for (const SeenMessage& s : seen)
    if (s.type == type) out.push_back(s.text);
  return out;
}

}  // namespace NetworkTest
