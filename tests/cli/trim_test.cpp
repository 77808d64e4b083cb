// --trim: each picture's region is the picture, or --region within it, less
// the same pixels on every side, whatever the picture's size.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/leaf_records.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

using json = nlohmann::ordered_json;

constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};
constexpr Rgb kBand{20, 20, 20};  // a scanner's dark edge

// A picture with a dark band along its left side, three pixels wide, and
// a leaf of 4 x 4 pixels in its middle.
TestPicture Banded(int width, int height) {
  TestPicture picture(width, height, kPaper);
  picture.Fill(0, 0, 2, height - 1, kBand);
  picture.Fill(width / 2 - 2, height / 2 - 2, width / 2 + 1, height / 2 + 1, kLeaf);
  return picture;
}

std::vector<json> Records(const CommandResult& result) {
  std::vector<json> records;
  for (const std::string& line : Lines(result.out))
    if (!line.empty()) records.push_back(json::parse(line));
  return records;
}

TEST(MeasureTrim, EachPictureOfItsOwnSizeLosesTheSameEdges) {
  TempDir dir;
  const std::string small = WriteBitmap(dir.File("small.bmp"), Banded(20, 14), BitmapOptions{}).string();
  const std::string large = WriteBitmap(dir.File("large.bmp"), Banded(41, 30), BitmapOptions{}).string();
  const CommandResult untrimmed =
      RunMeasure({"--method", "discriminant", "--format", "json", "--leaves", small, large});
  for (const json& record : Records(untrimmed)) EXPECT_EQ(record.at("leaf_count"), 2);  // the band and the leaf

  const CommandResult trimmed =
      RunMeasure({"--method", "discriminant", "--format", "json", "--leaves", "--trim", "3", small, large});
  ASSERT_EQ(trimmed.status, 0) << trimmed.err;
  const std::vector<json> records = Records(trimmed);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("region"), json::parse("[3, 3, 16, 10]"));
  EXPECT_EQ(records[1].at("region"), json::parse("[3, 3, 37, 26]"));
  for (const json& record : records) {
    EXPECT_EQ(record.at("leaf_count"), 1);  // the band is trimmed away
    EXPECT_EQ(record.at("leaf_pixels"), 16);
    EXPECT_EQ(record.at("leaves").at(0).at("touches_edge"), false);
  }
}

TEST(MeasureTrim, TrimsTheRegionWithinThePictureAndRefusesWhatItEmpties) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("banded.bmp"), Banded(20, 14), BitmapOptions{}).string();
  struct Case {
    std::vector<std::string> args;
    const char* region;  // none: the file's reason
  };
  const Case cases[] = {
      {{"--region", "1,2,15,12", "--trim", "2"}, "[3, 4, 13, 10]"},
      // The region's part inside the picture is trimmed, not the region beyond it.
      {{"--region", "-50,-50,500,500", "--trim", "4"}, "[4, 4, 15, 9]"},
      {{"--trim", "0"}, "[0, 0, 19, 13]"},
      {{"--trim", "6"}, "[6, 6, 13, 7]"},
      {{"--trim", "7"}, nullptr},  // 14 rows less 7 on either side: none left
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--method", "discriminant", "--total", "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    const CommandResult result = RunMeasure(args);
    const json record = json::parse(Lines(result.out).at(0));
    if (c.region != nullptr) {
      EXPECT_EQ(record.at("region"), json::parse(c.region)) << c.args.back();
    } else {
      EXPECT_EQ(record.at("ok"), false);
      EXPECT_EQ(record.at("error"), "region empty or outside the picture");
    }
  }
  for (const char* bad : {"-1", "2.5", "x", ""}) {
    const CommandResult result = RunMeasure({"--trim", bad, path});
    EXPECT_EQ(result.status, 2) << bad;
    EXPECT_NE(result.err.find("bad --trim '" + std::string(bad) + "': expected a whole number of pixels"),
              std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace vrn::test
