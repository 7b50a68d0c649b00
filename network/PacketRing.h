#pragma once

#include <cstdint>
#include <memory>

#include "network/PacketFrame.h"

namespace Zemtal {

// Fixed ring of packets; one slot always stays free, so 499 of the 500 hold data.
class PacketRing {
 public:
  static constexpr std::uint32_t kSlotCount = 500;

  struct Slot {
    void* owner;
    std::uint8_t data[kPacketBufferSize];
    std::uint32_t length;
    char address[kAddressTextSize];
    std::uint16_t port;
    std::uint32_t protocol;
  };

  PacketRing();

  void clear();
  bool empty() const;
  std::uint32_t size() const;

  // Each returns the stored bytes, or null when the ring is full or the input is bad.
  std::uint8_t* push(void* owner, const std::uint8_t* bytes, std::uint32_t length);
  std::uint8_t* pushTo(void* owner, const std::uint8_t* bytes, std::uint32_t length,
                       const char* address, std::uint16_t port);
  std::uint8_t* pushReceived(void* owner, std::uint32_t protocol, const std::uint8_t* payload,
                             std::uint32_t length);
  std::uint8_t* pushReceivedFrom(void* owner, std::uint32_t protocol, const std::uint8_t* payload,
                                 std::uint32_t length, const char* address, std::uint16_t port);

  // Room for length more bytes at the end of the newest slot when join is set and the
  // slot has that room, else at the start of a new slot (*fresh tells which); the
  // caller writes the bytes there. Null when the ring is full or length is bad.
  std::uint8_t* extend(void* owner, std::uint32_t length, bool join, bool* fresh);
  // The slot back places before the newest (0: the newest); null past the oldest.
  const Slot* newest(std::uint32_t back) const;

  // bytes must hold kPacketBufferSize bytes, address kAddressTextSize.
  bool popTo(void** owner, std::uint8_t* bytes, std::uint32_t* length, char* address,
             std::uint16_t* port);
  bool popReceived(void** owner, std::uint32_t* protocol, std::uint8_t* bytes, std::uint32_t* length);
  bool popReceivedFrom(void** owner, std::uint32_t* protocol, std::uint8_t* bytes,
                       std::uint32_t* length, char* address, std::uint16_t* port);

  // Advances the read index by one; false when empty.
  bool dropOldest();
  // Takes back the latest push (a staged frame that was never sent).
  bool dropNewest();

 private:
  Slot* reserve(void* owner, const std::uint8_t* bytes, std::uint32_t length);
  Slot* front();

  std::unique_ptr<Slot[]> m_slots;
  std::uint32_t m_read = 0;
  std::uint32_t m_write = 0;
};

}  // namespace Zemtal
