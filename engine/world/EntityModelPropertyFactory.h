#pragma once

// The property factory, keyed by property kind. Kept free of C++20 so the factory
// source can build against Loki 0.1.7.

#include <cstdint>

namespace Tamrin {

class EntityModelProperty;

using EntityModelPropertyCreator = EntityModelProperty* (*)();

// False when the kind already has a creator. The layers that build the other kinds
// register theirs through this.
bool RegisterEntityModelPropertyCreator(uint32_t kind, EntityModelPropertyCreator creator);
// Throws the factory's exception (a std::exception) for a kind without a creator.
EntityModelProperty* CreateEntityModelProperty(uint32_t kind);

// Registers the kinds of this layer (1, 0, 2, 4, 6, 8, 11, 9, 10, 12, 13, in that
// order), the entity model kind of entity-model assets, the particle settings lookup
// and the shadow test; run once at start-up.
void RegisterEntityModelPropertyFactory();

}  // namespace Tamrin
