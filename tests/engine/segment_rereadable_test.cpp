// Segmentation on rows that cost little to read again: whether a glance at a
// few rows foretells the threshold or misleads, the figures are those of the
// one-read pass that counts level pairs, and the leaves get the rows' bits at
// the chosen threshold, from one read where the glance allows it.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/passes/row_scan.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

using test::Rgb;
using test::TestPicture;

// A picture's rows as a bitmap's come, bottom row first, blue, green, red;
// counts the passes that open it.
class PictureRows final : public RowSource {
 public:
  PictureRows(const TestPicture& picture, bool glanceable) : picture_(picture), glanceable_(glanceable) {}
  bool Open(const std::string&) override {
    ++opens;
    return true;
  }
  int32_t Width() const override { return picture_.Width(); }
  int32_t Height() const override { return picture_.Height(); }
  bool UpwardRows() const override { return true; }
  const uint8_t* Row(int y) override { return Fill(y, row_); }
  const uint8_t* RowApart(int y) override { return glanceable_ ? Fill(y, apart_) : nullptr; }
  void Close() override {}
  Problem Failure() const override { return {}; }
  int opens = 0;

 private:
  const uint8_t* Fill(int y, std::vector<uint8_t>& out) const {
    out.clear();
    for (int x = 0; x < picture_.Width(); ++x) {
      const Rgb& p = picture_.At(x, y);
      out.insert(out.end(), {p.b, p.g, p.r});
    }
    return out.data();
  }
  const TestPicture& picture_;
  bool glanceable_;
  std::vector<uint8_t> row_, apart_;
};

// Keeps the bits of every row handed on.
class RowsKept final : public LeafRowSink {
 public:
  explicit RowsKept(int width) : words_((width + 63) / 64) {}
  void AddRow(int y, const uint64_t* leafBits, LeafRowPixels) override {
    EXPECT_EQ(rows.count(y), 0u) << "row " << y << " handed on twice";
    rows[y].assign(leafBits, leafBits + words_);
  }
  std::map<int, std::vector<uint64_t>> rows;

 private:
  int words_;
};

// Rows a glance at 256 rows takes (every fourth, from the third) hold one
// picture, the other rows another.
TestPicture Glanced(int width, Rgb (*glanced)(int x), Rgb (*other)(int x)) {
  TestPicture picture(width, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < width; ++x) picture.At(x, y) = y % 4 == 2 ? glanced(x) : other(x);
  return picture;
}

Rgb Grey(int level, int x) {
  const auto v = static_cast<uint8_t>(level);
  return {static_cast<uint8_t>(v + x % 3), v, static_cast<uint8_t>(v + x % 2)};
}

TEST(SegmentRereadable, GivesTheFiguresOfOneReadAndTheLeavesTheirBits) {
  // The glance sees levels 10 and 20, threshold 10; the region's threshold
  // is 100, outside what the glance brackets.
  const TestPicture misled = Glanced(
      70, [](int x) { return Grey(x < 35 ? 10 : 20, x); }, [](int x) { return Grey(x < 35 ? 100 : 200, x); });
  // The glance sees levels 100 and 150, threshold 100; the region's
  // threshold is 120, inside the bracket, with pixels between the two.
  const TestPicture moved = Glanced(
      70, [](int x) { return Grey(x < 35 ? 100 : 150, x); },
      [](int x) { return Grey(x < 10 ? 100 : x < 35 ? 120 : x < 60 ? 130 : 150, x); });
  const TestPicture leaves = test::LeafScene(70, 300, 4);
  const TestPicture few = test::LeafScene(70, 200, 5);  // too few rows for a glance
  struct Case {
    const char* name;
    const TestPicture& picture;
    PassRegion region;
    bool glanceable;
    int readsWithout, readsWithLeaves, restarts;
  };
  const Case cases[] = {
      {"leaves on paper", leaves, {0, 0, 69, 299}, true, 1, 1, 0},
      {"a region from an odd column", leaves, {3, 5, 66, 290}, true, 1, 1, 0},
      {"a glance that misleads", misled, {0, 0, 69, 255}, true, 2, 2, 1},
      {"a threshold moved within the bracket", moved, {0, 0, 69, 255}, true, 1, 2, 1},
      {"too few rows", few, {0, 0, 69, 199}, true, 2, 2, 0},
      {"rows that cannot be glanced at", leaves, {0, 0, 69, 299}, false, 2, 2, 0},
  };
  for (const Case& c : cases)
    for (uint8_t channel : {kChannelRed, kChannelGreen, kChannelBlue})
      for (uint8_t method : {kMethodDiscriminant, kMethodIntermean, kMethodMinimumErr})
        for (bool withLeaves : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(channel) + ", method " +
                       std::to_string(method) + (withLeaves ? ", leaves" : ""));
          MemoryCanvas canvas(1, 1), expectedCanvas(1, 1);
          SilentNotifier notifier;
          LeafAnalysis record(canvas, notifier), expected(expectedCanvas, notifier);
          PictureRows rows(c.picture, c.glanceable), expectedRows(c.picture, false);
          record.ReadRowsFrom(&rows);
          expected.ReadRowsFrom(&expectedRows);
          for (LeafAnalysis* r : {&record, &expected}) {
            r->SelectRegion(c.region);
            r->Channel = channel;
            r->Method = method;
          }
          std::vector<std::unique_ptr<RowsKept>> sinks;
          const int width = c.region.right - c.region.left + 1;
          if (withLeaves) {
            record.LeafRows = sinks.emplace_back(std::make_unique<RowsKept>(width)).get();
            record.RestartLeafRows = [&] { return sinks.emplace_back(std::make_unique<RowsKept>(width)).get(); };
          }
          bool threw = false;
          try {
            ASSERT_TRUE(expected.SegmentUnmarked("rows"));
          } catch (const RunTimeError&) {
            threw = true;
          }
          if (threw) {
            EXPECT_THROW(record.SegmentRereadable("rows"), RunTimeError);
            continue;
          }
          ASSERT_TRUE(record.SegmentRereadable("rows"));
          EXPECT_EQ(record.Threshold, expected.Threshold);
          EXPECT_EQ(record.LeafCount, expected.LeafCount);
          EXPECT_EQ(record.NonLeafCount, expected.NonLeafCount);
          EXPECT_EQ(record.LeafMean, expected.LeafMean);
          EXPECT_EQ(record.LeafSD, expected.LeafSD);
          EXPECT_EQ(record.NonLeafMean, expected.NonLeafMean);
          EXPECT_EQ(record.NonLeafSD, expected.NonLeafSD);
          EXPECT_EQ(record.RegionHist[channel], expected.RegionHist[channel]);
          if (method == kMethodDiscriminant) {
            EXPECT_EQ(rows.opens, withLeaves ? c.readsWithLeaves : c.readsWithout);
            if (withLeaves) EXPECT_EQ(static_cast<int>(sinks.size()), 1 + c.restarts);
          }
          if (!withLeaves) continue;
          // The last sink has every row's bits at the chosen threshold.
          EXPECT_EQ(record.LeafRows, sinks.back().get());
          const auto& kept = sinks.back()->rows;
          ASSERT_EQ(kept.size(), static_cast<std::size_t>(c.region.bottom - c.region.top + 1));
          for (int y = c.region.top; y <= c.region.bottom; ++y) {
            std::vector<uint64_t> bits(static_cast<std::size_t>(width + 63) / 64);
            for (int k = 0; k < width; ++k) {
              const Rgb& p = c.picture.At(c.region.left + k, y);
              const uint8_t level = channel == kChannelRed ? p.r : channel == kChannelGreen ? p.g : p.b;
              if (level <= record.Threshold) bits[static_cast<std::size_t>(k / 64)] |= uint64_t{1} << (k % 64);
            }
            ASSERT_EQ(kept.at(y), bits) << "row " << y;
          }
        }
}

}  // namespace
}  // namespace vrn
