#pragma once

#include <cstdint>

#include "engine/scene/LevelComponent.h"

namespace Tamrin {

// Fills the slot of a kind whose own component is not plugged in yet (through
// ReplaceLevelComponentCreator). Its level-file record is the kind's empty one.
class StandInComponent : public LevelComponent {
 public:
  StandInComponent(Level* level, Type::Enum type);
  Type::Enum GetType() const override { return m_type; }

 private:
  Type::Enum m_type;
};

// Kind 2 until the navigation mesh plugs in: keeps the mesh record's two values and
// accepts a record without cells only.
class StandInNavigationMesh : public LevelComponent {
 public:
  explicit StandInNavigationMesh(Level* level);
  Type::Enum GetType() const override { return Type::NavigationMesh; }
  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;

  float blockerMargin = 4.0f;
  float groundHeight = 0.0f;
};

}  // namespace Tamrin
