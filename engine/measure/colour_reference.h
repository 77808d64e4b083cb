#pragma once
// A colour reference in one measurement: found in a first read of the
// region's rows (engine/leaves/colour_object.h), its pixels' levels counted
// in a second read of its own rows. The segmentation's rows then pass
// through it on their way to the leaves: its pixels are no leaf pixels,
// whatever the threshold says of them, and it notes where a leaf touches
// it. Its levels take no part in the threshold (LeafAnalysis::LeftOutLevels),
// and the classes' figures are given without its pixels.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/channel_histogram.h"
#include "engine/base/leaf_row_sink.h"
#include "engine/base/problem.h"
#include "engine/base/region.h"
#include "engine/base/row_source.h"
#include "engine/leaves/colour_object.h"
#include "engine/passes/leaf_analysis.h"

namespace vrn {

class ColourReference final : public LeafRowSink {
 public:
  // `channel`: the threshold channel, whose levels the threshold leaves out.
  ColourReference(const PassRegion& region, const ColourTest& test, uint8_t channel);

  // The two reads of `rows` (each opened and closed here); the reason when
  // a row cannot be read.
  Problem Find(RowSource& rows, const std::string& path);
  const ColourObject& Object() const { return object_; }
  // The threshold channel's levels of its pixels.
  const LevelCounts& ThresholdLevels() const { return levels_; }

  // The segmentation's rows go on to `next` (none: nowhere) without its
  // pixels, from the first row of a pass.
  void SendRowsTo(LeafRowSink* next) {
    next_ = next;
    previousY_.reset();
    touchedAt_.reset();
  }
  void AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) override;
  // The first leaf pixel next to one of its pixels, diagonally too, reading
  // from the top row down; once every row came.
  const std::optional<std::array<int, 2>>& TouchedAt() const { return touchedAt_; }

  // The record's figures of both classes without its pixels, as though they
  // were in neither class, by the threshold the record chose: means and
  // deviations from `record`'s class sums, RegionHist and the counts less
  // its pixels. A class left without pixels has no mean or deviation (NaN).
  void LeaveOutOfTheClasses(LeafAnalysis& record) const;

 private:
  // Its pixels of one level of the threshold channel.
  struct LevelSums {
    int64_t count = 0;
    std::array<int64_t, 3> sums{}, squares{};  // index 0 red, 1 green, 2 blue
  };
  // Whether `bits` (region columns) holds a leaf pixel from picture column `from` to `to`.
  bool AnyLeaf(const uint64_t* bits, int from, int to) const;
  // Notes a leaf pixel of `bits`, the leaf bits of row `leafY`, next to the object's runs of row `objectY`.
  void FindTouch(const uint64_t* bits, int leafY, int objectY);

  PassRegion region_;
  ColourTest test_;
  uint8_t channel_;
  ColourObject object_;
  LevelCounts levels_;
  std::array<LevelSums, 256> byLevel_{};
  std::array<std::array<int64_t, 256>, 3> histograms_{};  // by channel 1..3 less one
  LeafRowSink* next_ = nullptr;
  int words_;
  std::vector<uint64_t> bits_, previousBits_;
  std::optional<int> previousY_;
  std::optional<std::array<int, 2>> touchedAt_;
};

// The object's runs painted in `colour` on `target` while another painter
// works up the rows from the bottom: each of its rows before the first
// paint of a row above it, the rest at Finish, so that a picture written
// row by row gets its rows in order.
class ObjectMarks final : public Canvas {
 public:
  ObjectMarks(Canvas& target, const ColourObject& object, Color colour)
      : target_(target), object_(object), colour_(colour), next_(object.areaPx > 0 ? object.bbox[3] : -1) {}
  void SetPixel(int x, int y, Color color) override {
    PaintThrough(y);
    target_.SetPixel(x, y, color);
  }
  void FillSpan(int y, int firstX, int lastX, Color color) override {
    PaintThrough(y);
    target_.FillSpan(y, firstX, lastX, color);
  }
  void InvertRectangle(int x1, int y1, int x2, int y2) override { target_.InvertRectangle(x1, y1, x2, y2); }
  void Finish() { PaintThrough(object_.bbox[1]); }

 private:
  // Its rows from the lowest not yet painted up to row y.
  void PaintThrough(int y) {
    for (; next_ >= y && next_ >= object_.bbox[1]; --next_) {
      const auto [first, last] = object_.RowRuns(next_);
      for (std::size_t i = first; i < last; ++i) target_.FillSpan(next_, object_.runs[i].from, object_.runs[i].to, colour_);
    }
  }

  Canvas& target_;
  const ColourObject& object_;
  Color colour_;
  int next_;  // its lowest row not yet painted; below its top when all are
};

}  // namespace vrn
