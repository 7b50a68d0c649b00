#pragma once

// The level-component factory, keyed by component kind. Kept free of C++20 so the
// factory source can build against Loki 0.1.7.

#include <cstdint>

namespace Tamrin {

class Level;
class LevelComponent;

using LevelComponentCreator = LevelComponent* (*)(Level* level);

// False when the kind already has a creator.
bool RegisterLevelComponentCreator(uint32_t kind, LevelComponentCreator creator);
// Puts a creator in place of the kind's present one; the layers that build a kind
// later plug their component in through this.
void ReplaceLevelComponentCreator(uint32_t kind, LevelComponentCreator creator);
// Throws the factory's exception (a std::exception) for a kind without a creator.
LevelComponent* CreateLevelComponent(uint32_t kind, Level* level);

// Registers the eleven creators, kinds 0 to 10 in order; run once at start-up.
void RegisterLevelComponentFactory();

}  // namespace Tamrin
