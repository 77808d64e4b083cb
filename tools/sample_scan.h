#pragma once
// The sample scan shipped as samples/leaves.bmp: four green leaves of varied
// shape on slightly uneven off-white paper, drawn at 100 dpi. Everything is
// built from integer noise and plain arithmetic (no trigonometric library
// calls), so every machine draws the same bytes and a test can compare the
// committed file with a fresh drawing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/bitmap/bmp_format.h"

namespace vrn::sample {

inline constexpr int kScanWidth = 600;
inline constexpr int kScanHeight = 420;
inline constexpr int32_t kPixelsPerMetre = 3937;  // 100 dpi
inline constexpr int kSubsamples = 4;             // per axis, for smooth leaf edges

struct Colour {
  double r, g, b;
};

// Picture rows top down, three bytes (red, green, blue) per pixel.
struct SampleScan {
  int width = kScanWidth;
  int height = kScanHeight;
  std::vector<uint8_t> rgb;
  // Pixels at least half covered by a leaf: what a measurement should find.
  int leafPixels = 0;
};

namespace detail {

// A point in a leaf's own frame: u along the midrib from the base, v across it.
struct Frame {
  double originX, originY, cosA, sinA;
  void ToLocal(double x, double y, double& u, double& v) const {
    const double dx = x - originX, dy = y - originY;
    u = dx * cosA + dy * sinA;
    v = -dx * sinA + dy * cosA;
  }
};

// Half-width of an ovate blade at fraction t of its length: round at the
// base, widest at a third, pointed at the tip.
inline double OvateHalfWidth(double t, double maxHalfWidth) {
  if (t <= 0 || t >= 1) return 0;
  return maxHalfWidth * std::sqrt(t) * (1 - t) / 0.3849001794597505;
}

struct Hit {
  bool inside = false;
  Colour colour{};
};

inline Colour Shade(Colour base, double factor) { return {base.r * factor, base.g * factor, base.b * factor}; }

// An ovate leaf with a stalk at its base and a lighter midrib.
inline Hit OvateLeaf(double x, double y, const Frame& frame, double length, double halfWidth, double stalk,
                     Colour base) {
  double u, v;
  frame.ToLocal(x, y, u, v);
  const Colour rib{base.r + 45, base.g + 35, base.b + 40};
  if (u < 0 && u > -stalk && std::fabs(v) < 2.6) return {true, rib};
  const double t = u / length;
  const double w = OvateHalfWidth(t, halfWidth);
  if (std::fabs(v) >= w) return {};
  if (std::fabs(v) < 1.4 && t < 0.92) return {true, rib};
  // Darker towards the rim, a little lighter towards the tip.
  const double across = std::fabs(v) / w;
  return {true, Shade(base, 1.06 - 0.16 * across * across + 0.06 * t)};
}

// A round leaf with an insect hole and a short stalk.
inline Hit RoundLeaf(double x, double y, Colour base) {
  const double cx = 440, cy = 130, rx = 100, ry = 82;
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  const double d2 = dx * dx + dy * dy;
  const double hx = x - 468, hy = y - 104;
  const bool inHole = hx * hx + hy * hy < 15.0 * 15.0;
  const bool inStalk = x > 437 && x < 443 && y > cy - ry - 32 && y < cy - ry + 6;
  if (inStalk && !(d2 < 1)) return {true, Shade(base, 1.15)};
  if (d2 >= 1 || inHole) return {};
  return {true, Shade(base, 1.05 - 0.12 * d2)};
}

// A five-lobed leaf: the radius swings with cos 5θ, computed from the
// direction's cosine by the multiple-angle polynomial.
inline Hit LobedLeaf(double x, double y, Colour base) {
  const double cx = 448, cy = 318, radius = 88;
  const double dx = x - cx, dy = y - cy;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r < 1e-9) return {true, base};
  const double c = -dy / r;  // lobes point up and around
  const double cos5 = ((16 * c * c - 20) * c * c + 5) * c;
  const double edge = radius * (0.74 + 0.26 * cos5);
  if (r >= edge) return {};
  const double f = r / edge;
  return {true, Shade(base, 1.08 - 0.14 * f * f)};
}

}  // namespace detail

inline SampleScan DrawSampleScan() {
  using namespace detail;
  SampleScan scan;
  scan.rgb.assign(static_cast<std::size_t>(scan.width) * scan.height * 3, 0);

  // Unit direction vectors for the two elongated leaves (about 28 and -12 degrees).
  const double c28 = 0.882947592858927, s28 = 0.4694715627858908;
  const double c12 = 0.9781476007338057, s12 = -0.20791169081775934;
  const Frame broadFrame{70, 110, c28, s28};
  const Frame narrowFrame{40, 380, c12, s12};

  auto leafAt = [&](double x, double y) -> Hit {
    if (Hit h = OvateLeaf(x, y, broadFrame, 250, 62, 45, {58, 116, 38}); h.inside) return h;
    if (Hit h = RoundLeaf(x, y, {80, 134, 48}); h.inside) return h;
    if (Hit h = LobedLeaf(x, y, {50, 102, 34}); h.inside) return h;
    if (Hit h = OvateLeaf(x, y, narrowFrame, 230, 17, 20, {92, 142, 56}); h.inside) return h;
    return {};
  };
  // Off-white paper, brightest in the middle as under a scanner's lamp.
  auto paperAt = [&](double x, double y) -> Colour {
    const double dx = (x - scan.width / 2.0) / scan.width, dy = (y - scan.height / 2.0) / scan.height;
    const double fall = 20 * (dx * dx + dy * dy);
    return {247 - fall, 245 - fall, 239 - fall};
  };

  uint32_t state = 0x2545F491u;  // xorshift32
  auto noise = [&state]() {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      sum += static_cast<int>(state % 5) - 2;
    }
    return sum;  // -6..6, most often near 0
  };

  const int n = kSubsamples;
  for (int y = 0; y < scan.height; ++y) {
    for (int x = 0; x < scan.width; ++x) {
      Colour sum{0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          const double px = x + (sx + 0.5) / n, py = y + (sy + 0.5) / n;
          const Hit hit = leafAt(px, py);
          const Colour c = hit.inside ? hit.colour : paperAt(px, py);
          if (hit.inside) ++covered;
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      }
      if (covered * 2 >= n * n) ++scan.leafPixels;
      const int grain = noise();
      const double values[3] = {sum.r / (n * n), sum.g / (n * n), sum.b / (n * n)};
      uint8_t* out = &scan.rgb[(static_cast<std::size_t>(y) * scan.width + x) * 3];
      for (int k = 0; k < 3; ++k) {
        const int v = static_cast<int>(values[k] + 0.5) + grain + (k == 2 ? noise() / 3 : 0);
        out[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return scan;
}

// The scan as a 24-bit Windows bitmap: 54 header bytes, rows bottom up,
// blue-green-red, each row padded to a multiple of four bytes.
inline std::vector<uint8_t> EncodeSampleBitmap(const SampleScan& scan) {
  const auto rowBytes = static_cast<std::size_t>(StoredRowBytes(scan.width, 24));
  const std::size_t imageBytes = rowBytes * scan.height;
  const BitmapHeaderBytes header = EncodeBitmapHeaders(UncompressedHeaders(scan.width, scan.height, 24, kPixelsPerMetre));
  std::vector<uint8_t> out(header.size() + imageBytes, 0);
  std::copy(header.begin(), header.end(), out.begin());
  for (int y = 0; y < scan.height; ++y) {
    uint8_t* row = out.data() + header.size() + rowBytes * (scan.height - 1 - y);
    const uint8_t* in = &scan.rgb[static_cast<std::size_t>(y) * scan.width * 3];
    for (int x = 0; x < scan.width; ++x) {
      row[x * 3] = in[x * 3 + 2];
      row[x * 3 + 1] = in[x * 3 + 1];
      row[x * 3 + 2] = in[x * 3];
    }
  }
  return out;
}

}  // namespace vrn::sample
