// Draws the levels' sky as a cube map, SkyBox.dds in the given folder: six 128 x 128
// faces of 32-bit BGRA in the order +x, -x, +y, -y, +z, -z, one mip level each. A
// clear sky deepens from a pale horizon to the zenith, with drifting clouds, a sun
// where the shipped sun shines from and a dim haze below the horizon.
// The output is the same on every run: the clouds come from a fixed hash.
//
//   build/tools/skygen Data/Texture

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFace = 128;

// Towards the sun: against the shipped sun's light, which falls along (-0.5, -0.663, 0.557).
constexpr double kSun[3] = {0.5, 0.663, -0.557};

double Clamp(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

double Smooth(double e0, double e1, double x) {
  const double t = Clamp((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

double Lattice(int x, int y, int z) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(z) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xffffff) / double(0xffffff);
}

// Smooth value noise over space, so the clouds run on across the faces' seams.
double Noise(double x, double y, double z) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
  const double fx = Smooth(0, 1, x - ix), fy = Smooth(0, 1, y - iy), fz = Smooth(0, 1, z - iz);
  double c[2][2];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      c[a][b] = Lattice(ix, iy + a, iz + b) + (Lattice(ix + 1, iy + a, iz + b) - Lattice(ix, iy + a, iz + b)) * fx;
  const double near = c[0][0] + (c[1][0] - c[0][0]) * fy;
  const double far = c[0][1] + (c[1][1] - c[0][1]) * fy;
  return near + (far - near) * fz;
}

double Clouds(double x, double y, double z) {
  double sum = 0, amplitude = 0.5, scale = 3.0;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amplitude * Noise(x * scale, y * scale, z * scale);
    amplitude *= 0.5;
    scale *= 2.0;
  }
  return sum;
}

// The sky's colour (0..1 each) seen along the unit direction d.
void SkyColour(const double d[3], double rgb[3]) {
  const double up = d[1];
  const double horizon[3] = {0.78, 0.86, 0.95}, zenith[3] = {0.20, 0.42, 0.80}, haze[3] = {0.42, 0.47, 0.52};
  if (up >= 0) {
    const double k = std::pow(up, 0.6);
    for (int i = 0; i < 3; ++i) rgb[i] = horizon[i] + (zenith[i] - horizon[i]) * k;
    // Clouds thin out towards the horizon, where they would crowd together.
    const double cover = Smooth(0.52, 0.75, Clouds(d[0], d[1], d[2])) * Smooth(0.02, 0.25, up);
    for (int i = 0; i < 3; ++i) rgb[i] += (0.96 - rgb[i]) * cover * 0.85;
  } else {
    const double k = Smooth(0.0, 0.3, -up);
    for (int i = 0; i < 3; ++i) rgb[i] = horizon[i] + (haze[i] - horizon[i]) * k;
  }
  const double length = std::sqrt(kSun[0] * kSun[0] + kSun[1] * kSun[1] + kSun[2] * kSun[2]);
  const double facing = (d[0] * kSun[0] + d[1] * kSun[1] + d[2] * kSun[2]) / length;
  const double disc = Smooth(0.9990, 0.9995, facing);
  const double glow = std::pow(Clamp(facing), 64.0) * 0.35;
  const double sun[3] = {1.0, 0.97, 0.88};
  for (int i = 0; i < 3; ++i) rgb[i] = Clamp(rgb[i] + (sun[i] - rgb[i]) * Clamp(disc + glow));
}

// The direction of texel (s, t), each -1..1 with t growing downwards, of a cube face.
void FaceDirection(int face, double s, double t, double d[3]) {
  switch (face) {
    case 0: d[0] = 1; d[1] = -t; d[2] = -s; break;
    case 1: d[0] = -1; d[1] = -t; d[2] = s; break;
    case 2: d[0] = s; d[1] = 1; d[2] = t; break;
    case 3: d[0] = s; d[1] = -1; d[2] = -t; break;
    case 4: d[0] = s; d[1] = -t; d[2] = 1; break;
    default: d[0] = -s; d[1] = -t; d[2] = -1; break;
  }
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) d[i] /= length;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The 128-byte header of an uncompressed 32-bit cube map with all six faces.
void PutHeader(std::vector<uint8_t>& out) {
  Put32(out, 0x20534444u);  // "DDS "
  Put32(out, 124);
  Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  Put32(out, kFace);
  Put32(out, kFace);
  Put32(out, kFace * 4);
  Put32(out, 0);  // depth
  Put32(out, 1);  // mip levels
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);
  Put32(out, 0x40 | 0x1);  // RGB with alpha
  Put32(out, 0);
  Put32(out, 32);
  Put32(out, 0x00ff0000u);
  Put32(out, 0x0000ff00u);
  Put32(out, 0x000000ffu);
  Put32(out, 0xff000000u);
  Put32(out, 0x1000 | 0x8);  // texture, complex
  Put32(out, 0x200 | 0xFC00);  // cube map, every face
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skygen <output folder>\n");
    return 2;
  }
  std::vector<uint8_t> out;
  PutHeader(out);
  for (int face = 0; face < 6; ++face)
    for (int y = 0; y < kFace; ++y)
      for (int x = 0; x < kFace; ++x) {
        double d[3], rgb[3];
        FaceDirection(face, (x + 0.5) / kFace * 2 - 1, (y + 0.5) / kFace * 2 - 1, d);
        SkyColour(d, rgb);
        for (int i = 2; i >= 0; --i) out.push_back(uint8_t(std::lround(rgb[i] * 255.0)));
        out.push_back(255);
      }
  const std::string path = std::string(argv[1]) + "/SkyBox.dds";
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!file) {
    std::fprintf(stderr, "skygen: could not write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
