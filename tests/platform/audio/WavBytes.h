#pragma once

#include <cstdint>
#include <string>

namespace TestAudio {

// A mono 16-bit PCM RIFF/WAVE file of `samples` samples of a square wave, built
// field by field (little-endian).
inline std::string WavBytes(uint32_t samples, uint32_t rate = 22050) {
  std::string out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&out](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t dataBytes = samples * 2;
  out += "RIFF";
  u32(36 + dataBytes);
  out += "WAVE";
  out += "fmt ";
  u32(16);
  u16(1);         // PCM
  u16(1);         // mono
  u32(rate);
  u32(rate * 2);  // bytes per second
  u16(2);         // block align
  u16(16);        // bits per sample
  out += "data";
  u32(dataBytes);
  for (uint32_t i = 0; i < samples; ++i) u16((i / 20) % 2 ? 0x2000 : 0xE000);
  return out;
}

// An MPEG-1 Layer III stream of `frames` silent frames (128 kbit/s, 44.1 kHz, mono,
// no padding: 417 bytes a frame, the header then zero side information and data).
inline std::string Mp3Bytes(uint32_t frames) {
  std::string out;
  for (uint32_t f = 0; f < frames; ++f) {
    out += std::string("\xFF\xFB\x90\xC4", 4);
    out += std::string(417 - 4, '\0');
  }
  return out;
}

}  // namespace TestAudio
