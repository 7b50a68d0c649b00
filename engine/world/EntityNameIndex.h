#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tamrin {

class Entity;

// A manager's entities by name, each name's holders in slot order, and per prefix
// "<asset>_" the numbers that names of the form "<asset>_<n>" hold, so that lookups by
// name and the first free number take constant time however many entities there are.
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

  ByText<std::vector<Entity*>> m_holders;
  ByText<NumberSet> m_numbers;
};

}  // namespace Tamrin
