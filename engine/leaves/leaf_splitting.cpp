#include "engine/leaves/leaf_splitting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace vrn {

namespace {

// What a pixel of the box is: the leaf's, a marker, in one of its holes.
constexpr uint8_t kLeafPixel = 1, kMarker = 2, kHole = 4;

// The least part of its own distance a maximum rises above where it meets a
// higher one to count: a bite out of a leaf's margin narrows it by less.
constexpr double kLeastRise = 0.15;

// A box with a border of one pixel outside the leaf all round, so that every
// pixel of the leaf has its eight neighbours in it.
struct PaddedBox {
  int left, top;
  int width, height;  // with the border
  std::size_t At(int x, int y) const {
    return static_cast<std::size_t>(y - top + 1) * width + static_cast<std::size_t>(x - left + 1);
  }
};

PaddedBox BoxOf(const std::array<int, 4>& bbox) {
  return {bbox[0], bbox[1], bbox[2] - bbox[0] + 3, bbox[3] - bbox[1] + 3};
}

// The largest box split, with its border: its pixels are numbered in an
// int, and its squared distances fit 32 bits.
constexpr int64_t kMostSplitPixels = std::numeric_limits<int32_t>::max();

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Squared distances of the box's pixels to the nearest pixel outside the
// leaf and its holes: per column the distance along it, then per row the
// lower envelope of the parabolas (Meijster's second phase).
std::vector<uint32_t> SquaredDistances(const std::vector<uint8_t>& inside, const PaddedBox& box) {
  const int w = box.width, h = box.height;
  std::vector<uint32_t> d(inside.size(), 0);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      d[i] = inside[i] ? d[i - w] + 1 : 0;
    }
  for (int y = h - 2; y >= 1; --y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      d[i] = std::min(d[i], d[i + w] + 1);
    }
  std::vector<int64_t> g(w);
  std::vector<int> s(w), t(w);
  for (int y = 1; y < h - 1; ++y) {
    uint32_t* row = d.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) g[x] = row[x];
    const auto f = [&](int64_t x, int i) { return (x - i) * (x - i) + g[i] * g[i]; };
    int q = 0;
    s[0] = 0;
    t[0] = 0;
    for (int u = 1; u < w; ++u) {
      while (q >= 0 && f(t[q], s[q]) > f(t[q], u)) --q;
      if (q < 0) {
        q = 0;
        s[0] = u;
      } else {
        const int64_t i = s[q];
        const int64_t sep = FloorDivide(int64_t{u} * u - i * i + g[u] * g[u] - g[i] * g[i], 2 * (u - i));
        if (sep + 1 < w) {
          ++q;
          s[q] = u;
          t[q] = static_cast<int>(sep + 1);
        }
      }
    }
    for (int u = w - 1; u >= 0; --u) {
      row[u] = static_cast<uint32_t>(f(u, s[q]));
      if (u == t[q]) --q;
    }
  }
  return d;
}

// The leaf's pixels from the farthest in, ties in box order: a stable
// radix sort of the box order on the distances' complement.
std::vector<uint32_t> FarthestFirst(const std::vector<uint8_t>& inside, const std::vector<uint32_t>& d,
                                    int64_t areaPx) {
  std::vector<uint32_t> order;
  order.reserve(static_cast<std::size_t>(areaPx));
  uint32_t most = 0;
  for (std::size_t i = 0; i < inside.size(); ++i)
    if (inside[i] & kLeafPixel) {
      order.push_back(static_cast<uint32_t>(i));
      most = std::max(most, d[i]);
    }
  std::vector<uint32_t> sorted(order.size());
  constexpr int kBits = 11;
  for (int shift = 0; shift < 32 && (most >> shift) != 0; shift += kBits) {
    std::vector<std::size_t> start((std::size_t{1} << kBits) + 1, 0);
    const auto digit = [&](uint32_t i) { return ((most - d[i]) >> shift) & ((1u << kBits) - 1); };
    for (const uint32_t i : order) ++start[digit(i) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (const uint32_t i : order) sorted[start[digit(i)]++] = i;
    order.swap(sorted);
  }
  return order;
}

// Union-find over the box's pixels: -1 not yet taken, the pixel itself for
// a root; FindRoot halves the paths.
int FindRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Marks kHole on the pixels of the leaf's holes: the pixels not the leaf's
// that no 4-connected path of such pixels joins to the box's border.
void FillHoles(std::vector<uint8_t>& inside, const PaddedBox& box) {
  const int w = box.width, h = box.height;
  std::vector<uint8_t> outside(inside.size(), 0);
  std::vector<int> todo;
  const auto reach = [&](int i) {
    if (inside[i] == 0 && !outside[i]) {
      outside[i] = 1;
      todo.push_back(i);
    }
  };
  for (int x = 0; x < w; ++x) {
    reach(x);
    reach((h - 1) * w + x);
  }
  for (int y = 0; y < h; ++y) {
    reach(y * w);
    reach(y * w + w - 1);
  }
  while (!todo.empty()) {
    const int i = todo.back();
    todo.pop_back();
    const int x = i % w, y = i / w;
    if (x > 0) reach(i - 1);
    if (x < w - 1) reach(i + 1);
    if (y > 0) reach(i - w);
    if (y < h - 1) reach(i + w);
  }
  for (std::size_t i = 0; i < inside.size(); ++i)
    if (inside[i] == 0 && !outside[i]) inside[i] = kHole;
}

// Sets kMarker on the highest pixel of each set that rises more than the
// tolerance above where it meets a higher one, and on the highest of all.
int FindMarkers(std::vector<uint8_t>& inside, const std::vector<uint32_t>& d, const std::vector<uint32_t>& order,
                int width, double tolerancePx) {
  int markers = 1;
  std::vector<int> parent(inside.size(), -1);
  const std::array<int, 8> around{-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1};
  // A root is its set's highest pixel: larger distance, or the same and earlier in box order.
  const auto higher = [&](int a, int b) { return d[a] != d[b] ? d[a] > d[b] : a < b; };
  std::array<int, 8> roots{};
  for (const uint32_t pixel : order) {
    const int i = static_cast<int>(pixel);
    int count = 0;
    int last = -1;  // the root found last: most neighbours share it
    for (const int step : around) {
      const int j = i + step;
      if (parent[j] < 0) continue;
      const int root = j == last || parent[j] == last ? last : FindRoot(parent, j);
      last = root;
      if (std::find(roots.begin(), roots.begin() + count, root) == roots.begin() + count) roots[count++] = root;
    }
    if (count == 0) {
      parent[i] = i;
      continue;
    }
    if (count == 1) {
      parent[i] = roots[0];
      continue;
    }
    const int top = *std::min_element(roots.begin(), roots.begin() + count,
                                      [&](int a, int b) { return higher(a, b); });
    const double level = std::sqrt(static_cast<double>(d[i]));
    for (int k = 0; k < count; ++k) {
      if (roots[k] == top) continue;
      const double peak = std::sqrt(static_cast<double>(d[roots[k]]));
      if (peak - level > tolerancePx && peak - level > kLeastRise * peak) {
        inside[roots[k]] |= kMarker;
        ++markers;
      }
      parent[roots[k]] = top;
    }
    parent[i] = top;
  }
  inside[order.front()] |= kMarker;
  return markers;
}

// Each pixel's piece (from 1) into `piece`, flooded from the markers: the
// pixel taken next is the farthest in of those next to a piece, its level
// no higher than the level it was reached from; of equal levels the one
// reached first, so that pieces meeting on a plateau (a bridge of one width)
// share it. The levels are the distances' ranks, nearest first, into `d`;
// each rank's pixels wait in a queue of their own. Returns the count.
int GrowPieces(const std::vector<uint8_t>& inside, std::vector<uint32_t>& d, const std::vector<uint32_t>& order,
               int width, std::vector<int>& piece) {
  uint32_t ranks = 0;
  for (std::size_t k = 0, previous = 0; k < order.size(); ++k) {
    const uint32_t distance = d[order[k]];
    if (k == 0 || distance != previous) ++ranks;
    previous = distance;
    d[order[k]] = ranks - 1;
  }
  std::vector<std::vector<uint32_t>> waiting(ranks);
  int pieces = 0;
  piece.assign(inside.size(), 0);
  for (const uint32_t pixel : order)
    if (inside[pixel] & kMarker) {
      piece[pixel] = ++pieces;
      waiting[d[pixel]].push_back(pixel);
    }
  const std::array<int, 8> around{-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1};
  for (uint32_t rank = 0; rank < ranks; ++rank) {
    std::vector<uint32_t>& queue = waiting[rank];
    for (std::size_t at = 0; at < queue.size(); ++at) {
      const uint32_t pixel = queue[at];
      for (const int step : around) {
        const uint32_t next = pixel + step;
        if (!(inside[next] & kLeafPixel) || piece[next] != 0) continue;
        piece[next] = piece[pixel];
        waiting[std::max(d[next], rank)].push_back(next);
      }
    }
    std::vector<uint32_t>().swap(queue);
  }
  return pieces;
}

std::vector<uint8_t> InsideOf(const std::vector<LeafRun>& runs, const PaddedBox& box) {
  std::vector<uint8_t> inside(static_cast<std::size_t>(box.width) * box.height, 0);
  for (const LeafRun& run : runs)
    std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(box.At(run.from, run.y)), run.to - run.from + 1,
                kLeafPixel);
  return inside;
}

}  // namespace

uint64_t SplitMemoryNeeded(const std::array<int, 4>& bbox, int64_t areaPx) {
  const uint64_t boxPixels =
      static_cast<uint64_t>(bbox[2] - bbox[0] + 3) * static_cast<uint64_t>(bbox[3] - bbox[1] + 3);
  // inside, distances, parents, the pieces with the border and without; the
  // order, its sorting copy and the flood's queues.
  return boxPixels * (1 + 4 + 4 + 4 + 4) + static_cast<uint64_t>(areaPx) * (4 + 4 + 8);
}

bool HullHoldsOnlyItsPixels(const std::vector<LeafRun>& runs, const std::array<int, 4>& bbox, int64_t areaPx) {
  const int rows = bbox[3] - bbox[1] + 1;
  std::vector<int> first(rows, std::numeric_limits<int>::max()), last(rows, std::numeric_limits<int>::min());
  for (const LeafRun& run : runs) {
    first[run.y - bbox[1]] = std::min(first[run.y - bbox[1]], run.from);
    last[run.y - bbox[1]] = std::max(last[run.y - bbox[1]], run.to);
  }
  struct Point {
    int64_t x, y;
  };
  // Each row's ends, in the order of y, then x: the order the monotone chain needs.
  std::vector<Point> points;
  points.reserve(2 * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    if (first[r] > last[r]) return false;  // an 8-connected leaf has a pixel in every row of its box
    points.push_back({first[r], int64_t{bbox[1]} + r});
    if (last[r] != first[r]) points.push_back({last[r], int64_t{bbox[1]} + r});
  }
  // Coordinates below 2^31: each product below 2^62, their difference within 64 bits.
  const auto cross = [](const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // Andrew's monotone chain, collinear points left out.
  std::vector<Point> hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k > 1 ? k - 1 : k);
  const auto latticeSteps = [](const Point& a, const Point& b) { return std::gcd(b.x - a.x, b.y - a.y); };
  __int128 latticePoints;
  if (hull.size() <= 2) {
    latticePoints = hull.size() == 1 ? 1 : latticeSteps(hull[0], hull[1]) + 1;
  } else {
    // Pick: points = area + boundary / 2 + 1.
    __int128 twiceArea = 0, boundary = 0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const Point& a = hull[i];
      const Point& b = hull[(i + 1) % hull.size()];
      twiceArea += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
      boundary += latticeSteps(a, b);
    }
    if (twiceArea < 0) twiceArea = -twiceArea;
    latticePoints = (twiceArea + boundary + 2) / 2;
  }
  return latticePoints == areaPx;
}

LeafPieces SplitLeaf(const std::vector<LeafRun>& runs, const std::array<int, 4>& bbox, int64_t areaPx,
                     double tolerancePx, bool holes) {
  const PaddedBox box = BoxOf(bbox);
  LeafPieces pieces;
  pieces.width = bbox[2] - bbox[0] + 1;
  pieces.height = bbox[3] - bbox[1] + 1;
  std::vector<uint8_t> inside = InsideOf(runs, box);
  if (holes) FillHoles(inside, box);
  std::vector<uint32_t> d = SquaredDistances(inside, box);  // then their ranks
  const std::vector<uint32_t> order = FarthestFirst(inside, d, areaPx);
  pieces.count = FindMarkers(inside, d, order, box.width, tolerancePx);
  if (pieces.count == 1) return pieces;
  std::vector<int> padded;
  pieces.count = GrowPieces(inside, d, order, box.width, padded);
  pieces.piece.resize(static_cast<std::size_t>(pieces.width) * pieces.height);
  for (int y = 0; y < pieces.height; ++y)
    std::copy_n(padded.begin() + static_cast<std::ptrdiff_t>(box.At(bbox[0], bbox[1] + y)), pieces.width,
                pieces.piece.begin() + static_cast<std::ptrdiff_t>(y) * pieces.width);
  return pieces;
}

uint64_t LeafSplitter::PixelLimit() const {
  return budget_ != nullptr ? budget_->Bytes() : std::numeric_limits<uint64_t>::max();
}

void LeafSplitter::Add(const LeafShape& leaf, const LeafBody& body) {
  if (leaf.marked || leaf.areaPx < 2 ||
      (tolerancePx_ >= 2 && HullHoldsOnlyItsPixels(body.runs, leaf.bbox, leaf.areaPx))) {
    next_.Add(leaf, body);
    return;
  }
  const uint64_t needed = SplitMemoryNeeded(leaf.bbox, leaf.areaPx);
  const bool tooLarge = (int64_t{leaf.bbox[2]} - leaf.bbox[0] + 3) * (int64_t{leaf.bbox[3]} - leaf.bbox[1] + 3) > kMostSplitPixels;
  const bool pixelsLost = sumsColours_ && body.pixels == nullptr && pixelSource_ == nullptr;
  if (tooLarge || pixelsLost || (budget_ != nullptr && needed > budget_->Bytes())) {
    LeafShape whole = leaf;
    whole.splitRefused = true;
    next_.Add(whole, body);
    return;
  }
  BorrowedShare share;
  share.Use(budget_);
  share.Cover(needed);
  const LeafPieces pieces = SplitLeaf(body.runs, leaf.bbox, leaf.areaPx, tolerancePx_, leaf.holes > 0);
  if (pieces.count == 1) {
    next_.Add(leaf, body);
    return;
  }
  AddPieces(leaf, body, pieces);
}

// Each piece measured by a labeller of its own over the piece's box, its
// rows from the top down with the leaf's pixels where it has them.
void LeafSplitter::AddPieces(const LeafShape& leaf, const LeafBody& body, const LeafPieces& pieces) {
  const int left = leaf.bbox[0], top = leaf.bbox[1];
  struct PieceBox {
    int left = std::numeric_limits<int>::max(), top = -1, right = -1, bottom = -1;
    int firstX = 0;
  };
  std::vector<PieceBox> boxes(pieces.count);
  for (int y = 0; y < pieces.height; ++y)
    for (int x = 0; x < pieces.width; ++x) {
      const int p = pieces.piece[static_cast<std::size_t>(y) * pieces.width + x];
      if (p == 0) continue;
      PieceBox& box = boxes[p - 1];
      if (box.top < 0) {
        box.top = y;
        box.firstX = x;
      }
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.bottom = y;
    }

  // The leaf's runs by row, each with where its pixels start.
  std::vector<std::size_t> byRow(body.runs.size());
  std::iota(byRow.begin(), byRow.end(), 0);
  std::sort(byRow.begin(), byRow.end(), [&](std::size_t a, std::size_t b) {
    return body.runs[a].y != body.runs[b].y ? body.runs[a].y < body.runs[b].y : body.runs[a].from < body.runs[b].from;
  });
  std::vector<std::size_t> pixelsAt(body.runs.size() + 1, 0);
  for (std::size_t r = 0; r < body.runs.size(); ++r)
    pixelsAt[r + 1] = pixelsAt[r] + 3 * static_cast<std::size_t>(body.runs[r].to - body.runs[r].from + 1);
  std::vector<std::size_t> rowStart(pieces.height + 1, 0);
  for (const LeafRun& run : body.runs) ++rowStart[run.y - top + 1];
  std::partial_sum(rowStart.begin(), rowStart.end(), rowStart.begin());

  const bool withPixels = sumsColours_ && (pixelSource_ != nullptr || body.pixels != nullptr);
  std::vector<uint64_t> bits;
  std::vector<uint8_t> rowPixels;
  for (int p = 1; p <= pieces.count; ++p) {
    const PieceBox& box = boxes[p - 1];
    const int width = box.right - box.left + 1;
    LeafLabeller labeller(left + box.left, top + box.top, left + box.right, top + box.bottom);
    if (lesions_)
      labeller.FindLesions(*lesions_);
    else if (withPixels)
      labeller.SumColours();
    bits.assign((static_cast<std::size_t>(width) + 63) / 64, 0);
    if (withPixels) rowPixels.assign(3 * static_cast<std::size_t>(width), 0);
    for (int y = box.top; y <= box.bottom; ++y) {
      std::fill(bits.begin(), bits.end(), 0);
      const int* row = pieces.piece.data() + static_cast<std::size_t>(y) * pieces.width;
      for (int x = box.left; x <= box.right; ++x) {
        if (row[x] != p) continue;
        const int k = x - box.left;
        bits[k / 64] |= uint64_t{1} << (k % 64);
        if (runSink_ != nullptr && (x == box.left || row[x - 1] != p)) {
          int to = x;
          while (to < box.right && row[to + 1] == p) ++to;
          runSink_->AddPieceRun(left + box.firstX, top + box.top, top + y, left + x, left + to);
        }
      }
      if (withPixels && pixelSource_ != nullptr) {
        // A row that cannot be read again means the file changed, which
        // the measurement finds and refuses.
        if (!pixelSource_->Pixels(top + y, left + box.left, width, rowPixels.data()))
          std::fill(rowPixels.begin(), rowPixels.end(), 0);
      } else if (withPixels) {
        for (std::size_t r = rowStart[y]; r < rowStart[y + 1]; ++r) {
          const LeafRun& run = body.runs[byRow[r]];
          const int from = std::max(run.from, left + box.left), to = std::min(run.to, left + box.right);
          if (from > to) continue;
          body.pixels->CopyOut(pixelsAt[byRow[r]] + 3 * static_cast<std::size_t>(from - run.from),
                               3 * static_cast<std::size_t>(to - from + 1),
                               rowPixels.data() + 3 * static_cast<std::size_t>(from - left - box.left));
        }
      }
      labeller.AddRow(top + y, bits.data(), {withPixels ? rowPixels.data() : nullptr, 3});
    }
    std::vector<LeafShape> shapes = labeller.Finish();
    if (shapes.size() != 1) throw std::logic_error("a piece of a leaf that is not 8-connected");
    LeafShape& shape = shapes.front();
    shape.touchesEdge = shape.bbox[0] == region_.left || shape.bbox[1] == region_.top ||
                        shape.bbox[2] == region_.right || shape.bbox[3] == region_.bottom;
    shape.pieces = pieces.count;
    shape.joinedFirstX = leaf.firstX;
    shape.joinedFirstY = leaf.firstY;
    shape.joinedBottom = leaf.bbox[3];
    std::vector<LeafRun> runs;  // a piece is passed on as a leaf of its own
    next_.Add(shape, {runs, nullptr});
  }
}

}  // namespace vrn
