// The game's rules inside the physics step: falling deaths, the collapse, who the
// main character touches, doors, platforms and explosions.

#include <string>

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/world/Entity.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin {

namespace {

// The collapse sounds the sound service knows.
const char* const kCollapseSounds[] = {"Collapse01", "Collapse02", "Collapse03"};

// Without an entity this returns a reference to one static empty string, so callers can keep the
// result by reference and test its prefix without a null check.
const std::string& NameOf(const Entity* entity) {
  static const std::string kNone;
  return entity ? entity->GetName() : kNone;
}

// A backward search from position 0 can match only at the very start: "Door2" begins with "Door",
// "TrapDoor" does not.
bool BeginsWith(const std::string& name, const char* literal) { return name.rfind(literal, 0) == 0; }

void PostLevelNotice(const char* notice) {
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, notice));
}

// The pointer doubles as the mode switch: ProcessContacts passes null unless a multiplayer session
// is active, and null selects the single-player notice.
void PlayerDeath(MultiplayerGameState* multiplayer) {
  if (multiplayer) {
    multiplayer->ClearLevelInProgress();
    PostLevelNotice("Net_MainPlayerDied");
  } else {
    PostLevelNotice("PlayerIsDead");
  }
}

void OtherPlayerDeath(MultiplayerGameState* multiplayer) {
  if (!multiplayer) return;
  multiplayer->ClearLevelInProgress();
  PostLevelNotice("Net_OtherPlayerDied");
}

// Falling doors crush players beneath them.
bool IsFallingDoor(const std::string& name, const RigidBody& body) {
  return BeginsWith(name, "Door") && body.m_Velocity.y < 0.0f;
}

}  // namespace

// IntegrateBodies calls this right after moving the body and before refreshing its footprint. The
// main character returns early, so the collapse below does not reach it.
void PhysicsScene::ApplyBodyRules(PhysicsBody& body) {
  RigidBody& rb = *body.m_pRigidBody;
  if (rb.m_IsMainChar) {
    if (rb.m_Position.y < -100.0f) PostLevelNotice("PlayerIsDead");
    return;
  }
  if (!m_CollapseMode) return;
  m_ContactListPeriod = 60;
  const std::string& name = NameOf(body.m_pEntity);
  // The threshold is compared with z, not y; ProcessContacts sets it to a touched platform's z
  // plus an offset. m_Collapsed makes the change to a falling body happen once.
  if (rb.m_Position.z < m_CollapseHeight && !rb.m_Collapsed) {
    if (NamedSoundPlayer* sound = FindNamedSoundPlayer())
      sound->PlayNamedSound(kCollapseSounds[unsigned(m_Random()) % 3u]);
    rb.m_Collapsed = true;
    rb.m_IsStatic = false;
    rb.m_Acceleration = Vec3F(0.0f, m_CollapseGravity, 0.0f);
    // Platforms get no spin. A draw of 750 gives (750 - 500) / 500 * 0.5 = 0.25 about z.
    if (!BeginsWith(name, "Platform"))
      rb.m_AngularVelocity = Vec3F(0.0f, 0.0f, float(m_Random() % 1000 - 500) / 500.0f * 0.5f);
  }
  Entity* entity = body.m_pEntity;
  // The pending mark keeps later steps from repeating the request while the body is still below
  // -400. IntegrateBodies is walking m_Bodies at this point, so erasing the body here would break
  // that loop.
  if (rb.m_Position.y < -400.0f && entity && !entity->IsPendingDeletion()) {
    entity->SetPendingDeletion();
    Level* level = entity->GetLevel();
    if (!level) {
      ReportAssert("pLevel", "PhysicsScene.cpp", 562);
      return;
    }
    PostMsg(EntityMsg::Create(MessageType::DeleteEntityRequest, entity->GetGuid(), level->GetGuid()));
  }
}

void PhysicsScene::ProcessContacts() {
  const int32_t counter = m_ContactListCounter;
  m_ContactListCounter = counter + 1;
  // The old count is tested, so a period of 60 empties the lists on every 62nd step. It happens
  // before the early return, so old touches also expire while nothing is in contact.
  if (counter > m_ContactListPeriod) {
    m_ContactListCounter = 0;
    m_MainCharNormals.clear();
    m_MainCharContacts.clear();
  }
  if (m_Contacts.empty()) return;
  // AdjustDepths finds neighbouring contacts through this index while the loop below resolves
  // them, so it has to be built first.
  IndexContacts();
  MultiplayerGameState* host = FindMultiplayerGameState();
  MultiplayerGameState* multiplayer = host && host->IsMultiplayerActive() ? host : nullptr;

  for (size_t i = 0; i < m_Contacts.size(); ++i) {
    Contact& c = m_Contacts[i];
    RigidBody& a = *c.m_pBodyA;
    RigidBody& b = *c.m_pBodyB;
    const std::string& nameA = NameOf(c.m_pEntityA);
    const std::string& nameB = NameOf(c.m_pEntityB);
    const Vec3F n = c.m_Normal;
    if (a.m_IsMainChar) {
      m_MainCharNormals.push_back(n);
      if (n.y > 0.0f) m_MainCharContacts.push_back(nameB);
      // The door test reads the pair in its sweep order, as it always has.
      if (IsFallingDoor(nameB, b) && n.y < 0.5f) PlayerDeath(multiplayer);
      if (BeginsWith(nameB, "Platform")) m_CollapseHeight = b.m_Position.z + m_CollapseOffset;
      ResolveCharacterContact(c);
    } else if (b.m_IsMainChar) {
      // Turned round so that stored normals point towards the main character whichever side of the
      // pair it is on.
      m_MainCharNormals.push_back(-n);
      if (n.y < 0.0f) m_MainCharContacts.push_back(nameA);
      if (IsFallingDoor(nameA, a) && n.y > 0.5f) PlayerDeath(multiplayer);
      if (BeginsWith(nameA, "Platform")) m_CollapseHeight = a.m_Position.z + m_CollapseOffset;
      ResolveCharacterContact(c);
    } else if (a.m_IsRemotePlayer) {
      if (IsFallingDoor(nameB, b) && n.y > 0.5f) OtherPlayerDeath(multiplayer);
      ResolveCharacterContact(c);
    } else if (b.m_IsRemotePlayer) {
      if (IsFallingDoor(nameA, a) && n.y > 0.5f) OtherPlayerDeath(multiplayer);
      ResolveCharacterContact(c);
    } else if (!(a.m_IsStatic && !b.m_Awake) && !(b.m_IsStatic && !a.m_Awake)) {
      // A sleeper resting on a static body is passed over: this call wakes both bodies, so the
      // sleeper would be roused on each step.
      ResolveContact(c);
    }
  }
}

// Adds the same speed of 100 to each body hit, with no fall-off: for radius 10, bodies 3 and 9
// away are pushed equally hard.
void PhysicsScene::Explosion(PhysicsBody* source, float radius) {
  if (!source || source->m_pRigidBody->m_IsStatic) return;
  const Vec3F centre = source->m_pRigidBody->m_Position;
  const float radiusSq = radius * radius;
  for (PhysicsBody* body : m_Bodies) {
    if (body == source) continue;
    RigidBody& rb = *body->m_pRigidBody;
    if (rb.m_IsStatic || rb.m_IsMainChar || BeginsWith(NameOf(body->m_pEntity), "Platform")) continue;
    Vec3F d = rb.m_Position - centre;
    // The negated less-than also skips a body whose distance is NaN.
    if (!(Vec3LengthSq(d) < radiusSq)) continue;
    Vec3Normalize(d);
    Vec3MulAdd(rb.m_Velocity, d, 100.0f);
    // A sleeping body would keep its new velocity without moving.
    if (!rb.m_Awake) rb.SetAwake(true);
  }
}

}  // namespace Tamrin
