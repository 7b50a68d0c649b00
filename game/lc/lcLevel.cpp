/*
 * Gives scripts control of a level: finding, creating and removing entities, building track
 * segments, pausing, reading its times and changing its physics scene. Each call reads its
 * arguments from the Lua stack, with the level or entity last, and a missing object leads to a
 * neutral result or no action. Notices, level changes and quitting go out as posted messages,
 * while package loading runs inside the call. Segment building draws from one random source shared
 * by the whole program, which can be replaced from outside.
 */
#include "game/lc/lcLevel.h"

#include <cstdlib>
#include <span>
#include <string>

#include <lua.hpp>

#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsScene.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/ScriptObjects.h"

namespace Tamrin {

namespace {

using namespace lc;

constexpr const char* kLibrary = "lcLevel";

// The local static is built on first use, so the source can be set at any time, even during
// start-up. While it is empty, Random uses std::rand.
std::function<int()>& RandomSource() {
  static std::function<int()> source;
  return source;
}

int Random() { return RandomSource() ? RandomSource()() : std::rand(); }

Level* Read(lua_State* L, int index) { return ReadLevel(L, index, kLibrary); }

// Both users send the text as SimpleMsg1<std::string>, so handlers of either message type must
// read that same type.
void PostText(MessageType::Enum type, const std::string& text) {
  PostMsg(SimpleMsg1<std::string>::Create(type, text));
}

int BroadcastMsg(lua_State* L) {
  PostText(MessageType::LevelNotify, ReadName(L));
  return 0;
}

int LoadLevel(lua_State* L) {
  // The game window replaces the level when it handles the request; this script
  // and its level run on until then.
  PostText(MessageType::LoadLevelRequest, ReadName(L));
  return 0;
}

// Lua copies the bytes, so the local string may end with the call. Without a level the script gets
// an empty string.
int GetPath(lua_State* L) {
  Level* level = Read(L, 1);
  const std::string path = level ? level->GetPath() : std::string();
  lua_pushlstring(L, path.data(), path.size());
  return 1;
}

// Two results are returned in either case; scripts should test the flag before using the object.
int FindEntity(lua_State* L) {
  const std::string name = ReadName(L);
  Level* level = Read(L, 2);
  EntityManager* manager = level ? EntityManagerOf(level, kLibrary) : nullptr;
  Entity* entity = manager ? manager->FindEntityByName(name) : nullptr;
  lua_pushboolean(L, entity ? 1 : 0);
  PushObject(L, entity);
  return 2;
}

int QuitGame(lua_State*) {
  // Ending the process here would lose the shader caches written at shutdown and skip
  // every service's removal: the program closes in order at the end of this pass.
  PostMsg(SimpleMsg::Create(MessageType::ExitRequest));
  return 0;
}

int LoadPackage(lua_State* L) {
  const std::string path = ReadName(L);
  AssetService* assets = GetService<AssetService>();
  if (!assets) {
    ReportMissing("pAssetService", kLibrary);
    return 0;
  }
  // The request only carries the path; it is handled here and now, not posted.
  const RefPtr<LoadAssetPackageRequest> request = LoadAssetPackageRequest::Create(path);
  // The request is passed as a raw pointer, and the RefPtr keeps it alive until the handler
  // returns.
  assets->OnAssetPackageLoadRequest(request.Get());
  return 0;
}

int CreateEntity(lua_State* L) {
  const std::string model = ReadName(L);
  const Vec3F translation = ReadVec3F(L, 2);
  const Vec3F scale = ReadVec3F(L, 3);
  const Vec3F rotation = ReadVec3F(L, 4);
  Level* level = Read(L, 5);
  EntityManager* manager = level ? EntityManagerOf(level, kLibrary) : nullptr;
  Entity* entity = manager ? manager->CreateEntity(model, translation, scale, rotation) : nullptr;
  lua_pushboolean(L, entity ? 1 : 0);
  PushObject(L, entity);
  return 2;
}

int RemoveEntity(lua_State* L) {
  RequestRemoval(ReadEntity(L, 1, kLibrary), kLibrary);
  return 0;
}

// The offset is relative to the segment's origin, while scale and rotation go to CreateEntity
// unchanged.
struct SegmentPiece {
  const char* model;
  Vec3F offset;
  Vec3F scale;
  Vec3F rotation;
};

// The segment tables below copy this piece in, so it has to be defined before them.
constexpr SegmentPiece kPlatform{"Platform", {0, 0, 0}, {70, 30, 195}, {0, 0, 0}};
constexpr SegmentPiece kBlock{"Normal_Heavy_Block", {0, 32, 0}, {50, 50, 50}, {0, 0, 0}};
constexpr SegmentPiece kPalmTree{"PalmTree", {0, 64, 0}, {118, 118, 118}, {90, 0, 0}};

constexpr SegmentPiece kSegment0[] = {
    kPlatform,
    {"Normal_Heavy_Block", {43, 32, -115}, {50, 50, 50}, {0, 0, 0}},
    {"PalmTree", {-47, 64, -52}, {118, 118, 118}, {90, 0, 0}},
    {"Pilar", {-44, 111, 77}, {11006, 11006, 11006}, {90, 0, 0}},
};

constexpr SegmentPiece kSegment1[] = {
    kPlatform,
    {"Normal_Heavy_Block", {47, 32, 125}, {50, 50, 50}, {0, 0, 0}},
    {"PalmTree", {-44, 64, -60}, {118, 118, 118}, {90, 0, 0}},
    {"PalmTree", {30, 64, -150}, {118, 118, 118}, {90, 0, 0}},
    {"PalmTree", {-50, 64, 68}, {118, 118, 118}, {90, 0, 0}},
};

// A model the packages lack is logged by the manager; the segment goes on.
void Place(EntityManager& manager, const Vec3F& origin, const SegmentPiece& piece, const Vec3F& offset) {
  // The offset is a separate argument because the random pieces replace x and z and keep only the
  // height of their own offset.
  manager.CreateEntity(piece.model, origin + offset, piece.scale, piece.rotation);
}

// Kinds 0 and 1 build fixed layouts. Any other number, negatives included, builds a platform with
// four random pieces.
int CreateSegment(lua_State* L) {
  const Vec3F origin = ReadVec3F(L, 1);
  const int kind = ReadInt(L, 2);
  Level* level = Read(L, 3);
  EntityManager* manager = level ? EntityManagerOf(level, kLibrary) : nullptr;
  if (!manager) return 0;
  if (kind == 0 || kind == 1) {
    // The two tables differ in length, so both are wrapped in a span to give the conditional a
    // single type.
    for (const SegmentPiece& piece : kind == 0 ? std::span<const SegmentPiece>(kSegment0)
                                                      : std::span<const SegmentPiece>(kSegment1))
      Place(*manager, origin, piece, piece.offset);
    return 0;
  }
  Place(*manager, origin, kPlatform, kPlatform.offset);
  // Each piece has its own depth band of 50 starting at -170, -85, 0 and 85, so no two share a
  // depth. Draws of 4, 73 and 10 in the first band give a block at depth 23 - 170 = -147 and side
  // 10 - 60 = -50.
  for (int z0 = -170, n = 0; n < 4; ++n, z0 += 85) {
    const SegmentPiece& piece = Random() % 2 == 0 ? kBlock : kPalmTree;
    // Drawn in this order: the depth, then the side.
    const int dz = Random() % 50 + z0;
    // The remainder keeps the sign of the draw, so a replacement source must return values from 0
    // up, as std::rand does, to keep the side within -60 to 59.
    const int dx = Random() % 120 - 60;
    Place(*manager, origin, piece, Vec3F(float(dx), piece.offset.y, float(dz)));
  }
  return 0;
}

int Pause(lua_State* L) {
  const bool paused = ReadBool(L, 1);
  if (Level* level = Read(L, 2)) level->SetPaused(paused);
  return 0;
}

int IsPaused(lua_State* L) {
  Level* level = Read(L, 1);
  lua_pushboolean(L, level && level->IsPaused() ? 1 : 0);
  return 1;
}

PhysicsScene* SceneOf(Level* level) { return level ? PhysicsSceneOf(level, kLibrary) : nullptr; }

// The physics step drops what falls below the line once the main character has
// touched the platform.
int DropObjects(lua_State* L) {
  const float gravity = ReadFloat(L, 1);
  const float offset = ReadFloat(L, 2);
  const bool on = ReadBool(L, 3);
  if (PhysicsScene* scene = SceneOf(Read(L, 4))) {
    // Both numbers are stored even when the mode is being switched off.
    scene->m_CollapseGravity = gravity;
    scene->m_CollapseOffset = offset;
    scene->m_CollapseMode = on;
  }
  return 0;
}

// Sets the same scene flag as the lcEntity function of this name, so the last call from either
// library decides.
int SetSlowDown(lua_State* L) {
  const bool slow = ReadBool(L, 1);
  if (PhysicsScene* scene = SceneOf(Read(L, 2))) scene->m_SlowMotion = slow;
  return 0;
}

// Without a level the result is 0, the same as a time of zero.
int GetAccumTime(lua_State* L) {
  Level* level = Read(L, 1);
  lua_pushnumber(L, level ? level->GetTotalTime() : 0.0f);
  return 1;
}

int GetFrameTime(lua_State* L) {
  Level* level = Read(L, 1);
  lua_pushnumber(L, level ? level->GetFrameTime() : 0.0f);
  return 1;
}

}  // namespace

// Replaces the source for every later segment in any level; passing an empty function goes back to
// std::rand.
void lcLevel::SetRandomSource(std::function<int()> source) { RandomSource() = std::move(source); }

void lcLevel::Register(LUAClassFunctionArray& functions) {
  functions.Add("broadcast_msg", BroadcastMsg);
  functions.Add("load_level", LoadLevel);
  functions.Add("get_path", GetPath);
  functions.Add("find_entity", FindEntity);
  functions.Add("quit_game", QuitGame);
  functions.Add("load_package", LoadPackage);
  functions.Add("create_entity", CreateEntity);
  functions.Add("remove_entity", RemoveEntity);
  functions.Add("create_segment", CreateSegment);
  functions.Add("pause", Pause);
  functions.Add("is_paused", IsPaused);
  functions.Add("drop_objects", DropObjects);
  functions.Add("set_slow_down", SetSlowDown);
  functions.Add("get_accum_time", GetAccumTime);
  functions.Add("get_frame_time", GetFrameTime);
}

}  // namespace Tamrin
