// vrn-measure's split of touching leaves, run as a whole process on drawn
// pictures: pieces in every table with the columns that join them back, the
// filters judging pieces, the label marks, a leaf too large for the memory
// budget, and the options' errors.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine/leaves/leaf_mask.h"
#include "tests/cli/leaf_records.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

using json = nlohmann::ordered_json;

constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};

void Disc(TestPicture& picture, int cx, int cy, int r) {
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) picture.At(x, y) = kLeaf;
}

// Two discs of radius `r` joined by a bridge 3 pixels high, and below them a
// disc of their size on its own.
TestPicture TouchingAndApart(int r) {
  TestPicture picture(6 * r + 20, 4 * r + 30, kPaper);
  Disc(picture, r + 5, r + 5, r);
  Disc(picture, 4 * r + 5, r + 5, r);
  for (int y = r + 4; y <= r + 6; ++y)
    for (int x = 2 * r + 5; x <= 3 * r + 5; ++x) picture.At(x, y) = kLeaf;
  Disc(picture, r + 5, 3 * r + 20, r);
  return picture;
}

TEST(MeasureSplit, PiecesAreLeavesInEveryTableAndJoinedNamesTheirFirstPiece) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("touching.bmp"), TouchingAndApart(30), BitmapOptions{}).string();
  const json whole = JsonOf(RunMeasure(Args({"--leaves", "--format", "json"}, path)));
  const json split = JsonOf(RunMeasure(Args({"--leaves", "--split-touching", "--format", "json"}, path)));
  ASSERT_EQ(whole.at("leaf_count"), 2);
  ASSERT_EQ(split.at("leaf_count"), 3);
  EXPECT_EQ(split.at("leaves_area_mm2"), whole.at("leaves_area_mm2"));
  EXPECT_EQ(split.at("leaf_area_mm2"), whole.at("leaf_area_mm2"));
  const json& pieces = split.at("leaves");
  // Numbered by first pixel: the two pieces of the touching pair, then the lone disc.
  EXPECT_EQ(pieces[0].at("joined"), 1);
  EXPECT_EQ(pieces[1].at("joined"), 1);
  EXPECT_EQ(pieces[2].at("joined"), 3);
  for (const json& piece : pieces) EXPECT_EQ(piece.at("split"), "");
  EXPECT_EQ(pieces[0].at("area_px").get<int64_t>() + pieces[1].at("area_px").get<int64_t>(),
            whole.at("leaves")[0].at("area_px").get<int64_t>());
  EXPECT_EQ(pieces[2].at("area_px"), whole.at("leaves")[1].at("area_px"));
  EXPECT_EQ(pieces[2].at("perimeter_px"), whole.at("leaves")[1].at("perimeter_px"));
  // The new keys come last, after every key a leaf has without the split.
  std::vector<std::string> keys;
  for (const auto& [key, value] : pieces[0].items()) keys.push_back(key);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[keys.size() - 2], "joined");
  EXPECT_EQ(keys.back(), "split");
  EXPECT_EQ(keys.size(), whole.at("leaves")[0].size() + 2);

  // The table has the same rows and columns.
  const CommandResult table = RunMeasure(Args({"--leaves", "--split-touching"}, path));
  ASSERT_EQ(table.status, 0) << table.err;
  const std::string header = table.out.substr(0, table.out.find('\n'));
  EXPECT_EQ(header.substr(header.size() - std::string(",joined,split").size()), ",joined,split");
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 4);
}

TEST(MeasureSplit, TheFiltersJudgePiecesNotTheLeavesTheyCameFrom) {
  // A disc of radius 30 (some 28 mm2 at 254 dpi) bridged to one of radius 20
  // (some 12.6 mm2), and a lone disc of radius 20.
  TestPicture picture(140, 125, kPaper);
  Disc(picture, 35, 35, 30);
  Disc(picture, 110, 35, 20);
  for (int y = 34; y <= 36; ++y)
    for (int x = 60; x <= 95; ++x) picture.At(x, y) = kLeaf;
  Disc(picture, 35, 95, 20);
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("touching.bmp"), picture, BitmapOptions{}).string();
  const json whole = JsonOf(RunMeasure(Args({"--leaves", "--max-area", "20", "--format", "json"}, path)));
  const json split =
      JsonOf(RunMeasure(Args({"--leaves", "--split-touching", "--max-area", "20", "--format", "json"}, path)));
  EXPECT_EQ(whole.at("leaf_count"), 1);  // the pair is over 20 mm2
  ASSERT_EQ(split.at("leaf_count"), 2);  // the small piece and the lone disc
  // The large piece, first of the pair, is dropped: the small one joins to itself.
  EXPECT_EQ(split.at("leaves")[0].at("leaf"), 1);
  EXPECT_EQ(split.at("leaves")[0].at("joined"), 1);
  EXPECT_EQ(split.at("leaves")[1].at("joined"), 2);
  EXPECT_EQ(split.at("leaves")[1].at("area_px"), whole.at("leaves")[0].at("area_px"));
}

TEST(MeasureSplit, MarkLabelPaintsEachPieceInTheColourOfItsNumber) {
  TempDir dir;
  const TestPicture picture = TouchingAndApart(30);
  const std::string path = WriteBitmap(dir.File("touching.bmp"), picture, BitmapOptions{}).string();
  const std::string out = dir.File("marks");
  const CommandResult result = RunMeasure(Args({"--split-touching", "--mark", "label", "--out", out}, path));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<uint8_t> marked = ReadBytes(out + "/touching.bmp");
  const std::vector<uint8_t> drawn = EncodeBitmap(picture, BitmapOptions{});
  ASSERT_EQ(marked.size(), drawn.size());
  // Rows are stored bottom-up, 3 bytes a pixel, padded to 4 bytes.
  const int rowBytes = (3 * picture.Width() + 3) / 4 * 4;
  const auto pixel = [&](int x, int y) {
    const std::size_t at = 54 + static_cast<std::size_t>(picture.Height() - 1 - y) * rowBytes + 3 * x;
    return MakeColor(marked[at + 2], marked[at + 1], marked[at]);
  };
  // Away from the numbers at the centroids: each disc's left part, and each end of the bridge.
  EXPECT_EQ(pixel(15, 35), KeptLeafColour(1));
  EXPECT_EQ(pixel(105, 35), KeptLeafColour(2));
  EXPECT_EQ(pixel(15, 110), KeptLeafColour(3));
  EXPECT_EQ(pixel(66, 35), KeptLeafColour(1));
  EXPECT_EQ(pixel(94, 35), KeptLeafColour(2));
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (picture.At(x, y) == kLeaf) EXPECT_NE(pixel(x, y), kDroppedLeafColour) << x << "," << y;
}

TEST(MeasureSplit, ALeafTooLargeForMaxMemoryIsKeptWholeAndSaysWhy) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("large.bmp"), TouchingAndApart(150), BitmapOptions{}).string();
  const json split = JsonOf(RunMeasure(Args({"--leaves", "--split-touching", "--format", "json"}, path)));
  const json tight =
      JsonOf(RunMeasure(Args({"--leaves", "--split-touching", "--max-memory", "1M", "--format", "json"}, path)));
  EXPECT_EQ(split.at("leaf_count"), 3);
  ASSERT_EQ(tight.at("leaf_count"), 2);
  EXPECT_EQ(tight.at("leaves")[0].at("split"), "not split: needs more memory than the budget");
  EXPECT_EQ(tight.at("leaves")[0].at("joined"), 1);
  EXPECT_EQ(tight.at("leaves")[1].at("split"), "");
  EXPECT_EQ(tight.at("leaves_area_mm2"), split.at("leaves_area_mm2"));
}

TEST(MeasureSplit, BadSplitOptionsAreUsageErrors) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("touching.bmp"), TouchingAndApart(10), BitmapOptions{}).string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--split-tolerance", "4", path}, "--split-tolerance needs --split-touching"},
      {{"--split-touching", "--split-tolerance", "-1", path}, "bad --split-tolerance '-1'"},
      {{"--split-touching", "--split-tolerance", "x", path}, "bad --split-tolerance 'x'"},
      {{"--split-touching", "--split-tolerance", "nan", path}, "bad --split-tolerance"},
      {{"--split-touching", "--total", path}, "--split-touching cannot be used with --total"},
      {{"--split-touching", "--format", "history", path}, "--split-touching need --format csv or json"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CommandResult result = RunMeasure(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
  // A tolerance that splits nothing keeps the pair whole.
  const json whole = JsonOf(RunMeasure(Args({"--leaves", "--split-touching", "--split-tolerance", "100", "--format", "json"}, path)));
  EXPECT_EQ(whole.at("leaf_count"), 2);
}

}  // namespace
}  // namespace vrn::test
