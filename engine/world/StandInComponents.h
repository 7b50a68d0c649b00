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

}  // namespace Tamrin
