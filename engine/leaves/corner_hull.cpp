#include "engine/leaves/corner_hull.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vrn {

namespace {

struct Vertex {
  int64_t x, t;
};

// The figures of a convex polygon, counter-clockwise (t up), in exact
// integers of type Int: int64_t for vertices within 2^29 of the first,
// __int128 beyond (coordinates differ by up to 2^32).
template <typename Int>
HullFigures PolygonFigures(const std::vector<Vertex>& hull) {
  const std::size_t n = hull.size();
  const auto at = [&](std::size_t i) -> const Vertex& { return hull[i % n]; };
  const auto cross = [](const Vertex& a, const Vertex& b, const Vertex& c) {
    return Int{b.x - a.x} * (c.t - a.t) - Int{b.t - a.t} * (c.x - a.x);
  };
  const auto squaredDistance = [](const Vertex& a, const Vertex& b) {
    return Int{a.x - b.x} * (a.x - b.x) + Int{a.t - b.t} * (a.t - b.t);
  };
  Int twiceArea = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) twiceArea += cross(hull[0], hull[i], hull[i + 1]);

  // Rotating calipers: for each edge the vertex farthest from its line,
  // which moves forward as the edges turn. That vertex and the edge's ends
  // are the antipodal pairs, among them the farthest corners; the least of
  // the edges' widths is the hull's least width.
  Int farthest = 0;
  double narrowestSquared = INFINITY;
  std::size_t j = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const Vertex& a = at(i);
    const Vertex& b = at(i + 1);
    Int height = cross(a, b, at(j));
    for (Int next; (next = cross(a, b, at(j + 1))) > height; height = next) ++j;
    farthest = std::max({farthest, squaredDistance(a, at(j)), squaredDistance(b, at(j))});
    const auto h = static_cast<double>(height);
    narrowestSquared = std::min(narrowestSquared, h * h / static_cast<double>(squaredDistance(a, b)));
  }
  return {std::sqrt(static_cast<double>(farthest)), std::sqrt(narrowestSquared), static_cast<double>(twiceArea) / 2};
}

}  // namespace

// Both chains merged in place by t (the lesser x first at equal t), then
// pruned in one sweep, which writes at or before what it reads.
void CornerHull::Chain::Absorb(const Chain& other) {
  if (other.size_ == 0) return;
  const std::size_t merged = size_ + other.size_;
  if (points_.size() < merged) points_.resize(merged);
  const auto before = [](const Point& a, const Point& b) { return a.t != b.t ? a.t < b.t : a.x < b.x; };
  std::size_t i = size_, j = other.size_, k = merged;
  while (j > 0) {
    if (i > 0 && before(other.points_[j - 1], points_[i - 1]))
      points_[--k] = points_[--i];
    else
      points_[--k] = other.points_[--j];
  }
  size_ = 0;
  for (std::size_t r = 0; r < merged; ++r) Append(points_.data(), size_, points_[r]);
}

void CornerHull::Absorb(const CornerHull& other) {
  left_.Absorb(other.left_);
  right_.Absorb(other.right_);
}

void CornerHull::Clear() {
  left_.Clear();
  right_.Clear();
}

HullFigures CornerHull::Figures() const {
  // Counter-clockwise (t up): down the left chain, then up the right one.
  // The chains' ends differ in x, so no vertex comes twice.
  std::vector<Vertex> hull;
  hull.reserve(Points());
  for (const Point* p = left_.end(); p != left_.begin();) {
    --p;
    hull.push_back({p->x, p->t});
  }
  for (const Point& p : right_) hull.push_back({-p.x, p.t});
  int64_t spread = 0;
  for (const Vertex& v : hull) spread = std::max({spread, std::abs(v.x - hull[0].x), std::abs(v.t - hull[0].t)});
  return spread < (int64_t{1} << 29) ? PolygonFigures<int64_t>(hull) : PolygonFigures<__int128>(hull);
}

}  // namespace vrn
