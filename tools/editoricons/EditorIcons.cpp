// Draws the editor's tool-bar icons into a folder as 24 x 24 BMP files: for every
// tool "<Name>00.bmp" (the picture) and, for tools that can be disabled,
// "<Name>01.bmp" (the same picture greyed). The pictures are simple strokes and
// fills on a light background; the output is the same on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

constexpr int kSize = 24;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  uint8_t r, g, b;
};

class Icon {
 public:
  Icon() : m_pixels(size_t(kSize) * kSize, Rgb{236, 236, 236}) {}

  void Plot(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) m_pixels[size_t(y) * kSize + x] = c;
  }
  // A stroke of the given width: every pixel whose centre is near the segment.
  void Line(double x0, double y0, double x1, double y1, double width, Rgb c) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (DistanceToSegment(x + 0.5, y + 0.5, x0, y0, x1, y1) <= width / 2) Plot(x, y, c);
  }
  // The part of a ring between two angles (degrees, counter-clockwise, y up).
  void Arc(double cx, double cy, double rx, double ry, double from, double to, double width, Rgb c) {
    const int steps = 96;
    double px = 0, py = 0;
    for (int i = 0; i <= steps; ++i) {
      const double a = (from + (to - from) * i / steps) * kPi / 180.0;
      const double x = cx + rx * std::cos(a), y = cy - ry * std::sin(a);
      if (i > 0) Line(px, py, x, y, width, c);
      px = x;
      py = y;
    }
  }
  void Triangle(double ax, double ay, double bx, double by, double cx, double cy, Rgb c) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double d1 = Side(px, py, ax, ay, bx, by), d2 = Side(px, py, bx, by, cx, cy),
                     d3 = Side(px, py, cx, cy, ax, ay);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(negative && positive)) Plot(x, y, c);
      }
  }
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Plot(x, y, c);
  }
  void Frame(double x0, double y0, double x1, double y1, double width, Rgb c) {
    Line(x0, y0, x1, y0, width, c);
    Line(x1, y0, x1, y1, width, c);
    Line(x1, y1, x0, y1, width, c);
    Line(x0, y1, x0, y0, width, c);
  }
  // An arrow head at (x, y) pointing along the angle (degrees, y up).
  void Head(double x, double y, double angle, double size, Rgb c) {
    const double a = angle * kPi / 180.0, s = 2.6;
    const double bx = x - size * std::cos(a), by = y + size * std::sin(a);
    const double nx = std::sin(a) * size / s * 1.4, ny = std::cos(a) * size / s * 1.4;
    Triangle(x, y, bx + nx, by + ny, bx - nx, by - ny, c);
  }

  // The disabled look: grey, pale and low in contrast.
  Icon Greyed() const {
    Icon copy = *this;
    for (Rgb& p : copy.m_pixels) {
      const int grey = (p.r * 30 + p.g * 59 + p.b * 11) / 100;
      const uint8_t v = uint8_t(160 + (grey * 90) / 255);
      p = Rgb{v, v, v};
    }
    return copy;
  }

  bool Write(const std::string& path) const {
    std::vector<uint8_t> rgb;
    rgb.reserve(m_pixels.size() * 3);
    for (const Rgb& p : m_pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    return stbi_write_bmp(path.c_str(), kSize, kSize, 3, rgb.data()) != 0;
  }

 private:
  static double Side(double px, double py, double ax, double ay, double bx, double by) {
    return (px - bx) * (ay - by) - (ax - bx) * (py - by);
  }
  static double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
  }

  std::vector<Rgb> m_pixels;
};

const Rgb kInk{40, 40, 48};
const Rgb kRed{200, 40, 40};
const Rgb kGreen{30, 150, 50};
const Rgb kBlue{40, 70, 200};
const Rgb kOrange{220, 120, 20};

void Undo(Icon& i) {
  i.Arc(12, 13, 7, 6, 180, -10, 2.2, kBlue);
  i.Head(4.5, 13.5, 270, 5, kBlue);
}
void Redo(Icon& i) {
  i.Arc(12, 13, 7, 6, 0, 190, 2.2, kBlue);
  i.Head(19.5, 13.5, 270, 5, kBlue);
}
void Select(Icon& i) {
  i.Triangle(6, 3, 6, 19, 17, 13, kInk);
  i.Line(11, 15, 15, 22, 2.5, kInk);
}
void Move(Icon& i) {
  i.Line(12, 4, 12, 20, 2, kInk);
  i.Line(4, 12, 20, 12, 2, kInk);
  i.Head(12, 2, 90, 5, kRed);
  i.Head(12, 22, 270, 5, kRed);
  i.Head(2, 12, 180, 5, kRed);
  i.Head(22, 12, 0, 5, kRed);
}
void Rotate(Icon& i) {
  i.Arc(12, 12, 8, 8, 60, 330, 2.2, kInk);
  i.Head(16.5, 4.5, 150, 5.5, kGreen);
}
void UniformScale(Icon& i) {
  i.Frame(3, 9, 15, 21, 1.6, kInk);
  i.Frame(3, 3, 21, 21, 1.0, kInk);
  i.Line(9, 15, 19, 5, 2, kBlue);
  i.Head(20, 4, 45, 5, kBlue);
}
void NonuniformScale(Icon& i) {
  i.Frame(7, 7, 17, 17, 1.6, kInk);
  i.Line(2, 12, 22, 12, 2, kBlue);
  i.Head(1.5, 12, 180, 5, kBlue);
  i.Head(22.5, 12, 0, 5, kBlue);
}
void Orbit(Icon& i) {
  i.Arc(12, 12, 10, 5, 0, 360, 1.6, kInk);
  i.Rect(10, 10, 13, 13, kOrange);
  i.Head(21, 13, 270, 5, kInk);
}
void ShaderReload(Icon& i) {
  i.Arc(12, 12, 8, 8, 100, 260, 2.2, kGreen);
  i.Arc(12, 12, 8, 8, 280, 440, 2.2, kGreen);
  i.Head(10.6, 20, 0, 5, kGreen);
  i.Head(13.4, 4, 180, 5, kGreen);
}
void Play(Icon& i) { i.Triangle(7, 4, 7, 20, 20, 12, kGreen); }
void Expand(Icon& i) {
  for (int sx : {0, 1})
    for (int sy : {0, 1}) {
      const double x = sx ? 20 : 4, y = sy ? 20 : 4, dx = sx ? -6 : 6, dy = sy ? -6 : 6;
      i.Line(x, y, x + dx, y, 2, kInk);
      i.Line(x, y, x, y + dy, 2, kInk);
    }
  i.Frame(9, 9, 15, 15, 1.4, kBlue);
}
void Focus(Icon& i) {
  i.Arc(12, 12, 7, 7, 0, 360, 1.8, kInk);
  i.Line(12, 1, 12, 8, 1.6, kInk);
  i.Line(12, 16, 12, 23, 1.6, kInk);
  i.Line(1, 12, 8, 12, 1.6, kInk);
  i.Line(16, 12, 23, 12, 1.6, kInk);
  i.Rect(11, 11, 12, 12, kRed);
}

struct Tool {
  const char* name;
  std::function<void(Icon&)> draw;
  bool disabledPicture;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <icon folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<Tool> tools = {
      {"Undo", Undo, true},           {"Redo", Redo, true},
      {"Select", Select, false},      {"Move", Move, false},
      {"Rotate", Rotate, false},      {"UniformScale", UniformScale, false},
      {"NonuniformScale", NonuniformScale, false}, {"Orbit", Orbit, false},
      {"ShaderReload", ShaderReload, true},        {"Play", Play, true},
      {"Expand", Expand, true},       {"Focus", Focus, true},
  };
  for (const Tool& tool : tools) {
    Icon icon;
    tool.draw(icon);
    const std::string base = folder + "/" + tool.name;
    if (!icon.Write(base + "00.bmp") || (tool.disabledPicture && !icon.Greyed().Write(base + "01.bmp"))) {
      std::fprintf(stderr, "cannot write %s\n", base.c_str());
      return 1;
    }
  }
  return 0;
}
