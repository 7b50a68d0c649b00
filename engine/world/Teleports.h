#pragma once

#include <map>
#include <vector>

#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"
#include "engine/scene/LevelComponent.h"

namespace Tamrin {

class Entity;
class Level;
class Material;
class Message;

// Where one teleport entity leads and when it last started. The level script sets
// and reads the values nothing here uses (speed, setting, available).
class TeleportNode : public MemObj {
 public:
  explicit TeleportNode(Level* level = nullptr) : m_pLevel(level) {}

  // Restarts the node: start time now, distance 0, and the "teleport1" sound.
  void Activate();
  // The entity's translation plus the travelled distance along the direction; the
  // origin when the entity has no Transform property.
  Vec3F GetTargetPosition() const;

  bool m_Active = false;
  Vec3F m_Direction;
  float m_Distance = 0.0f;
  float m_Speed = 0.0f;
  Entity* m_pEntity = nullptr;  // not owned
  float m_StartTime = 0.0f;
  int32_t m_Setting = 0;
  bool m_Available = false;
  std::vector<const void*> m_Channels;  // the sound layer's channels, opaque here
  Level* m_pLevel;
};

// Level component kind 9: the level's teleport nodes, one per entity. Nodes live
// only while the level runs: the record is empty and copies carry none.
class TeleportManager : public LevelComponent {
 public:
  explicit TeleportManager(Level* level);
  ~TeleportManager() override;

  Type::Enum GetType() const override { return Type::TeleportManager; }
  void OnLevelReady() override;

  // A fresh node for the entity, replacing its old one, started at once.
  TeleportNode* AddNode(Entity* entity);
  void RemoveNode(Entity* entity);
  TeleportNode* FindNode(Entity* entity);
  size_t GetNodeCount() const { return m_Nodes.size(); }
  // The painter's hook: prepares the "TeleportClone.fx" material and draws no node.
  // False only when no material could be made.
  bool Draw();

  Material* GetCloneMaterial() const { return m_pCloneMaterial; }

 private:
  bool OnEntityRemoved(Message* message);

  std::map<Entity*, TeleportNode> m_Nodes;
  Material* m_pCloneMaterial = nullptr;  // owned
  bool m_registered = false;
};

}  // namespace Tamrin
