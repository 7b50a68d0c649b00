#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Tamrin {

// A list whose removal moves the last item into the freed slot, with where each key
// first occurs, so that finding and removing an item take constant time. A key held
// more than once costs a scan only when its first occurrence goes. The keys sit in an
// open-addressed table, so a lookup among many reads one cell, not a chain of nodes.
template <class T, class Key, class KeyOf>
class SlotList {
 public:
  const std::vector<T>& Items() const { return m_items; }
  bool Contains(const Key& key) const { return !m_cells.empty() && m_cells[Locate(key)].count != 0; }
  // Room for `count` more items without growing the table.
  void Reserve(size_t count) {
    m_items.reserve(m_items.size() + count);
    const size_t cells = std::bit_ceil(std::max<size_t>(16, (m_used + count) * 2));
    if (cells > m_cells.size()) Rehash(cells);
  }

  void Append(T item) {
    if ((m_used + 1) * 2 > m_cells.size()) Grow();
    Cell& cell = m_cells[Locate(KeyOf()(item))];
    if (cell.count++ == 0) {
      cell.key = KeyOf()(item);
      cell.first = uint32_t(m_items.size());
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
      cell.first = uint32_t(NextAfter(key, slot));
    if (slot == last) return true;
    const Key moved = KeyOf()(m_items[slot]);
    // The moved item came from the end, so it was its key's last occurrence.
    if (moved != key) {
      Cell& where = m_cells[Locate(moved)];
      if (slot < where.first) where.first = uint32_t(slot);
    }
    return true;
  }

 private:
  // Small, so that the table of a large list stays near the cache.
  struct Cell {
    Key key{};
    uint32_t first = 0;
    uint32_t count = 0;  // 0: an empty cell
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
  void Grow() { Rehash(std::max<size_t>(16, m_cells.size() * 2)); }
  void Rehash(size_t cells) {
    std::vector<Cell> old = std::move(m_cells);
    m_cells = std::vector<Cell>(cells);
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

// The key of an item that is its own key.
template <class T>
struct SameKey {
  T operator()(T item) const { return item; }
};

}  // namespace Tamrin
