// Areas with their units and resolutions with decimals, as the command and
// the bindings read them, and what they make of a drawn picture.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine/report/report_text.h"
#include "run/quantity_text.h"
#include "tests/cli/leaf_records.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

// Values are compared exactly, so a conversion that is off by one rounding step fails. Areas in
// physical units come back in mm2 (1in2 is 25.4 x 25.4 = 645.16), while px keeps its number and
// sets the flag.
TEST(AreaText, ReadsANumberAndItsUnit) {
  struct Case {
    const char* text;
    double value;
    bool pixels;
  };
  const Case cases[] = {
      {"70", 70, false},          {"70mm2", 70, false},      {"0.7cm2", 70, false},  // 0.7 x 100 would be 70.00000000000001
      {"1in2", 645.16, false},    {"500px", 500, true},      {"2.5e1mm2", 25, false},
      {"1.5e-1cm2", 15, false},   {"0", 0, false},           {"+3", 3, false},
      {".5", 0.5, false},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<run::Area> area = run::ReadArea(c.text, true, why);
    ASSERT_TRUE(area) << c.text << ": " << why;
    EXPECT_EQ(area->value, c.value) << c.text;
    EXPECT_EQ(area->pixels, c.pixels) << c.text;
  }
}

// A refused text yields no area and leaves its reason in `why`.
TEST(AreaText, RefusesWithItsReason) {
  struct Case {
    const char* text;
    bool pixelsAllowed;
    const char* reason;
  };
  // 1e400 is too large as a number, while 1e307 fits a double and overflows only when cm2
  // multiplies it by 100. A number ends at the first character that cannot continue it, so "0x10"
  // is 0 with the unit 'x10', and a space belongs to the unit. 500px is refused here only because
  // pixels are not allowed.
  const Case cases[] = {
      {"0.7cm", true, "unknown unit 'cm'"},
      {"cm2", true, "no number"},
      {"", true, "no number"},
      {"-1mm2", true, "a negative area"},
      {"1e400mm2", true, "a number beyond the largest a double holds"},
      {"1e307cm2", true, "an area beyond the largest a double holds"},
      {"inf", true, "no number"},
      {"nan", true, "no number"},
      {"+-1", true, "no number"},
      {"0x10", true, "unknown unit 'x10'"},
      {"70 mm2", true, "unknown unit ' mm2'"},
      {"500px", false, "an area in pixels gives no scale"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(run::ReadArea(c.text, c.pixelsAllowed, why)) << c.text;
    // Only the part before the first ';' is compared; without one, find gives npos and substr
    // takes the whole text.
    EXPECT_EQ(why.substr(0, why.find(';')), c.reason) << c.text;
  }
}

// Unlike ReadArea, ReadDecimal takes no unit: anything before or after the number refuses the
// text, as do infinities, NaN, hexadecimal and overflow.
TEST(DecimalText, ReadsAFiniteNumberAlone) {
  EXPECT_EQ(run::ReadDecimal("99.907"), 99.907);
  EXPECT_EQ(run::ReadDecimal("300"), 300);
  for (const char* bad : {"", "99.907dpi", "inf", "-nan", "1e400", "0x1p3", " 300"})
    EXPECT_FALSE(run::ReadDecimal(bad)) << bad;
}

constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};

// Blocks of 10, 20 and 40 leaf pixels.
std::string WriteBlocks(const TempDir& dir) {
  // Fill includes both corners: columns 1 to 5 by rows 1 to 2 are 5 x 2 = 10 pixels, then 5 x 4 =
  // 20 and 8 x 5 = 40. Two or more paper columns between the blocks keep them separate leaves.
  TestPicture picture(30, 12, kPaper);
  picture.Fill(1, 1, 5, 2, kLeaf);
  picture.Fill(8, 1, 12, 4, kLeaf);
  picture.Fill(15, 1, 22, 5, kLeaf);
  return WriteBitmap(dir.File("blocks.bmp"), picture, BitmapOptions{}).string();
}

TEST(MeasureAreaUnits, EachUnitKeepsTheLeavesItsAreaNames) {
  TempDir dir;
  const std::string path = WriteBlocks(dir);
  // At 254 dpi a pixel is 0.01 mm2: the blocks are 0.1, 0.2 and 0.4 mm2.
  struct Case {
    std::vector<std::string> args;
    // How many of the three blocks the limits leave.
    int kept;
  };
  // Limits are inclusive: 20px as a minimum keeps the blocks of 20 and 40, as a maximum those of
  // 10 and 20. A number without a unit is in mm2, so 0.15 is 15 pixels here. With 11px and 0.3mm2
  // together, only the block of 20 lies between 11 and 30 pixels.
  const Case cases[] = {
      {{"--min-area", "0.15"}, 2},          {{"--min-area", "0.15mm2"}, 2},
      {{"--min-area", "0.0015cm2"}, 2},     {{"--min-area", "15px"}, 2},
      {{"--min-area", "20px"}, 2},          {{"--max-area", "20px"}, 2},
      {{"--max-area", "19.5px"}, 1},        {{"--min-area", "0.0005in2"}, 1},  // 0.32258 mm2: 32.3 px
      {{"--min-area", "11px", "--max-area", "0.3mm2"}, 1},
      // The last limit of one kind holds, whatever its unit.
      {{"--min-area", "0.3", "--min-area", "15px"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The case's own options stay in front, so args[0] and args[1] name the case when a check
    // fails.
    args.insert(args.end(), {"--method", "discriminant", "--dpi", "254", "--format", "json", path});
    const CommandResult result = RunMeasure(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(JsonOf(result).at("leaf_count"), c.kept) << args[0] << " " << args[1];
  }
}

// The resolution must survive the JSON round trip unrounded, and the area must come from that same
// value: 70 pixels are the three blocks together, 10 + 20 + 40.
TEST(MeasureAreaUnits, AResolutionWithDecimalsScalesEveryArea) {
  TempDir dir;
  const std::string path = WriteBlocks(dir);
  const nlohmann::ordered_json record = JsonOf(RunMeasure({"--method", "discriminant", "--dpi", "99.907", "--format", "json", path}));
  EXPECT_EQ(record.at("dpi").get<double>(), 99.907);
  EXPECT_EQ(record.at("leaf_area_mm2").get<double>(), AreaMm2(70, 99.907));
  EXPECT_EQ(JsonOf(RunMeasure({"--method", "discriminant", "--dpi", "300", "--format", "json", path})).at("dpi"), 300);
}

TEST(MeasureAreaUnits, BadAreasAndResolutionsAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // The area reasons are those of ReadArea, preceded by the option and its text. The two limits
  // are also checked against each other, and a reference area in pixels is refused because it
  // gives no scale. Of the resolutions, 99.9x is no number, while 0.5 and 32767.5 are numbers just
  // outside the range at either end.
  const Case cases[] = {
      {{"--min-area", "0.7cm"}, "bad --min-area '0.7cm': unknown unit 'cm'; expected"},
      {{"--max-area", "cm2"}, "bad --max-area 'cm2': no number"},
      {{"--min-area", "-1mm2"}, "bad --min-area '-1mm2': a negative area"},
      {{"--min-area", "1e400mm2"}, "bad --min-area '1e400mm2': a number beyond the largest a double holds"},
      {{"--min-area", "30px", "--max-area", "20px"}, "--min-area is larger than --max-area"},
      {{"--reference-at", "1,1", "--reference-area", "40px"}, "bad --reference-area '40px': an area in pixels"},
      {{"--dpi", "99.9x"}, "bad --dpi '99.9x': expected a number from 1 to 32767, or 'file'"},
      {{"--dpi", "0.5"}, "bad --dpi '0.5': expected a number from 1 to 32767, or 'file'"},
      {{"--dpi", "32767.5"}, "bad --dpi '32767.5': expected a number from 1 to 32767, or 'file'"},
  };
  for (const Case& c : cases) ExpectRefused(c.args, c.reason);
}

}  // namespace
}  // namespace vrn::test
