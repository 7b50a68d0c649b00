#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tamrin {

class Entity;

// A manager's entities by name, each name's holders in slot order; names of the form
// "<asset>_<n>" are kept per prefix "<asset>_" by number, so that lookups by name and
// the first free number take constant time however many entities there are.
// An entity is indexed under the name and slot it has when it joins; it must leave
// before either changes.
class EntityNameIndex {
 public:
  // The largest number a generated name may carry.
  static constexpr uint32_t kMaxNumber = 9999998;

  void Insert(Entity* entity);
  void Erase(Entity* entity);
  void Clear();

  // The holder of the name in the lowest slot, or null.
  Entity* Find(std::string_view name) const;
  // The lowest n for which no entity is named prefix + n; above kMaxNumber when every
  // one is taken.
  uint32_t FirstFreeNumber(std::string_view prefix) const;

 private:
  // A set of numbers 0..kMaxNumber with a word of "full" bits over its words, so the
  // first number not in it is found a few thousand numbers at a step.
  class NumberSet {
   public:
    void Set(uint32_t n);
    void Clear(uint32_t n);
    uint32_t FirstClear() const;
    bool Empty() const { return m_count == 0; }

   private:
    std::vector<uint64_t> m_words;
    std::vector<uint64_t> m_full;
    size_t m_count = 0;
  };

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  template <class T>
  using ByText = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

  // One name's holders: the one in the lowest slot and rarely the rest in slot order.
  // No first holder: nobody holds the name.
  struct Holders {
    Entity* first = nullptr;
    std::unique_ptr<std::vector<Entity*>> more;
  };
  // True when the name had no holder before.
  static bool AddHolder(Holders& holders, Entity* entity);
  // True when the entity was the name's last holder.
  static bool RemoveHolder(Holders& holders, Entity* entity);

  // The names "<prefix><n>" of one prefix, by number, in pages made as numbers come
  // into use: names made one after another fill neighbouring cells instead of landing
  // anywhere in a table far larger than the cache.
  struct Numbered {
    static constexpr uint32_t kPageBits = 9;
    NumberSet numbers;
    std::vector<std::unique_ptr<Holders[]>> pages;

    // Null when no name with that number was ever held.
    Holders* Find(uint32_t n) const;
    Holders& At(uint32_t n);
  };

  // Other names in a table by name: the cell's key is its first holder's name.
  struct Cell {
    size_t hash = 0;
    Holders holders;
  };

  // The cell holding the name, or the empty cell where it would go.
  size_t Locate(std::string_view name, size_t hash) const;
  void Grow() { Rehash(std::max<size_t>(16, m_cells.size() * 2)); }
  void Rehash(size_t cells);
  void EmptyCell(size_t i);

  // Open addressing with linear probing, a power of two in size and at most half
  // full: a lookup among many names touches one line of memory, not a chain of nodes.
  std::vector<Cell> m_cells;
  size_t m_used = 0;
  ByText<Numbered> m_numbered;
};

}  // namespace Tamrin
