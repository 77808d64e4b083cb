#pragma once
// A calibration object found by its colour: the largest 8-connected set of
// a region's pixels whose reference channel exceeds both other channels by
// more than a margin (a red or blue square among green leaves on pale
// paper). Rows come one at a time in either direction; runs of the
// colour's pixels are joined to those of the row before with union-find,
// and a set that no run of the current row reaches is closed: compared
// with the largest so far and forgotten, so the store grows with the width
// and the sets open at one time, and with the largest set's runs.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/base/region.h"

namespace vrn {

// The margin that keeps the leaves of real scans out: their reddest pixels
// exceed green and blue by less than 70, their bluest by less than 30, and
// a red or blue square's pixels (even those blended with the paper at its
// border, as long as they are dark enough to be leaf pixels) by more.
inline constexpr int kDefaultColourMargin = 50;

// A pixel of the colour: its `channel` level (1 red, 3 blue) above each of
// the other two by more than `margin`.
struct ColourTest {
  uint8_t channel = 1;
  int margin = kDefaultColourMargin;
  // `bgr`: a stored pixel, blue, green, red.
  bool operator()(const uint8_t* bgr) const {
    const int red = bgr[2], green = bgr[1], blue = bgr[0];
    if (channel == 1) return red > green + margin && red > blue + margin;
    return blue > red + margin && blue > green + margin;
  }
};

// One row's run of the object's pixels, in picture coordinates, inclusive.
struct ObjectRun {
  int y, from, to;
};

struct ColourObject {
  int64_t areaPx = 0;              // 0: none found
  std::array<int, 4> bbox{};       // left, top, right, bottom
  int firstX = 0, firstY = 0;      // its first pixel reading from the top row down
  std::vector<ObjectRun> runs;     // by row from the top down, each row left to right
  std::vector<std::size_t> rowStarts;  // the first run of each row from the box's top, and the end

  // The runs of row y: [first, last) indices into `runs`; empty outside the box.
  std::pair<std::size_t, std::size_t> RowRuns(int y) const;
  bool Holds(int x, int y) const;
};

class ColourObjectFinder {
 public:
  ColourObjectFinder(const PassRegion& region, const ColourTest& test);
  // Row y of the picture, its stored pixels from the region's left column
  // on, `pixelBytes` apart; rows in one direction, one at a time.
  void AddRow(int y, const uint8_t* first, int pixelBytes);
  // After the last row: the largest set (the first by its first pixel of
  // equally large ones), its runs in order.
  ColourObject Finish();

 private:
  struct Run {
    int from, to;  // picture columns
    int label;
  };
  struct Sums {
    int64_t area = 0;
    std::array<int, 4> bbox{};
    int firstX = 0, firstY = 0;
    std::vector<ObjectRun> runs;
    int64_t seen = -1;  // the last row index a run resolved to it
  };
  int Find(int label);
  int Join(int a, int b);
  int New();
  void Add(Sums& sums, int y, const Run& run);
  void Close(int label);
  bool Larger(const Sums& a, const Sums& b) const;

  PassRegion region_;
  ColourTest test_;
  int64_t row_ = -1;  // rows added less one
  std::vector<int> parent_;
  std::vector<Sums> sums_;
  std::vector<int> spare_;
  std::vector<int> inUse_;
  std::vector<Run> runs_, previous_;
  Sums best_;
};

}  // namespace vrn
