#pragma once

// Kept free of C++20 so the factory source can build against Loki 0.1.7.

#include <cstdint>

namespace Tamrin {

class AssetBase;

using AssetCreator = AssetBase* (*)();

// False when the kind already has a creator.
bool RegisterAssetCreator(uint32_t type, AssetCreator creator);
// Throws the factory's exception (a std::exception) for a kind without a creator.
AssetBase* CreateAssetOfKind(uint32_t type);
// Creators for 1, 3, 2, 4 and 5; once at start-up.
void RegisterAssetFactory();

}  // namespace Tamrin
