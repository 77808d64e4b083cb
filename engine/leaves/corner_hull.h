#pragma once
// The corner hull of a leaf: the convex hull of the corners of its pixels,
// pixel (x, y) being the unit square from (x, y) to (x + 1, y + 1). Only
// each row's first and last leaf pixel can add a corner to it, so it is
// built row by row as the labeller walks the rows, and two leaves that join
// merge theirs.
//
// Rows come in walk order, so the hull is held as two chains ordered along
// the walk: the leftmost corner of each row edge, kept convex from the left,
// and the rightmost, kept convex from the right. A corner that stops being a
// vertex is dropped at once, so a chain holds only vertices of the hull so
// far, however tall the leaf: a convex chain meets each column at most twice,
// so at most 2 w corners for a leaf w pixels wide, and no more than a
// convex lattice polygon in the leaf's box w by h has vertices, of the order
// of (w h)^(1/3).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrn {

// The figures of a corner hull, in pixels.
struct HullFigures {
  double feretPx = 0;     // the greatest distance between two of its corners
  double minFeretPx = 0;  // its least width over all directions
  double areaPx = 0;      // the area it encloses
};

class CornerHull {
 public:
  // A row's leaf pixels from column `first` to `last`, inclusive. `edge` is
  // the row's edge met first along the walk, as the walk counts it: y for
  // rows walked from the top down, -(y + 1) for rows walked from the bottom
  // up. Rows come in walk order, one call a row.
  void AddRow(int64_t first, int64_t last, int64_t edge) {
    left_.Add({first, edge});
    left_.Add({first, edge + 1});
    right_.Add({-(last + 1), edge});
    right_.Add({-(last + 1), edge + 1});
  }
  // Takes in the corners of `other`, a hull of rows walked the same way.
  void Absorb(const CornerHull& other);
  // Empties the hull, keeping its storage.
  void Clear();
  // The corners held.
  std::size_t Points() const { return left_.Size() + right_.Size(); }
  // The hull's figures; the hull holds at least one row.
  HullFigures Figures() const;

 private:
  struct Point {
    int64_t x, t;  // t: along the walk
  };
  // The corners with the least x at each t, those inside the hull of the
  // others dropped. The right chain holds its corners with x negated.
  class Chain {
   public:
    void Add(Point p) {
      if (size_ == points_.size()) points_.resize(2 * size_ + 4);
      Append(points_.data(), size_, p);
    }
    void Absorb(const Chain& other);
    void Clear() { size_ = 0; }
    std::size_t Size() const { return size_; }
    const Point* begin() const { return points_.data(); }
    const Point* end() const { return points_.data() + size_; }

   private:
    // Appends p to the chain points[0, size), dropping what p hides; p comes
    // at or after the chain's last corner along the walk.
    static void Append(Point* points, std::size_t& size, Point p) {
      if (size > 0 && points[size - 1].t == p.t) {
        if (p.x >= points[size - 1].x) return;
        --size;
      }
      // The last corner stays only if it lies strictly left of the line
      // from the one before it to p. Coordinates differ by up to 2^32, so
      // the products take 128 bits.
      while (size >= 2) {
        const Point& a = points[size - 2];
        const Point& b = points[size - 1];
        if (__int128{b.x - a.x} * (p.t - a.t) < __int128{b.t - a.t} * (p.x - a.x)) break;
        --size;
      }
      points[size++] = p;
    }
    std::vector<Point> points_;  // the chain is its first size_, the rest room to grow
    std::size_t size_ = 0;
  };
  Chain left_, right_;
};

}  // namespace vrn
