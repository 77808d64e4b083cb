// The shipped sample scan: still what the generator draws, still a plain
// 24-bit bitmap at 100 dpi, and still measured as the leaves drawn on it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "engine/passes/leaf_analysis.h"
#include "engine/report/number_text.h"
#include "engine/report/report_text.h"
#include "tests/support/bitmap_fixture.h"
#include "tools/sample_scan.h"

namespace vrn {
namespace {

// Checks the stored scan from three sides: byte for byte against a fresh drawing, field by field
// as a bitmap header, and by running the segmentation on it. The measuring tests take the number
// of leaf pixels from the drawing code, or fixed figures, and compare them with what LeafAnalysis
// finds in the file. A change to the drawing therefore needs the stored file regenerated, and the
// fixed figures checked again.
const char* const kSamplePath = VRN_SAMPLE_SCAN_PATH;

// Adds up the bytes with the lowest first, so 58 02 00 00 (hex) gives 0x258 = 600. The caller
// keeps at + count within the vector and count at 4 or less, as neither is checked here.
uint32_t Le(const std::vector<uint8_t>& bytes, std::size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

TEST(SampleScan, FileIsWhatTheGeneratorDraws) {
  const std::vector<uint8_t> stored = test::ReadBytes(kSamplePath);
  const std::vector<uint8_t> drawn = sample::EncodeSampleBitmap(sample::DrawSampleScan());
  ASSERT_EQ(stored.size(), drawn.size()) << "regenerate with tools/make_sample_scan";
  EXPECT_TRUE(stored == drawn) << "regenerate with tools/make_sample_scan";
}

TEST(SampleScan, IsAPlain24BitBitmapAt100Dpi) {
  const std::vector<uint8_t> bytes = test::ReadBytes(kSamplePath);
  // Stops the test on a short file, since the header reads below index up to byte 45 without a
  // check.
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_LT(bytes.size(), 1024u * 1024u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(Le(bytes, 2, 4), bytes.size());
  EXPECT_EQ(Le(bytes, 10, 4), 54u);
  EXPECT_EQ(Le(bytes, 14, 4), 40u);
  EXPECT_EQ(Le(bytes, 18, 4), 600u);
  EXPECT_EQ(Le(bytes, 22, 4), 420u);  // positive: rows stored bottom up
  EXPECT_EQ(Le(bytes, 28, 2), 24u);
  EXPECT_EQ(Le(bytes, 30, 4), 0u);
  EXPECT_EQ(Le(bytes, 38, 4), 3937u);
  EXPECT_EQ(Le(bytes, 42, 4), 3937u);
  // A row of 600 pixels takes 1800 bytes, already a multiple of 4, so the rows carry no padding
  // and the file is 756,054 bytes.
  EXPECT_EQ(bytes.size(), 54u + 1800u * 420u);
}

struct Measurement {
  const char* name;
  uint8_t channel, method;
  int lowestThreshold, highestThreshold;
  double tolerance;  // of the leaf count, as a fraction of the pixels drawn
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Measurement; failures then show the case's name instead of its raw bytes.
void PrintTo(const Measurement& m, std::ostream* out) { *out << m.name; }

class SampleMeasurement : public testing::TestWithParam<Measurement> {};

TEST_P(SampleMeasurement, FindsTheLeavesDrawn) {
  const Measurement m = GetParam();
  const int drawnLeafPixels = sample::DrawSampleScan().leafPixels;
  MemoryCanvas canvas(sample::kScanWidth, sample::kScanHeight);
  test::RecordingNotifier notifier;
  LeafAnalysis record(canvas, notifier);
  // The selection, channel, method and fill mode are set before Segment, and the threshold and
  // counts are read after it.
  record.SelectWholePicture(sample::kScanWidth, sample::kScanHeight);
  record.Channel = m.channel;
  record.Method = m.method;
  record.FillMode = true;
  ASSERT_TRUE(record.Segment(kSamplePath));
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_GE(record.Threshold, m.lowestThreshold);
  EXPECT_LE(record.Threshold, m.highestThreshold);
  EXPECT_NEAR(record.LeafCount, drawnLeafPixels, m.tolerance * drawnLeafPixels);
  // Each of the 252,000 pixels counts as either leaf or non-leaf, with none lost or counted twice.
  EXPECT_DOUBLE_EQ(record.LeafCount + record.NonLeafCount, 600.0 * 420.0);
  // The leaves cover about a quarter of the paper.
  EXPECT_GT(drawnLeafPixels, 0.2 * 600 * 420);
  EXPECT_LT(drawnLeafPixels, 0.35 * 600 * 420);
}

// The figures the README quotes for Get Area with the defaults.
TEST(SampleScan, GivesTheReadmesFigures) {
  MemoryCanvas canvas(sample::kScanWidth, sample::kScanHeight);
  test::RecordingNotifier notifier;
  LeafAnalysis record(canvas, notifier);
  record.SelectWholePicture(sample::kScanWidth, sample::kScanHeight);
  // Channel and Method stay unset, so the figures below depend on the defaults of LeafAnalysis.
  record.FillMode = true;
  ASSERT_TRUE(record.Segment(kSamplePath));
  EXPECT_EQ(record.Threshold, 139);
  EXPECT_EQ(record.LeafCount, 66613);
  // At 100 dpi a pixel is 0.254 mm wide and covers 0.064516 square mm; 66613 of them make 4297.60.
  EXPECT_EQ(LeafAreaText(ReportLeafArea(record.ScanDpi, record.LeafCount)), "4297.60");
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Channels, SampleMeasurement,
                         testing::Values(Measurement{"BlueIntermean", kChannelBlue, kMethodIntermean, 100, 180, 0.01},
                                         Measurement{"RedIntermean", kChannelRed, kMethodIntermean, 110, 200, 0.01},
                                         Measurement{"GreenIntermean", kChannelGreen, kMethodIntermean, 140, 220, 0.01},
                                         Measurement{"BlueDiscriminant", kChannelBlue, kMethodDiscriminant, 100, 180, 0.01},
                                         Measurement{"BlueMinimumErr", kChannelBlue, kMethodMinimumErr, 100, 230, 0.03}),
                         [](const testing::TestParamInfo<Measurement>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrn
