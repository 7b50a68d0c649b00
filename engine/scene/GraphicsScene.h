#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/Geometry.h"
#include "engine/core/Message.h"
#include "engine/core/Service.h"
#include "engine/scene/LevelComponent.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

class Light;

// A list whose removal moves the last item into the freed slot, with where each key
// first occurs, so that finding and removing an item take constant time. A key held
// more than once costs a scan only when its first occurrence goes. The keys sit in an
// open-addressed table, so a lookup among many reads one cell, not a chain of nodes.
template <class T, class Key, class KeyOf>
class SlotList {
 public:
  const std::vector<T>& Items() const { return m_items; }

  void Append(T item) {
    if ((m_used + 1) * 2 > m_cells.size()) Grow();
    Cell& cell = m_cells[Locate(KeyOf()(item))];
    if (cell.count++ == 0) {
      cell.key = KeyOf()(item);
      cell.first = m_items.size();
      ++m_used;
    }
    m_items.push_back(std::move(item));
  }

  // Takes the key's first occurrence out; false when the key is not held.
  bool RemoveFirst(const Key& key) {
    if (m_cells.empty()) return false;
    const size_t at = Locate(key);
    Cell& cell = m_cells[at];
    if (cell.count == 0) return false;
    const size_t slot = cell.first;
    const size_t last = m_items.size() - 1;
    if (slot != last) m_items[slot] = std::move(m_items[last]);
    m_items.pop_back();
    if (--cell.count == 0)
      EmptyCell(at);
    else if (KeyOf()(m_items[slot]) != key)
      cell.first = NextAfter(key, slot);
    if (slot == last) return true;
    const Key moved = KeyOf()(m_items[slot]);
    // The moved item came from the end, so it was its key's last occurrence.
    if (moved != key) {
      Cell& where = m_cells[Locate(moved)];
      if (slot < where.first) where.first = slot;
    }
    return true;
  }

 private:
  struct Cell {
    Key key{};
    size_t first = 0;
    size_t count = 0;  // 0: an empty cell
  };

  size_t Home(const Key& key) const {
    uint64_t h = uint64_t(std::hash<Key>()(key)) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 32)) & (m_cells.size() - 1);
  }
  // The cell holding the key, or the empty cell where it would go.
  size_t Locate(const Key& key) const {
    size_t i = Home(key);
    while (m_cells[i].count && m_cells[i].key != key) i = (i + 1) & (m_cells.size() - 1);
    return i;
  }
  void Grow() {
    std::vector<Cell> old = std::move(m_cells);
    m_cells = std::vector<Cell>(std::max<size_t>(16, old.size() * 2));
    for (Cell& cell : old)
      if (cell.count) m_cells[Locate(cell.key)] = cell;
  }
  // Later cells of the run move back into the hole unless that would put them before
  // their home cell.
  void EmptyCell(size_t i) {
    const size_t mask = m_cells.size() - 1;
    size_t hole = i;
    for (size_t j = (i + 1) & mask; m_cells[j].count; j = (j + 1) & mask) {
      if (((j - Home(m_cells[j].key)) & mask) >= ((j - hole) & mask)) {
        m_cells[hole] = m_cells[j];
        hole = j;
      }
    }
    m_cells[hole] = Cell();
    --m_used;
  }
  size_t NextAfter(const Key& key, size_t slot) const {
    for (size_t i = slot + 1; i < m_items.size(); ++i)
      if (KeyOf()(m_items[i]) == key) return i;
    return m_items.size();
  }

  std::vector<T> m_items;
  std::vector<Cell> m_cells;
  size_t m_used = 0;
};

// A level's drawable content: the top-level objects, the lights collected from them
// and a bound around everything. Level-less scenes (editor helpers) have no level.
class GraphicsScene : public LevelComponent {
 public:
  // Registered at the end of the graphics-scene service's list when it exists.
  static GraphicsScene* Create(LevelBase* level);

  explicit GraphicsScene(LevelBase* level) : LevelComponent(level) {}
  ~GraphicsScene() override = default;

  Type::Enum GetType() const override { return Type::GraphicsScene; }
  void OnRemove() override;
  void OnLevelReady() override { UpdateBound(); }
  // Nothing is copied: the entities rebuild the scene when they attach.
  bool CopyTo(LevelComponent* dest) override;

  void AddSceneObject(const RefPtr<SceneObject>& object, bool collectLights);
  RefPtr<SceneObject> RemoveSceneObject(SceneObject* object);
  void UpdateBound();
  // The nearest hit distance, -1 when nothing was hit.
  float Pick(const Ray& ray) const;

  const std::vector<RefPtr<SceneObject>>& GetObjects() const { return m_objects.Items(); }
  const std::vector<Light*>& GetLights() const { return m_lights.Items(); }
  const AABBSphereBound& GetBound() const { return m_bound; }

 private:
  struct ObjectKey {
    SceneObject* operator()(const RefPtr<SceneObject>& o) const { return o.Get(); }
  };
  struct LightKey {
    Light* operator()(Light* l) const { return l; }
  };
  SlotList<RefPtr<SceneObject>, SceneObject*, ObjectKey> m_objects;
  SlotList<Light*, Light*, LightKey> m_lights;
  AABBSphereBound m_bound;
};

// Keeps the list of live graphics scenes.
class GraphicsSceneService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::GraphicsSceneService;
  GraphicsSceneService() : Service(kId, 0) {}

  void AddScene(GraphicsScene* scene) { m_scenes.push_back(scene); }
  void RemoveScene(GraphicsScene* scene) { m_scenes.remove(scene); }
  const std::list<GraphicsScene*>& GetScenes() const { return m_scenes; }

 private:
  std::list<GraphicsScene*> m_scenes;
};

// Type 24: the scene of the level with this Guid changed.
class SceneUpdateNotify : public Message {
 public:
  explicit SceneUpdateNotify(const Guid& levelGuid)
      : Message(MessageType::SceneUpdateNotify), guid(levelGuid) {}
  static RefPtr<SceneUpdateNotify> Create(const Guid& levelGuid) {
    return RefPtr<SceneUpdateNotify>(new SceneUpdateNotify(levelGuid));
  }
  Guid guid;
};

// Posts SceneUpdateNotify for the level; nothing for no level.
void PostSceneUpdateNotify(const LevelBase* level);

}  // namespace Tamrin
