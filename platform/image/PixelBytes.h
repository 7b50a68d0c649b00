#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace image {

// For the formats that store their pixels as they are (PNM, BMP, TGA, HDR), whether
// the file holds every byte of pixel data its header promises for a w x h picture;
// the reason when not. Other formats pass: their decoders find a cut themselves.
bool PixelBytesPresent(const uint8_t* data, size_t size, uint64_t w, uint64_t h, std::string& error);

// The most pixels one byte of this file's format can stand for.
uint64_t MaxPixelsPerByte(const uint8_t* data, size_t size);

}  // namespace image
