// Draws the fire particles' two textures into a folder, 64 x 64 RGBA each:
//   FireParticle.png   a soft flame tongue: white-yellow core, orange to red rim,
//                      pointed at the top; its alpha falls off to 0 at the edge;
//   SmokeParticle.png  a grey puff of value noise whose alpha fades out radially.
// The output is the same on every run: the noise comes from a fixed hash.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

constexpr int kSize = 64;

uint8_t ToByte(double v) {
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return uint8_t(std::lround(v * 255.0));
}

double Smooth(double e0, double e1, double x) {
  double t = (x - e0) / (e1 - e0);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return t * t * (3 - 2 * t);
}

// A hash of a lattice point into 0..1.
double Lattice(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xffffff) / double(0xffffff);
}

// Smooth value noise, tiling every `period` lattice cells.
double Noise(double x, double y, int period, uint32_t seed) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  auto at = [&](int i, int j) { return Lattice(((x0 + i) % period + period) % period, ((y0 + j) % period + period) % period, seed); };
  const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
  const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

double Fractal(double u, double v, uint32_t seed) {
  double sum = 0, weight = 0.5;
  int period = 4;
  for (int octave = 0; octave < 4; ++octave) {
    sum += weight * Noise(u * period, v * period, period, seed + uint32_t(octave));
    weight *= 0.5;
    period *= 2;
  }
  return sum / 0.9375;
}

bool WriteFire(const std::string& path) {
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize * 2 - 1;   // -1 left .. 1 right
      const double v = (y + 0.5) / kSize * 2 - 1;   // -1 top .. 1 bottom
      // A tongue: wide at the bottom, narrowing to a point at the top.
      const double width = 0.25 + 0.45 * Smooth(-1.0, 0.6, v);
      const double flicker = 0.15 * (Fractal((u + 1) / 2, (v + 1) / 2, 7) - 0.5);
      const double d = std::sqrt((u / width) * (u / width) + (v - 0.2) * (v - 0.2) / 1.2) + flicker;
      const double heat = 1.0 - Smooth(0.0, 1.0, d);
      const size_t i = (size_t(y) * kSize + x) * 4;
      rgba[i] = ToByte(0.6 + 0.4 * heat);
      rgba[i + 1] = ToByte(0.15 + 0.85 * heat * heat);
      rgba[i + 2] = ToByte(0.6 * heat * heat * heat * heat);
      rgba[i + 3] = ToByte(heat);
    }
  return stbi_write_png(path.c_str(), kSize, kSize, 4, rgba.data(), kSize * 4) != 0;
}

bool WriteSmoke(const std::string& path) {
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
      const double r = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 2;
      const double puff = Fractal(u, v, 101);
      const double alpha = (1.0 - Smooth(0.3, 1.0, r)) * (0.35 + 0.65 * puff);
      const double grey = 0.35 + 0.3 * puff;
      const size_t i = (size_t(y) * kSize + x) * 4;
      rgba[i] = rgba[i + 1] = rgba[i + 2] = ToByte(grey);
      rgba[i + 3] = ToByte(alpha);
    }
  return stbi_write_png(path.c_str(), kSize, kSize, 4, rgba.data(), kSize * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: firetexgen <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!WriteFire(folder + "/FireParticle.png") || !WriteSmoke(folder + "/SmokeParticle.png")) {
    std::fprintf(stderr, "firetexgen: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
