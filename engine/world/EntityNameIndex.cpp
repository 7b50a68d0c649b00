/*
 * Finds entities by name and tells which generated numbers are free. SplitNumbered sends each name
 * to one of two stores: names with a usable number go to pages under their prefix, the rest to the
 * probed table in m_cells. Insert, Erase and Find split the name the same way and so meet in the
 * same store. In both, a Holders cell keeps the entities that share a name, and its becoming
 * occupied or empty drives the number set or the count of used cells.
 */
#include "engine/world/EntityNameIndex.h"

#include <algorithm>
#include <bit>

#include "engine/world/Entity.h"

namespace Tamrin {

namespace {

// Splits "<prefix>_<n>" where n is written as "%u" writes it (no leading zero, "0"
// itself) and is at most the largest generated number.
bool SplitNumbered(std::string_view name, std::string_view& prefix, uint32_t& n) {
  // The last underscore counts: "tree_a_12" gives the prefix "tree_a_" and the number 12.
  const size_t cut = name.rfind('_');
  if (cut == std::string_view::npos) return false;
  const std::string_view digits = name.substr(cut + 1);
  // Seven digits cannot overflow the value built below. A leading zero is refused because
  // "rock_07" and "rock_7" are different names that would share one cell; "rock_07" goes to the
  // table instead.
  if (digits.empty() || digits.size() > 7 || (digits[0] == '0' && digits.size() > 1)) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  if (value > EntityNameIndex::kMaxNumber) return false;
  prefix = name.substr(0, cut + 1);
  n = value;
  return true;
}

bool BySlot(const Entity* a, const Entity* b) { return a->GetSlot() < b->GetSlot(); }

}  // namespace

void EntityNameIndex::NumberSet::Set(uint32_t n) {
  const size_t w = n / 64;
  if (w >= m_words.size()) {
    m_words.resize(w + 1, 0);
    // One word of m_full stands for 64 words, or 4096 numbers. Number 4100 is bit 4 of word 64,
    // and that word's full bit is bit 0 of m_full[1].
    m_full.resize(m_words.size() / 64 + 1, 0);
  }
  const uint64_t bit = uint64_t(1) << (n % 64);
  // Setting a number twice must not count twice, or Empty would stay false after the last Clear.
  if (m_words[w] & bit) return;
  m_words[w] |= bit;
  ++m_count;
  if (m_words[w] == ~uint64_t(0)) m_full[w / 64] |= uint64_t(1) << (w % 64);
}

void EntityNameIndex::NumberSet::Clear(uint32_t n) {
  const size_t w = n / 64;
  const uint64_t bit = uint64_t(1) << (n % 64);
  if (w >= m_words.size() || !(m_words[w] & bit)) return;
  m_words[w] &= ~bit;
  --m_count;
  m_full[w / 64] &= ~(uint64_t(1) << (w % 64));
}

// With 0 to 69 taken, word 0 is full, so the search goes to word 1, finds its six low bits set and
// returns 64 + 6 = 70.
uint32_t EntityNameIndex::NumberSet::FirstClear() const {
  // Words past the end are empty and their full bits clear, so a clear bit is found.
  size_t f = 0;
  while (f < m_full.size() && m_full[f] == ~uint64_t(0)) ++f;
  const size_t w = f * 64 + (f < m_full.size() ? size_t(std::countr_one(m_full[f])) : 0);
  const size_t bit = w < m_words.size() ? size_t(std::countr_one(m_words[w])) : 0;
  return uint32_t(std::min<size_t>(w * 64 + bit, size_t(kMaxNumber) + 1));
}

EntityNameIndex::Holders* EntityNameIndex::Numbered::Find(uint32_t n) const {
  const size_t page = n >> kPageBits;
  return page < pages.size() && pages[page] ? &pages[page][n & ((1u << kPageBits) - 1)] : nullptr;
}

EntityNameIndex::Holders& EntityNameIndex::Numbered::At(uint32_t n) {
  const size_t page = n >> kPageBits;
  if (page >= pages.size()) pages.resize(page + 1);
  if (!pages[page]) pages[page] = std::make_unique<Holders[]>(size_t(1) << kPageBits);
  return pages[page][n & ((1u << kPageBits) - 1)];
}

// A lower slot takes over first, and the holder it displaces goes into more: with slot 5 held,
// adding slot 2 gives first 2 and more {5}.
bool EntityNameIndex::AddHolder(Holders& holders, Entity* entity) {
  if (!holders.first) {
    holders.first = entity;
    return true;
  }
  if (BySlot(entity, holders.first)) std::swap(entity, holders.first);
  if (!holders.more) holders.more = std::make_unique<std::vector<Entity*>>();
  std::vector<Entity*>& more = *holders.more;
  more.insert(std::upper_bound(more.begin(), more.end(), entity, BySlot), entity);
  return false;
}

// False also covers an entity that was not a holder, so callers clean up only after true.
bool EntityNameIndex::RemoveHolder(Holders& holders, Entity* entity) {
  if (!holders.first) return false;
  if (holders.first == entity && !holders.more) {
    holders.first = nullptr;
    return true;
  }
  if (holders.first == entity) {
    holders.first = holders.more->front();
    holders.more->erase(holders.more->begin());
  } else if (holders.more) {
    auto at = std::lower_bound(holders.more->begin(), holders.more->end(), entity, BySlot);
    if (at != holders.more->end() && *at == entity) holders.more->erase(at);
  }
  // The vector is either null or has entries; the sole-holder test and the front() call above
  // depend on that.
  if (holders.more && holders.more->empty()) holders.more.reset();
  return false;
}

// The table must have cells, since the mask is its size less one, and at least one must be empty,
// or the probe for an absent name would never end. Insert's growth rule keeps half of them empty.
size_t EntityNameIndex::Locate(std::string_view name, size_t hash) const {
  const size_t mask = m_cells.size() - 1;
  size_t i = hash & mask;
  while (m_cells[i].holders.first &&
         !(m_cells[i].hash == hash && m_cells[i].holders.first->GetName() == name))
    i = (i + 1) & mask;
  return i;
}

void EntityNameIndex::Rehash(size_t cells) {
  std::vector<Cell> old = std::move(m_cells);
  m_cells = std::vector<Cell>(cells);
  const size_t mask = m_cells.size() - 1;
  for (Cell& cell : old) {
    if (!cell.holders.first) continue;
    size_t i = cell.hash & mask;
    while (m_cells[i].holders.first) i = (i + 1) & mask;
    m_cells[i] = std::move(cell);
  }
}

void EntityNameIndex::EmptyCell(size_t i) {
  // Later cells of the run move back into the hole unless that would put them before
  // their home cell.
  const size_t mask = m_cells.size() - 1;
  size_t hole = i;
  for (size_t j = (i + 1) & mask; m_cells[j].holders.first; j = (j + 1) & mask) {
    const size_t home = m_cells[j].hash & mask;
    // In a table of 8 with the hole at 3, a cell at 4 with home 4 stays (0 < 1), while a cell at 5
    // with home 3 moves (2 >= 2) and leaves the new hole at 5.
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      m_cells[hole] = std::move(m_cells[j]);
      hole = j;
    }
  }
  // Moving a cell copies its first pointer without clearing it, so the last hole would still look
  // taken without this reset.
  m_cells[hole] = Cell();
  --m_used;
}

void EntityNameIndex::Insert(Entity* entity) {
  const std::string& name = entity->GetName();
  std::string_view prefix;
  uint32_t n = 0;
  if (SplitNumbered(name, prefix, n)) {
    auto numbered = m_numbered.find(prefix);
    if (numbered == m_numbered.end()) numbered = m_numbered.emplace(std::string(prefix), Numbered()).first;
    if (AddHolder(numbered->second.At(n), entity)) numbered->second.numbers.Set(n);
    return;
  }
  // Growth comes before Locate because rehashing moves the cells. The first insert makes 16 cells;
  // with 8 in use, the next insert makes 32.
  if ((m_used + 1) * 2 > m_cells.size()) Grow();
  const size_t hash = Hash()(name);
  Cell& cell = m_cells[Locate(name, hash)];
  if (!cell.holders.first) {
    cell.hash = hash;
    ++m_used;
  }
  AddHolder(cell.holders, entity);
}

void EntityNameIndex::Erase(Entity* entity) {
  const std::string& name = entity->GetName();
  std::string_view prefix;
  uint32_t n = 0;
  if (SplitNumbered(name, prefix, n)) {
    auto numbered = m_numbered.find(prefix);
    if (numbered == m_numbered.end()) return;
    Holders* holders = numbered->second.Find(n);
    if (!holders || !RemoveHolder(*holders, entity)) return;
    numbered->second.numbers.Clear(n);
    if (numbered->second.numbers.Empty()) m_numbered.erase(numbered);
    return;
  }
  if (m_cells.empty()) return;
  const size_t i = Locate(name, Hash()(name));
  if (RemoveHolder(m_cells[i].holders, entity)) EmptyCell(i);
}

void EntityNameIndex::Clear() {
  m_cells.clear();
  m_used = 0;
  m_numbered.clear();
}

Entity* EntityNameIndex::Find(std::string_view name) const {
  std::string_view prefix;
  uint32_t n = 0;
  if (SplitNumbered(name, prefix, n)) {
    auto numbered = m_numbered.find(prefix);
    if (numbered == m_numbered.end()) return nullptr;
    const Holders* holders = numbered->second.Find(n);
    return holders ? holders->first : nullptr;
  }
  if (m_cells.empty()) return nullptr;
  return m_cells[Locate(name, Hash()(name))].holders.first;
}

// The prefix must include its underscore, as SplitNumbered keeps it: "rock_", not "rock".
uint32_t EntityNameIndex::FirstFreeNumber(std::string_view prefix) const {
  auto found = m_numbered.find(prefix);
  return found == m_numbered.end() ? 0 : found->second.numbers.FirstClear();
}

}  // namespace Tamrin
