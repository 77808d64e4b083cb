// vrn-measure's colour, lesion and damage columns of the leaves, run as a
// whole process on a drawn scan of spotted leaves (tests/cli/spotted_leaves.h).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/leaves/leaf_mask.h"
#include "engine/leaves/leaf_numbers.h"
#include "engine/report/report_text.h"
#include "tests/cli/leaf_records.h"
#include "tests/cli/run_command.h"
#include "tests/cli/spotted_leaves.h"

namespace vrn::test {
namespace {

using json = nlohmann::ordered_json;
using namespace spotted;

// An index without a value is null in the JSON record, so an empty optional has to become null
// here too; a 0 in its place would match a leaf whose index really is 0.
json Maybe(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

// FiguresOf works out each leaf's figures from the drawing, and the record must equal them
// exactly, with no tolerance. Its second argument is the lesion threshold; the 0 plays no part
// here, since no lesion figure is compared.
TEST(LeafColours, EachLeafsMeansDeviationsIndicesAndHolesAreThoseOfItsPixels) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("spotted.bmp"), Drawn()).string();
  const json record = JsonOf(RunMeasure(Args({"--leaves", "--format", "json"}, path)));
  const json& leaves = record.at("leaves");
  // An assertion that stops the test: indexing a const JSON array past its end is undefined
  // behaviour, so the size must hold before leaves[i] is read.
  ASSERT_EQ(leaves.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("leaf " + std::to_string(i + 1));
    const json& leaf = leaves[i];
    const Figures expected = FiguresOf(i, 0);
    EXPECT_EQ(leaf.at("area_px"), expected.areaPx);
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(leaf.at(std::string("mean_") + channels[c]), expected.mean[c]);
      EXPECT_EQ(leaf.at(std::string("sd_") + channels[c]), expected.sd[c]);
    }
    EXPECT_EQ(leaf.at("gli"), Maybe(expected.gli));
    EXPECT_EQ(leaf.at("ngrdi"), Maybe(expected.ngrdi));
    EXPECT_EQ(leaf.at("exg"), Maybe(expected.exg));
    EXPECT_EQ(leaf.at("vari"), Maybe(expected.vari));
    // The percentage is taken of leaf and holes together: holes of a quarter of the leaf's own
    // pixels give 1 / (4 + 1), or 20.
    EXPECT_EQ(leaf.at("hole_pct"), i == 5 ? 20.0 : 0.0);
    EXPECT_FALSE(leaf.contains("lesion_px"));
  }
  // The black leaf's denominators are all 0; the bluish leaf's G + R - B.
  for (const char* index : {"gli", "ngrdi", "exg", "vari"}) EXPECT_TRUE(leaves[3].at(index).is_null()) << index;
  EXPECT_TRUE(leaves[4].at("vari").is_null());
  // A zero numerator over a nonzero denominator is a value, so this leaf reports 0 and not null.
  EXPECT_EQ(leaves[4].at("gli"), 0.0);
  // A uniform leaf has no spread; the ring's holes are a fifth of it with them.
  for (const char* key : {"sd_red", "sd_green", "sd_blue"}) EXPECT_EQ(leaves[2].at(key), 0);
  EXPECT_EQ(leaves[5].at("hole_px"), kRingHolePx);
  EXPECT_FALSE(record.contains("leaves_lesion_px"));

  // A region holding the first leaf alone: its colour is the leaf class's.
  const json alone =
      JsonOf(RunMeasure(Args({"--leaves", "--format", "json", "--region", "0,0,63,55"}, path)));
  ASSERT_EQ(alone.at("leaves").size(), 1u);
  const json& leaf = alone.at("leaves")[0];
  // The leaf's figures and the file's are two separate outputs over the same pixels, so they must
  // agree to the last digit, channels in the order red, green, blue.
  EXPECT_EQ(json::array({leaf.at("mean_red"), leaf.at("mean_green"), leaf.at("mean_blue")}), alone.at("leaf_mean"));
  EXPECT_EQ(json::array({leaf.at("sd_red"), leaf.at("sd_green"), leaf.at("sd_blue")}), alone.at("leaf_sd"));
}

// The cell and spot counts are written by hand, as a check on FiguresOf as well as on the program.
// The threshold repeats the number given in args, or the default 0, and the two must be changed
// together.
struct LesionCase {
  const char* name;
  std::vector<std::string> args;
  double threshold;
  // Counted in drawing cells of kScale by kScale pixels, for all six leaves, also those that
  // --min-area drops.
  std::array<int, 6> lesionCells;  // of each leaf in the drawing
  std::array<int64_t, 6> spots;
  // Record k of the output belongs to drawn leaf kept[k].
  std::vector<int> kept;  // the leaves kept, from 0
};

TEST(LeafLesions, EachLeafsLesionPixelsAndSpotsAndTheFilesSumOverTheKeptLeaves) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("spotted.bmp"), Drawn()).string();
  const std::vector<int> all = {0, 1, 2, 3, 4, 5};
  // At -0.05 the second leaf goes from 4 cells in 3 spots to 2 cells in 2 spots. The black leaf,
  // whose index has no value, counts as if it were 0: no lesion at threshold 0, all 4 cells at
  // 0.5. In the last case the third leaf's 4 cells go with it, so the file's sum is 3 + 4 = 7
  // cells and not 11.
  const std::vector<LesionCase> cases = {
      {"below 0 by default", {}, 0, {3, 4, 4, 0, 0, 0}, {2, 3, 1, 0, 0, 0}, all},
      {"below -0.05: yellow is no lesion", {"--lesion-below", "-0.05"}, -0.05, {3, 2, 4, 0, 0, 0}, {2, 2, 1, 0, 0, 0}, all},
      {"below 0.5: every leaf is one spot, black too", {"--lesion-below", "0.5"}, 0.5, {30, 30, 4, 4, 6, 16},
       {1, 1, 1, 1, 1, 1}, all},
      // 3 mm2 is 300 pixels: the brown and the black leaf go.
      {"the file sums the kept leaves", {"--min-area", "3"}, 0, {3, 4, 4, 0, 0, 0}, {2, 3, 1, 0, 0, 0}, {0, 1, 4, 5}},
  };
  for (const LesionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--leaves", "--lesions", "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const json record = JsonOf(RunMeasure(Args(args, path)));
    const json& leaves = record.at("leaves");
    ASSERT_EQ(leaves.size(), c.kept.size());
    int64_t total = 0;
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
      const int i = c.kept[k];
      SCOPED_TRACE("leaf " + std::to_string(i + 1));
      const Figures expected = FiguresOf(i, c.threshold);
      // Checks the drawing against the hand count first, so that a changed drawing fails here and
      // is not taken for a wrong measurement. The count is widened to 64 bits before it is
      // multiplied.
      ASSERT_EQ(expected.lesionPx, int64_t{c.lesionCells[i]} * kScale * kScale);  // the drawing says so
      const json& leaf = leaves[k];
      // Numbers run over the kept leaves without gaps: with {0, 1, 4, 5} kept, the fifth drawn
      // leaf is reported as leaf 3.
      EXPECT_EQ(leaf.at("leaf"), k + 1);
      EXPECT_EQ(leaf.at("lesion_px"), expected.lesionPx);
      EXPECT_EQ(leaf.at("lesion_mm2"), ReportLeafArea(254, static_cast<double>(expected.lesionPx)));
      // The product with 100 is a whole number, so the division is the one step that rounds, which
      // the exact comparison relies on. For the first leaf at threshold 0, 3 of 30 cells give 10.
      EXPECT_EQ(leaf.at("lesion_pct"),
                static_cast<double>(100 * expected.lesionPx) / static_cast<double>(expected.areaPx));
      EXPECT_EQ(leaf.at("lesions"), c.spots[i]);
      total += expected.lesionPx;
    }
    EXPECT_EQ(record.at("leaves_lesion_px"), total);
    // The file's area is converted from the summed pixels, not added up from the leaves' own mm2
    // figures.
    EXPECT_EQ(record.at("leaves_lesion_mm2"), ReportLeafArea(254, static_cast<double>(total)));
  }
}

TEST(LeafLesions, TheirColumnsComeWithLesionsAloneAndTheOptionsAreChecked) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("spotted.bmp"), Drawn()).string();
  // Without --leaves the file's row reports the leaves and their lesions.
  const json record = JsonOf(RunMeasure(Args({"--lesions", "--format", "json"}, path)));
  EXPECT_EQ(record.at("leaf_count"), 6);
  // 3 + 4 + 4 cells, from the first three leaves.
  EXPECT_EQ(record.at("leaves_lesion_px"), 11 * kScale * kScale);
  EXPECT_FALSE(record.contains("leaves"));
  const std::vector<std::string> lines = Lines(RunMeasure(Args({"--lesions"}, path)).out);
  ASSERT_EQ(lines.size(), 2u);
  // Taking the rest of the header from region_bottom on also proves that no further column
  // follows.
  EXPECT_EQ(lines[0].substr(lines[0].find(",region_bottom,")),
            ",region_bottom,leaf_count,leaves_area_mm2,leaves_lesion_px,leaves_lesion_mm2");
  // With --leaves the file's lesion columns, then the leaf's, whose own come
  // last: no two columns share a name.
  const std::string header = Lines(RunMeasure(Args({"--leaves", "--lesions"}, path)).out)[0];
  EXPECT_NE(header.find(",leaves_area_mm2,leaves_lesion_px,leaves_lesion_mm2,leaf,area_px,"), std::string::npos)
      << header;
  std::set<std::string> names;
  // For the last column find returns npos: substr then takes the rest of the line, and the
  // condition ends the loop before the wrapped start is used.
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = header.find(',', start);
    EXPECT_TRUE(names.insert(header.substr(start, end - start)).second) << header.substr(start, end - start);
  }
  EXPECT_EQ(header.substr(header.find(",aspect_ratio,")),
            ",aspect_ratio,outer_perimeter_px,outer_perimeter_mm,hole_pct,mean_red,mean_green,mean_blue,sd_red,sd_green,sd_blue,gli,ngrdi,exg,vari,"
            "lesion_px,lesion_mm2,lesion_pct,lesions");

  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  // A NaN compares false with both bounds, so it needs its own case beside the numbers out of
  // range. The negative value must be read as the option's argument, not as another option.
  const std::vector<Refused> refused = {
      {{"--lesions", "--lesion-below", "1.5"}, "bad --lesion-below '1.5': expected a number from -1 to 1"},
      {{"--lesions", "--lesion-below", "-1.01"}, "bad --lesion-below '-1.01': expected a number from -1 to 1"},
      {{"--lesions", "--lesion-below", "nan"}, "bad --lesion-below 'nan': expected a number from -1 to 1"},
      {{"--lesions", "--lesion-below", "0.1x"}, "bad --lesion-below '0.1x': expected a number from -1 to 1"},
      {{"--lesion-below", "0.1"}, "--lesion-below needs --lesions"},
      {{"--lesions", "--total"},
       "--lesions cannot be used with --total (the whole-region measurement finds no leaf)"},
      {{"--lesions", "--format", "history"}, "--lesions needs --format csv, json or samples"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    const CommandResult result = RunMeasure(Args(r.args, path));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vrn-measure: " + r.message + "\nTry 'vrn-measure --help'.\n");
  }
  // The bounds themselves are thresholds.
  for (const char* bound : {"-1", "1"})
    EXPECT_EQ(RunMeasure(Args({"--lesions", "--lesion-below", bound}, path)).status, 0) << bound;
}

// The expected picture is built in two passes, colours and then numbers, and compared with the
// marked file byte for byte.
TEST(LeafLesions, MarkLabelPaintsLesionPixelsBlackOverTheLeafsColourAndMeasuresTheSame) {
  TempDir dir;
  const TestPicture picture = Drawn();
  const std::string path = WriteBitmap(dir.File("spotted.bmp"), picture).string();
  const std::string out = dir.File("marks");
  const json marked =
      JsonOf(RunMeasure(Args({"--leaves", "--lesions", "--format", "json", "--mark", "label", "--out", out}, path)));
  const json plain = JsonOf(RunMeasure(Args({"--leaves", "--lesions", "--format", "json"}, path)));
  EXPECT_EQ(marked, plain);

  TestPicture expected = picture;
  std::vector<PlacedNumber> numbers;
  for (int i = 0; i < 6; ++i) {
    const Color colour = KeptLeafColour(i + 1);
    double cx = 0, cy = 0;
    const std::vector<std::array<int, 2>> pixels = PixelsOf(i);
    for (const auto& [x, y] : pixels) {
      // The test reads the untouched picture, as expected is being painted over; 0 is the default
      // threshold that the run uses.
      const Color c = Below(picture.At(x, y), 0) ? kLesionColour : colour;
      expected.At(x, y) = {RedOf(c), GreenOf(c), BlueOf(c)};
      cx += x, cy += y;
    }
    // The number is placed by the mean position of the leaf's pixels, lesion pixels included.
    numbers.push_back(PlaceNumber(i + 1, cx / static_cast<double>(pixels.size()), cy / static_cast<double>(pixels.size())));
  }
  MemoryCanvas numbered = expected.ToCanvas();
  // Numbers go on once all leaves are coloured, so no leaf's colour can cover a digit. Each row is
  // offered to every number, since PaintNumberRow paints one row at a time.
  for (int y = 0; y < kHeight; ++y)
    for (const PlacedNumber& placed : numbers) PaintNumberRow(numbered, placed, y, {0, 0, kWidth - 1, kHeight - 1});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Color c = numbered.Pixel(x, y);
      expected.At(x, y) = {RedOf(c), GreenOf(c), BlueOf(c)};
    }
  EXPECT_EQ(ReadBytes(out + "/spotted.bmp"), EncodeBitmap(expected));
  // Some lesion pixels are left to see beside the numbers.
  EXPECT_EQ(expected.At(2 * kScale, 2 * kScale), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace vrn::test
