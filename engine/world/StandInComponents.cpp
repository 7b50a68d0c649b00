/*
 * Stores the kind given at construction, which GetType then reports.
 */
#include "engine/world/StandInComponents.h"

#include "engine/world/Level.h"

namespace Tamrin {

StandInComponent::StandInComponent(Level* level, Type::Enum type) : LevelComponent(level), m_type(type) {}

}  // namespace Tamrin
