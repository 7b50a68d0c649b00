#include "engine/world/StandInComponents.h"

#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/world/Level.h"

namespace Tamrin {

StandInComponent::StandInComponent(Level* level, Type::Enum type) : LevelComponent(level), m_type(type) {}

StandInNavigationMesh::StandInNavigationMesh(Level* level) : LevelComponent(level) {}

bool StandInNavigationMesh::Save(Stream& stream) {
  return StreamWrite(stream, blockerMargin) && StreamWrite(stream, groundHeight) &&
         StreamWrite(stream, uint32_t(0));
}

bool StandInNavigationMesh::Load(Stream& stream) {
  float margin = 0.0f, height = 0.0f;
  uint32_t cells = 0;
  if (!StreamRead(stream, &margin) || !StreamRead(stream, &height) || !StreamRead(stream, &cells))
    return false;
  if (cells != 0) {
    Log::Error("[NavigationMesh::Load] No navigation-mesh loader is plugged in: %u cells not read", cells);
    return false;
  }
  blockerMargin = margin;
  groundHeight = height;
  return true;
}

}  // namespace Tamrin
