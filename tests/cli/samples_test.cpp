// vrn-measure's samples: each file's sample by its name, and the table of
// --format samples summed over a sample's files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "run/samples.h"
#include "engine/report/report_text.h"
#include "tests/cli/run_command.h"
#include "tests/cli/spotted_leaves.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

// Checks how files are grouped into samples by name and how a group's figures are summed, first by
// calling run::SampleOf directly, then by running vrn-measure on small drawn bitmaps. Each of the
// process tests writes its pictures into its own TempDir, runs the command with --sample-sep, cuts
// the captured output into lines and compares them with figures worked out from known pixel
// counts. The tests share helpers and colours but no state. The order of the paths on the command
// line matters, because it decides which output row or record each check reads.
TEST(Samples, AFilesSampleIsItsNameUpToASeparatorOrItsExtension) {
  struct NameCase {
    const char* path;
    // A set of characters, not one string: the name ends at the first of them that occurs, so "-_"
    // cuts plot_3-leaf at the underscore.
    const char* separators;
    const char* sample;
  };
  const std::vector<NameCase> cases = {
      {"scans/A1-01.bmp", "-", "A1"},       {"A2.bmp", "-", "A2"},
      {"A300-1.tif", "-", "A300"},          {"dir.v2/README", "-", "README"},
      {"plot_3-leaf.png", "-_", "plot"},    {"x/S1.part2.jpg", "-", "S1.part2"},
      {".hidden", "-", ".hidden"},          {"a-b/c.bmp", "-", "c"},
      // A separator of several bytes ends a name only where the whole
      // character stands: not at an en dash against an em dash, nor inside
      // another character that shares a byte with it.
      {"B\u00fc\u2013x.bmp", "\u2014", "B\u00fc\u2013x"}, {"B\u00fc\u2014y.bmp", "\u2014", "B\u00fc"},
      {"A\u00d4B-1.bmp", "\u2014", "A\u00d4B-1"},          {"A\u00d4B-1.bmp", "\u2014-", "A\u00d4B"},
      // A name that is not UTF-8 ends at an ASCII separator only.
      {"x\xff-1.bmp", "-", "x\xff"},                       {"x\xff\u2014a.bmp", "\u2014", "x\xff\u2014a"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(run::SampleOf(c.path, c.separators), c.sample) << c.path;
}

// The two colours lie far apart in all three channels (blue 35 against 238), so the leaf pixels
// found can be expected to equal the pixels drawn.
constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};

// Leaves of `areas` pixels, each a row of pixels on its own row.
TestPicture Rows(const std::vector<int>& areas) {
  // The blank row between leaves keeps them from touching and being counted as one. {3, 5} gives a
  // 12 by 5 picture with leaves at y 1 and y 3. An area must stay below the width of 12, since x
  // runs from 1 to the area.
  TestPicture picture(12, 2 * static_cast<int>(areas.size()) + 1, kPaper);
  for (std::size_t i = 0; i < areas.size(); ++i)
    for (int x = 1; x <= areas[i]; ++x) picture.At(x, 1 + 2 * static_cast<int>(i)) = kLeaf;
  return picture;
}

// Inside this unnamed namespace it hides the Lines of run_command.h. That one keeps a last line
// without a line feed and this one drops it, so the line counts asserted below also require the
// last row to be ended.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(Samples, TheTableSumsEachSamplesFilesInOrderOfFirstAppearance) {
  TempDir dir;
  const std::string s1a = WriteBitmap(dir.File("S1-01.bmp"), Rows({3, 5}), BitmapOptions{}).string();
  const std::string s2 = WriteBitmap(dir.File("S2.bmp"), Rows({10}), BitmapOptions{}).string();
  const std::string s1b = WriteBitmap(dir.File("S1-02.bmp"), Rows({4}), BitmapOptions{}).string();
  const std::string broken = dir.File("S1-03.bmp");
  // Two bytes are too short for a bitmap, so this file fails, yet its name still puts it in S1.
  WriteBytes(broken, {'B', 'M'});
  // S2 stands between the files of S1, so grouping only neighbouring files would give S1 two rows.
  const std::vector<std::string> inputs = {s1a, s2, s1b, broken};
  // 254 dpi: a pixel is 0.01 mm2.
  std::vector<std::string> args = {"--method", "discriminant", "--dpi", "254", "--sample-sep", "-",
                                   "--format", "samples"};
  std::vector<std::string> withInputs = args;
  withInputs.insert(withInputs.end(), inputs.begin(), inputs.end());
  const CommandResult result = RunMeasure(withInputs);
  EXPECT_EQ(result.status, 1);  // a file failed
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "sample,sample_bytes,files,failed,leaf_count,leaves_area_mm2,leaf_area_mm2,area_mm2_mean,area_mm2_sd,"
            "area_mm2_min,area_mm2_max");
  // Expected areas go through ReportLeafArea instead of a factor written here, so the smallest and
  // largest can be compared exactly.
  const auto area = [](double px) { return ReportLeafArea(254, px); };
  // S1: leaves of 3, 5 and 4 pixels; mean 4, SD 1 (n - 1).
  const double s1Sum = area(3) + area(5) + area(4);
  const double mean = s1Sum / 3;
  const double sd = std::sqrt((std::pow(area(3) - mean, 2) + std::pow(area(5) - mean, 2) + std::pow(area(4) - mean, 2)) / 2);
  // Fields are split at every comma and empty ones are kept, so an empty sample_bytes still holds
  // its place and the indexes below match the header.
  const std::vector<std::string> s1 = [&] {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = lines[1].find(',', start)) != std::string::npos; start = comma + 1)
      fields.push_back(lines[1].substr(start, comma - start));
    fields.push_back(lines[1].substr(start));
    return fields;
  }();
  ASSERT_EQ(s1.size(), 11u);
  // The file that failed counts in files as well as in failed: 3 files, 1 failed, and 3 leaves
  // from the other two.
  EXPECT_EQ(std::vector<std::string>(s1.begin(), s1.begin() + 5), (std::vector<std::string>{"S1", "", "3", "1", "3"}));
  // Sums, mean and SD get a tolerance because floating-point rounding depends on the order of the
  // operations; the minimum and maximum are single leaves' areas and get none.
  EXPECT_NEAR(std::stod(s1[5]), s1Sum, 1e-12);
  EXPECT_NEAR(std::stod(s1[6]), s1Sum, 1e-12);  // the leaf class is the leaves
  EXPECT_NEAR(std::stod(s1[7]), mean, 1e-12);
  EXPECT_NEAR(std::stod(s1[8]), sd, 1e-12);
  EXPECT_EQ(std::stod(s1[9]), area(3));
  EXPECT_EQ(std::stod(s1[10]), area(5));
  // S2: one leaf, so no SD.
  EXPECT_EQ(lines[2].substr(0, 13), "S2,,1,0,1,0.1");
  EXPECT_NE(lines[2].find(",,"), std::string::npos);

  // The same table with jobs and from a list.
  std::vector<std::string> jobs = args;
  jobs.insert(jobs.end(), {"--jobs", "3"});
  jobs.insert(jobs.end(), inputs.begin(), inputs.end());
  // Comparing the whole text also pins the row order, which must not depend on which job ends
  // first.
  EXPECT_EQ(RunMeasure(jobs).out, result.out);
  std::string list;
  for (const std::string& input : inputs) list += input + "\n";
  WriteBytes(dir.File("list"), std::vector<uint8_t>(list.begin(), list.end()));
  std::vector<std::string> listed = args;
  listed.insert(listed.end(), {"--files-from", dir.File("list")});
  EXPECT_EQ(RunMeasure(listed).out, result.out);
  // A shard sums its own inputs: the first and third.
  std::vector<std::string> sharded = args;
  sharded.insert(sharded.end(), {"--shard", "1/2"});
  sharded.insert(sharded.end(), inputs.begin(), inputs.end());
  const std::vector<std::string> shard = Lines(RunMeasure(sharded).out);
  ASSERT_EQ(shard.size(), 2u);
  // Both inputs of this shard belong to S1: 2 files, none failed, 2 + 1 leaves. S2 and the broken
  // file fall outside it, so S2 has no row.
  EXPECT_EQ(shard[1].substr(0, 10), "S1,,2,0,3,");
}

TEST(Samples, RecordsNameTheirSample) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("P7_a.bmp"), Rows({3}), BitmapOptions{}).string();
  const CommandResult json = RunMeasure({"--method", "discriminant", "--sample-sep", "_", "--format", "json", path});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out).at("sample"), "P7");
  const std::vector<std::string> table = Lines(RunMeasure({"--method", "discriminant", "--sample-sep", "_", path}).out);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_TRUE(table[0].ends_with(",sample,sample_bytes"));
  // The row ends in a comma because sample_bytes is empty for a name that is valid UTF-8.
  EXPECT_TRUE(table[1].ends_with(",P7,"));
}

// Names that differ only in bytes that are not UTF-8 read the same as text;
// their samples' bytes keep them apart, as path_bytes keeps the paths.
TEST(Samples, SamplesThatAreNotUtf8KeepTheirBytes) {
  TempDir dir;
  const std::string ff = WriteBitmap(dir.File("x\xff-1.bmp"), Rows({3}), BitmapOptions{}).string();
  const std::string fe = WriteBitmap(dir.File("x\xfe-1.bmp"), Rows({4}), BitmapOptions{}).string();
  const std::string plain = WriteBitmap(dir.File("x-1.bmp"), Rows({5}), BitmapOptions{}).string();
  const std::vector<std::string> args = {"--method", "discriminant", "--sample-sep", "-"};
  const auto run = [&](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    more.insert(more.end(), {ff, fe, plain});
    const CommandResult result = RunMeasure(more);
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void and
    // this lambda returns the lines.
    EXPECT_EQ(result.status, 0) << result.err;
    return Lines(result.out);
  };
  const std::vector<std::string> records = run({"--format", "json"});
  ASSERT_EQ(records.size(), 3u);
  // In the order the paths are given to run. Both samples read the same, so only sample_bytes
  // tells them apart.
  const std::vector<std::pair<const char*, const char*>> samples = {{"x\uFFFD", "eP8="}, {"x\uFFFD", "eP4="}};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const nlohmann::json record = nlohmann::json::parse(records[i]);
    EXPECT_EQ(record.at("sample"), samples[i].first);
    EXPECT_EQ(record.at("sample_bytes"), samples[i].second);
  }
  EXPECT_FALSE(nlohmann::json::parse(records[2]).contains("sample_bytes"));
  const std::vector<std::string> table = run({"--format", "samples"});
  ASSERT_EQ(table.size(), 4u);
  // rfind from position 0 tests for a prefix. One file in each row shows that the two samples that
  // look alike were not merged.
  EXPECT_EQ(table[1].rfind("x\uFFFD,eP8=,1,", 0), 0u) << table[1];
  EXPECT_EQ(table[2].rfind("x\uFFFD,eP4=,1,", 0), 0u) << table[2];
  EXPECT_EQ(table[3].rfind("x,,1,", 0), 0u) << table[3];
}

// A line with n commas gives n + 1 fields, empty ones included. Quotes are not understood, so a
// quoted field holding a comma would be split.
std::vector<std::string> CommaFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  fields.push_back(line.substr(start));
  return fields;
}

TEST(Samples, WithLesionsTheTableSumsEachSamplesLesionsAndAveragesTheirPerCent) {
  TempDir dir;
  const std::string s1 = WriteBitmap(dir.File("S-1.bmp"), spotted::Drawn()).string();
  const std::string s2 = WriteBitmap(dir.File("S-2.bmp"), spotted::Drawn()).string();
  const std::string t = WriteBitmap(dir.File("T.bmp"), Rows({3}), BitmapOptions{}).string();
  const std::string broken = dir.File("U-1.bmp");
  WriteBytes(broken, {'B', 'M'});
  const std::vector<std::string> args = {"--method", "discriminant", "--dpi", "254", "--sample-sep", "-",
                                         "--format", "samples"};
  std::vector<std::string> withLesions = args;
  withLesions.insert(withLesions.end(), {"--lesions", s1, s2, t, broken});
  const std::vector<std::string> lines = Lines(RunMeasure(withLesions).out);
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> titles = CommaFields(lines[0]);
  EXPECT_EQ(std::vector<std::string>(titles.begin() + 11, titles.end()),
            (std::vector<std::string>{"lesion_px", "lesion_mm2", "lesion_pct_mean"}));
  // S: both files' six leaves; the mean of their twelve lesion_pct.
  int64_t lesionPx = 0;
  // Summed in long double and rounded to double once, after the division by 12, as the exact
  // comparison below needs.
  long double percents = 0;
  for (int file = 0; file < 2; ++file)
    for (int i = 0; i < 6; ++i) {
      const spotted::Figures leaf = spotted::FiguresOf(i, 0);
      lesionPx += leaf.lesionPx;
      // Each leaf weighs the same whatever its size: 10 per cent of 100 px and 50 per cent of 1000
      // px average to 30, while pooling their pixels would give about 46.
      percents += static_cast<double>(100 * leaf.lesionPx) / static_cast<double>(leaf.areaPx);
    }
  // Both files hold the same picture, so half the total is exactly one file's pixels. The check
  // adds the converted area twice, as a sum over files does, because converting the total at once
  // could differ in the last bits.
  const double fileLesionMm2 = ReportLeafArea(254, static_cast<double>(lesionPx / 2));
  const std::vector<std::string> s = CommaFields(lines[1]);
  ASSERT_EQ(s.size(), 14u);
  EXPECT_EQ(s[0], "S");
  EXPECT_EQ(s[11], std::to_string(lesionPx));
  EXPECT_EQ(std::stod(s[12]), fileLesionMm2 + fileLesionMm2);
  EXPECT_EQ(std::stod(s[13]), static_cast<double>(percents / 12));
  // T has no lesion; U's one file failed, so it has no leaf to average.
  EXPECT_TRUE(lines[2].ends_with(",0,0,0")) << lines[2];
  // The last field is empty, not 0: a mean over no leaves has no value, while T's one leaf without
  // lesions averages to 0.
  EXPECT_TRUE(lines[3].ends_with(",0,0,")) << lines[3];
  // Without --lesions the table is as it was.
  std::vector<std::string> plain = args;
  plain.insert(plain.end(), {s1, s2, t, broken});
  EXPECT_EQ(CommaFields(Lines(RunMeasure(plain).out)[0]).size(), 11u);
}

}  // namespace
}  // namespace vrn::test
