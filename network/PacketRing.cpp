/*
 * Keeps packets in a fixed circular array between the code that stores them and the code that
 * takes them out, oldest first. Pushes go through reserve, which copies the bytes into the slot at
 * the write index and then advances that index; extend hands out room for the caller to fill
 * instead. Pops copy the slot at the read index into the caller's buffers and advance the read
 * index, so slots are reused in turn. Equal indices mean an empty ring, and both are guarded by
 * one recursive lock common to all rings.
 */
#include "network/PacketRing.h"

#include "network/MultiThreadSync.h"

namespace Zemtal {

// Allocated on first use and never deleted, so the mutex exists whatever the order of static
// construction and is still there for static destructors. Being recursive, it may be taken again
// by the thread that already holds it.
std::recursive_mutex& RingLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

PacketRing::PacketRing() : m_slots(new Slot[kSlotCount]) { clear(); }

void PacketRing::clear() {
  Guard guard(RingLock());
  m_read = 0;
  m_write = 0;
}

bool PacketRing::empty() const {
  Guard guard(RingLock());
  return m_read == m_write;
}

std::uint32_t PacketRing::size() const {
  Guard guard(RingLock());
  // Adding kSlotCount first keeps the unsigned difference from going below zero once the write
  // index has wrapped: read 498 and write 2 give (2 + 500 - 498) % 500 = 4.
  return (m_write + kSlotCount - m_read) % kSlotCount;
}

// Takes no lock itself, so the caller must hold RingLock. Address, port and protocol are blanked
// because a reused slot still carries those of its former packet.
PacketRing::Slot* PacketRing::reserve(void* owner, const std::uint8_t* bytes, std::uint32_t length) {
  if (length > kPacketBufferSize || (!bytes && length)) return nullptr;
  const std::uint32_t next = (m_write + 1) % kSlotCount;
  // A completely filled ring would have equal indices and look empty, so the last slot is refused:
  // with read 0 and write 499, next is 0.
  if (next == m_read) return nullptr;
  Slot& slot = m_slots[m_write];
  slot.owner = owner;
  if (length) std::memcpy(slot.data, bytes, length);
  slot.length = length;
  slot.address[0] = 0;
  slot.port = 0;
  slot.protocol = 0;
  m_write = next;
  return &slot;
}

std::uint8_t* PacketRing::push(void* owner, const std::uint8_t* bytes, std::uint32_t length) {
  Guard guard(RingLock());
  if (!bytes || length == 0) return nullptr;
  Slot* slot = reserve(owner, bytes, length);
  return slot ? slot->data : nullptr;
}

std::uint8_t* PacketRing::pushTo(void* owner, const std::uint8_t* bytes, std::uint32_t length,
                                 const char* address, std::uint16_t port) {
  Guard guard(RingLock());
  if (!bytes || length == 0 || !address) return nullptr;
  Slot* slot = reserve(owner, bytes, length);
  if (!slot) return nullptr;
  // The write index has already moved, but the lock is still held, so no pop can see the slot
  // before its address and port are set.
  CopyAddressText(slot->address, address);
  slot->port = port;
  return slot->data;
}

std::uint8_t* PacketRing::pushReceived(void* owner, std::uint32_t protocol, const std::uint8_t* payload,
                                       std::uint32_t length) {
  Guard guard(RingLock());
  // Unlike push, a zero length is accepted here, since a received frame may carry a protocol id
  // and no payload.
  if (!payload && length) return nullptr;
  Slot* slot = reserve(owner, payload, length);
  if (!slot) return nullptr;
  slot->protocol = protocol;
  return slot->data;
}

std::uint8_t* PacketRing::pushReceivedFrom(void* owner, std::uint32_t protocol,
                                           const std::uint8_t* payload, std::uint32_t length,
                                           const char* address, std::uint16_t port) {
  Guard guard(RingLock());
  if ((!payload && length) || !address) return nullptr;
  Slot* slot = reserve(owner, payload, length);
  if (!slot) return nullptr;
  slot->protocol = protocol;
  CopyAddressText(slot->address, address);
  slot->port = port;
  return slot->data;
}

std::uint8_t* PacketRing::extend(void* owner, std::uint32_t length, bool join, bool* fresh) {
  Guard guard(RingLock());
  *fresh = false;
  if (length == 0 || length > kPacketBufferSize) return nullptr;
  if (join && m_read != m_write) {
    Slot& last = m_slots[(m_write + kSlotCount - 1) % kSlotCount];
    // With 4000 bytes in the newest slot, 96 more still join it, while 97 open a new slot.
    if (last.length + length <= kPacketBufferSize) {
      std::uint8_t* at = last.data + last.length;
      last.length += length;
      return at;
    }
  }
  const std::uint32_t next = (m_write + 1) % kSlotCount;
  if (next == m_read) return nullptr;
  Slot& slot = m_slots[m_write];
  slot.owner = owner;
  // The length counts before the bytes exist, so the caller has to write them before the slot is
  // popped.
  slot.length = length;
  slot.address[0] = 0;
  slot.port = 0;
  slot.protocol = 0;
  m_write = next;
  *fresh = true;
  return slot.data;
}

const PacketRing::Slot* PacketRing::newest(std::uint32_t back) const {
  Guard guard(RingLock());
  // With three packets stored, back 2 is the oldest and back 3 gives null.
  if (back >= (m_write + kSlotCount - m_read) % kSlotCount) return nullptr;
  return &m_slots[(m_write + kSlotCount - 1 - back) % kSlotCount];
}

PacketRing::Slot* PacketRing::front() { return m_read == m_write ? nullptr : &m_slots[m_read]; }

bool PacketRing::popTo(void** owner, std::uint8_t* bytes, std::uint32_t* length, char* address,
                       std::uint16_t* port) {
  Guard guard(RingLock());
  // Refused before anything is removed, so a call with a null output leaves the packet queued.
  if (!owner || !bytes || !length || !address || !port) return false;
  Slot* slot = front();
  if (!slot) return false;
  *owner = slot->owner;
  std::memcpy(bytes, slot->data, slot->length);
  *length = slot->length;
  std::memcpy(address, slot->address, kAddressTextSize);
  *port = slot->port;
  m_read = (m_read + 1) % kSlotCount;
  return true;
}

bool PacketRing::popReceived(void** owner, std::uint32_t* protocol, std::uint8_t* bytes,
                             std::uint32_t* length) {
  Guard guard(RingLock());
  if (!owner || !protocol || !bytes || !length) return false;
  Slot* slot = front();
  if (!slot) return false;
  *owner = slot->owner;
  *protocol = slot->protocol;
  std::memcpy(bytes, slot->data, slot->length);
  *length = slot->length;
  m_read = (m_read + 1) % kSlotCount;
  return true;
}

bool PacketRing::popReceivedFrom(void** owner, std::uint32_t* protocol, std::uint8_t* bytes,
                                 std::uint32_t* length, char* address, std::uint16_t* port) {
  Guard guard(RingLock());
  if (!owner || !protocol || !bytes || !length || !address || !port) return false;
  Slot* slot = front();
  if (!slot) return false;
  *owner = slot->owner;
  *protocol = slot->protocol;
  std::memcpy(bytes, slot->data, slot->length);
  *length = slot->length;
  std::memcpy(address, slot->address, kAddressTextSize);
  *port = slot->port;
  m_read = (m_read + 1) % kSlotCount;
  return true;
}

bool PacketRing::dropOldest() {
  Guard guard(RingLock());
  if (m_read == m_write) return false;
  m_read = (m_read + 1) % kSlotCount;
  return true;
}

bool PacketRing::dropNewest() {
  Guard guard(RingLock());
  if (m_read == m_write) return false;
  // Stepping back from write index 0 gives 499; the added kSlotCount avoids unsigned wraparound.
  m_write = (m_write + kSlotCount - 1) % kSlotCount;
  return true;
}

}  // namespace Zemtal
