// Draws the painter's lookup textures into a folder:
//   Random.png       64 x 64 random unit vectors in the red and green channels, for
//                    turning the occlusion sample pattern per pixel;
//   ToonShader.jpg   256 x 4 lighting ramp in three flat bands, read at (diffuse, 0.5);
//   XZNoise.png      256 x 256 tiling wave height (grey), the sum of whole-period sines.
// The output is the same on every run: the random source is a fixed-seed generator.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift32: fixed output for a fixed seed, unlike std::rand.
uint32_t Next(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

uint8_t ToByte(double v) {
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return uint8_t(std::lround(v * 255.0));
}

bool WriteRandom(const std::string& path) {
  const int size = 64;
  std::vector<uint8_t> rgb(size_t(size) * size * 3);
  uint32_t state = 0x9E3779B9u;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const double angle = double(Next(state) % 65536) / 65536.0 * 2.0 * kPi;
    rgb[i] = ToByte(std::cos(angle) * 0.5 + 0.5);
    rgb[i + 1] = ToByte(std::sin(angle) * 0.5 + 0.5);
    rgb[i + 2] = ToByte(double(Next(state) % 256) / 255.0);
  }
  return stbi_write_png(path.c_str(), size, size, 3, rgb.data(), size * 3) != 0;
}

bool WriteToon(const std::string& path) {
  const int width = 256, height = 4;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int x = 0; x < width; ++x) {
    const double d = double(x) / double(width - 1);
    const double band = d < 0.3 ? 0.25 : d < 0.7 ? 0.6 : 1.0;
    for (int y = 0; y < height; ++y)
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * width + x) * 3 + c] = ToByte(band);
  }
  return stbi_write_jpg(path.c_str(), width, height, 3, rgb.data(), 95) != 0;
}

bool WriteNoise(const std::string& path) {
  const int size = 256;
  // Whole periods across the tile keep it seamless: (x waves, z waves, phase, weight).
  const double waves[][4] = {{1, 2, 0.3, 0.35}, {3, -1, 1.7, 0.25}, {-2, 5, 4.1, 0.15},
                             {7, 3, 2.2, 0.1},  {-9, 8, 5.5, 0.08}, {13, -11, 0.9, 0.07}};
  std::vector<uint8_t> grey(size_t(size) * size);
  for (int z = 0; z < size; ++z)
    for (int x = 0; x < size; ++x) {
      double h = 0.0;
      for (const auto& w : waves)
        h += w[3] * std::sin(2.0 * kPi * (w[0] * x + w[1] * z) / size + w[2]);
      grey[size_t(z) * size + x] = ToByte(h * 0.5 + 0.5);
    }
  return stbi_write_png(path.c_str(), size, size, 1, grey.data(), size) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shadertexgen <output folder>\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  if (!WriteRandom(folder + "Random.png") || !WriteToon(folder + "ToonShader.jpg") ||
      !WriteNoise(folder + "XZNoise.png")) {
    std::fprintf(stderr, "shadertexgen: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
