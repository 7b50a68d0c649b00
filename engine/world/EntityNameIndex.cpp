#include "engine/world/EntityNameIndex.h"

#include <algorithm>
#include <bit>

#include "engine/world/Entity.h"

namespace Tamrin {

namespace {

// Splits "<prefix>_<n>" where n is written as "%u" writes it (no leading zero, "0"
// itself) and is at most the largest generated number.
bool SplitNumbered(std::string_view name, std::string_view& prefix, uint32_t& n) {
  const size_t cut = name.rfind('_');
  if (cut == std::string_view::npos) return false;
  const std::string_view digits = name.substr(cut + 1);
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
    m_full.resize(m_words.size() / 64 + 1, 0);
  }
  const uint64_t bit = uint64_t(1) << (n % 64);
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

uint32_t EntityNameIndex::NumberSet::FirstClear() const {
  // Words past the end are empty and their full bits clear, so a clear bit is found.
  size_t f = 0;
  while (f < m_full.size() && m_full[f] == ~uint64_t(0)) ++f;
  const size_t w = f * 64 + (f < m_full.size() ? size_t(std::countr_one(m_full[f])) : 0);
  const size_t bit = w < m_words.size() ? size_t(std::countr_one(m_words[w])) : 0;
  return uint32_t(std::min<size_t>(w * 64 + bit, size_t(kMaxNumber) + 1));
}

void EntityNameIndex::Insert(Entity* entity) {
  const std::string& name = entity->GetName();
  auto found = m_holders.find(name);
  if (found == m_holders.end()) {
    found = m_holders.emplace(name, std::vector<Entity*>()).first;
    std::string_view prefix;
    uint32_t n = 0;
    if (SplitNumbered(name, prefix, n)) {
      auto numbers = m_numbers.find(prefix);
      if (numbers == m_numbers.end()) numbers = m_numbers.emplace(std::string(prefix), NumberSet()).first;
      numbers->second.Set(n);
    }
  }
  std::vector<Entity*>& holders = found->second;
  holders.insert(std::upper_bound(holders.begin(), holders.end(), entity, BySlot), entity);
}

void EntityNameIndex::Erase(Entity* entity) {
  const std::string& name = entity->GetName();
  auto found = m_holders.find(name);
  if (found == m_holders.end()) return;
  std::vector<Entity*>& holders = found->second;
  auto at = std::lower_bound(holders.begin(), holders.end(), entity, BySlot);
  if (at == holders.end() || *at != entity) return;
  holders.erase(at);
  if (!holders.empty()) return;
  m_holders.erase(found);
  std::string_view prefix;
  uint32_t n = 0;
  if (!SplitNumbered(name, prefix, n)) return;
  auto numbers = m_numbers.find(prefix);
  if (numbers == m_numbers.end()) return;
  numbers->second.Clear(n);
  if (numbers->second.Empty()) m_numbers.erase(numbers);
}

void EntityNameIndex::Clear() {
  m_holders.clear();
  m_numbers.clear();
}

Entity* EntityNameIndex::Find(std::string_view name) const {
  auto found = m_holders.find(name);
  return found == m_holders.end() ? nullptr : found->second.front();
}

uint32_t EntityNameIndex::FirstFreeNumber(std::string_view prefix) const {
  auto found = m_numbers.find(prefix);
  return found == m_numbers.end() ? 0 : found->second.FirstClear();
}

}  // namespace Tamrin
