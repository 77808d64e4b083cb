// The measuring entry point: one result for every format, the same figures
// and marks as the record's passes over the bitmap of the same pixels, and
// the reasons in their words.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/problem.h"
#include "engine/measure/measure.h"
#include "engine/passes/leaf_analysis.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"

namespace vrn {
namespace {

TEST(Problem, ReasonsReadAsTheirTableJoinsThem) {
  struct Case {
    Problem problem;
    const char* text;
  };
  // The rows cover each way a detail joins its reason: after a colon, in brackets, alone for
  // kDecoder, or dropped for kFileChanged. A reason without a detail leaves no colon behind, and
  // an empty Problem reads as "measured".
  const Case cases[] = {
      {{}, "measured"},
      {{Reason::kCannotOpen, "No such file or directory"}, "cannot be opened: No such file or directory"},
      {Reason::kCannotOpen, "cannot be opened"},
      {{Reason::kPixelFormat, "8 bits per pixel"}, "not a 24- or 32-bit bitmap (8 bits per pixel)"},
      {{Reason::kDataOffset, "pixel data offset 9"}, "invalid bitmap header (pixel data offset 9)"},
      {{Reason::kTooWide, "width 40000"}, "wider than the row limit of 32768 pixels (width 40000)"},
      {{Reason::kDecoder, "PNG data cannot be decoded: CRC error"}, "PNG data cannot be decoded: CRC error"},
      {{Reason::kThreshold, "Range check error"}, "threshold method failed: Range check error"},
      {{Reason::kFileChanged, "ignored"}, "the file changed while it was measured"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.problem.Text(), c.text);
  // A Problem tests true when something went wrong, the reverse of a success flag.
  EXPECT_FALSE(Problem());
  EXPECT_TRUE(Problem(Reason::kClassEmpty));
}

// A picture written as a bitmap and as another format, lossless.
struct Format {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*write)(const std::string& path, const test::TestPicture& picture);
};
// The names become part of the file names with no extension added, so the path gives
// MeasurePicture no usual ending to tell the format by. The plain bitmap comes first and so
// provides the reference wherever a test compares with the first format.
const Format kFormats[] = {
    {"bitmap", [](const std::string& path, const test::TestPicture& p) { test::WriteBitmap(path, p); }},
    {"top-down 32-bit bitmap",
     [](const std::string& path, const test::TestPicture& p) {
       test::BitmapOptions options;
       options.bitCount = 32;
       options.topDown = true;
       test::WriteBitmap(path, p, options);
     }},
    {"PNG", [](const std::string& path, const test::TestPicture& p) { test::WritePng(path, p); }},
    {"TIFF", [](const std::string& path, const test::TestPicture& p) { test::WriteTiff(path, p); }},
};

// Keeps the marked picture as the engine hands it over, for a bitmap by
// painting a copy of the picture as the passes paint.
class CapturedMarks final : public MarkSink {
 public:
  // Starting from the picture's own pixels matters for the streamed way: pixels that the engine
  // does not paint must equal those in RecordOf's copy.
  explicit CapturedMarks(const test::TestPicture& picture) : canvas_(picture.ToCanvas()) {}
  // Accepts whatever is asked, as an empty Problem means no objection, and keeps the figure so
  // that a test can check that memory was announced.
  Problem Reserve(const OpenedPicture&, uint64_t engineBytes) override {
    reserved = engineBytes;
    return {};
  }
  // Lends the sink's own canvas, so the marks land in canvas_ directly and EndStream has nothing
  // left to do. The sink must outlive the measuring call.
  Problem BeginStream(OpenedPicture&, Canvas*& canvas) override {
    canvas = &canvas_;
    return {};
  }
  Problem EndStream() override { return {}; }
  // The other way in: the finished picture replaces the starting copy whole. Marked() gives the
  // result for both ways.
  Problem TakeWhole(const MemoryCanvas& marked, const OpenedPicture&) override {
    canvas_ = marked;
    return {};
  }
  const MemoryCanvas& Marked() const { return canvas_; }
  uint64_t reserved = 0;

 private:
  MemoryCanvas canvas_;
};

struct Expected {
  Measurement figures;
  std::vector<uint8_t> marks;
};

// The record's own passes over the bitmap, painting a copy of the picture.
Expected RecordOf(const std::string& bitmap, const test::TestPicture& picture, const MeasureRequest& request) {
  // The canvas and the notifier are declared before the record that works with them, so they are
  // still there when it is destroyed.
  MemoryCanvas canvas = picture.ToCanvas();
  SilentNotifier notifier;
  LeafAnalysis record(canvas, notifier, kMaxRowBytes);
  record.Channel = request.channel;
  record.Method = request.method;
  // The request must carry a dpi here, as it is read without a check. A default request does; one
  // whose dpi was reset must not be passed in.
  record.ScanDpi = *request.dpi;
  // The record knows only fill and edge, so kNone also runs as fill. Its figures are of use, but
  // its marks are not what an unmarked run leaves.
  record.FillMode = request.mark != MarkMode::kEdge;
  // Both corners belong to the region, so a picture of 37 by 23 pixels without a region gives {0,
  // 0, 36, 22}.
  record.SelectRegion(request.region.value_or(PassRegion{0, 0, picture.Width() - 1, picture.Height() - 1}));
  // Segment must run before CurrentMeasurement, which reports what it found, and before the canvas
  // bytes are taken, since it paints them.
  EXPECT_TRUE(record.Segment(bitmap));
  return {record.CurrentMeasurement(bitmap), canvas.Bytes()};
}

// The means and deviations are compared for exact equality, so a format whose sums were added up
// with other rounding would fail. The path is left out because the same picture is measured from
// different files.
void ExpectSameFigures(const Measurement& a, const Measurement& b) {
  EXPECT_EQ(a.threshold, b.threshold);
  EXPECT_EQ(a.leafPixels, b.leafPixels);
  EXPECT_EQ(a.nonLeafPixels, b.nonLeafPixels);
  EXPECT_EQ(a.leafMean, b.leafMean);
  EXPECT_EQ(a.leafSD, b.leafSD);
  EXPECT_EQ(a.nonLeafMean, b.nonLeafMean);
  EXPECT_EQ(a.nonLeafSD, b.nonLeafSD);
  EXPECT_EQ(a.dpi, b.dpi);
}

TEST(Measure, EveryFormatGivesTheRecordsFiguresAndMarks) {
  test::TempDir dir;
  // A row of 37 pixels takes 111 bytes, which a 24-bit bitmap pads to 112, so padding read as
  // pixels would shift the rows.
  const test::TestPicture picture = test::LeafScene(37, 23, 5);
  const std::string bitmap = test::WriteBitmap(dir.File("scene.bmp"), picture).string();
  struct Case {
    const char* name;
    MarkMode mark;
    std::optional<PassRegion> region;
    uint8_t channel;
  };
  // The regions stop short of the picture's edges, where the edge marks of
  // the region's last row reach the row below it.
  const Case cases[] = {
      {"no marks", MarkMode::kNone, std::nullopt, kChannelBlue},
      {"fill", MarkMode::kFill, std::nullopt, kChannelGreen},
      {"edge", MarkMode::kEdge, std::nullopt, kChannelBlue},
      {"fill inside", MarkMode::kFill, PassRegion{3, 4, 30, 17}, kChannelRed},
      {"edge inside", MarkMode::kEdge, PassRegion{3, 4, 30, 17}, kChannelBlue},
      {"edge beyond", MarkMode::kEdge, PassRegion{-5, 2, 50, 19}, kChannelBlue},
  };
  for (const Format& format : kFormats) {
    const std::string path = dir.File(std::string("scene-") + format.name);
    format.write(path, picture);
    for (const Case& c : cases)
      for (const bool ahead : {false, true}) {
        SCOPED_TRACE(std::string(format.name) + ", " + c.name + (ahead ? ", decoded ahead" : ""));
        MeasureRequest request;
        request.mark = c.mark;
        request.region = c.region;
        request.channel = c.channel;
        request.decodeAhead = ahead;
        // The reference comes from the plain bitmap whatever format is being measured, and it is
        // made anew for each case because the request decides its channel, region and marks.
        const Expected expected = RecordOf(bitmap, picture, request);
        CapturedMarks marks(picture);
        const MeasureResult result = MeasurePicture(path, request, &marks);
        ASSERT_TRUE(result.Ok()) << result.problem.Text();
        ExpectSameFigures(result.figures, expected.figures);
        EXPECT_EQ(result.figures.path, path);
        // For kNone the record has still filled the leaves in its copy, so its marks are no
        // reference for this case.
        if (c.mark != MarkMode::kNone) {
          EXPECT_EQ(marks.Marked().Bytes(), expected.marks);
        }
      }
  }
}

// The record's passes have no label marks to compare with, so the formats are held against each
// other, with the bitmap's result as the measure.
TEST(Measure, LabelMarksAndLeavesAreTheSameInEveryFormat) {
  test::TempDir dir;
  const test::TestPicture picture = test::LeafScene(41, 29, 2);
  MeasureRequest request;
  request.mark = MarkMode::kLabel;
  request.leaves = true;
  request.region = PassRegion{2, 1, 38, 26};
  std::optional<std::vector<uint8_t>> firstMarks;
  std::optional<std::size_t> firstLeaves;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string path = dir.File(std::string("scene-") + format.name);
    format.write(path, picture);
    CapturedMarks marks(picture);
    const MeasureResult result = MeasurePicture(path, request, &marks);
    ASSERT_TRUE(result.Ok()) << result.problem.Text();
    // Without this check, formats that all found no leaves would agree and pass.
    ASSERT_FALSE(result.leaves.Empty());
    EXPECT_GT(marks.reserved, 0u);  // the label mask
    // The first format sets the reference and then compares with itself, which passes trivially;
    // the later formats do the real checking.
    if (!firstMarks) {
      firstMarks = marks.Marked().Bytes();
      firstLeaves = result.leaves.Count();
    }
    EXPECT_EQ(marks.Marked().Bytes(), *firstMarks);
    EXPECT_EQ(result.leaves.Count(), *firstLeaves);
  }
}

// Each kept leaf as text, to compare two lists whole.
std::vector<std::string> LeafLines(const KeptLeafList& leaves) {
  // The running number is part of each line, so two lists are equal only if they hold the same
  // leaves in the same order. A failed comparison prints the lines, which shows the figure that
  // differs. Fractional values appear with the six decimals of std::to_string.
  std::vector<std::string> lines;
  leaves.ForEach([&](int number, const LeafShape& leaf) {
    lines.push_back(std::to_string(number) + ": " + std::to_string(leaf.areaPx) + " px, box " +
                    std::to_string(leaf.bbox[0]) + "," + std::to_string(leaf.bbox[1]) + "," +
                    std::to_string(leaf.bbox[2]) + "," + std::to_string(leaf.bbox[3]) + ", centre " +
                    std::to_string(leaf.centroidX) + "," + std::to_string(leaf.centroidY) + ", perimeter " +
                    std::to_string(leaf.perimeterPx) + ", holes " + std::to_string(leaf.holes) + ", edge " +
                    std::to_string(leaf.touchesEdge) + ", red " + std::to_string(leaf.levelSums[0]) + " " +
                    std::to_string(leaf.levelSquares[0]) + ", green " + std::to_string(leaf.levelSums[1]) + " " +
                    std::to_string(leaf.levelSquares[1]) + ", blue " + std::to_string(leaf.levelSums[2]) + " " +
                    std::to_string(leaf.levelSquares[2]) + ", lesions " + std::to_string(leaf.lesionPx) + " px " +
                    std::to_string(leaf.lesions));
  });
  return lines;
}

// Leaves labelled from the pixels kept from one read, from a second read
// when the budget has no room for them, and from the pass that paints the
// marks are the same leaves with the same figures, colours and lesions, and
// the budget gets back what the kept pixels took.
TEST(Measure, LeavesFromOneReadAreThoseOfTwo) {
  test::TempDir dir;
  // Wider than two words of leaf bits, with a part word left over; brown
  // specks on the leaves.
  test::TestPicture picture = test::LeafScene(150, 40, 7);
  // Recolours only pixels with blue below 100, which are the leaves', on a slanted grid of about
  // one pixel in 23; (1, 4) is on it, as 3 + 20 = 23. The light background is left alone.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 150; ++x)
      if (picture.At(x, y).b < 100 && (3 * x + 5 * y) % 23 == 0) picture.At(x, y) = {120, 80, 40};
  // Three patches, each dark in one channel only: a leaf by that channel's
  // threshold alone.
  for (int k = 0; k < 3; ++k)
    for (int y = 3; y <= 7; ++y)
      for (int x = 121 + 6 * k; x <= 124 + 6 * k; ++x) {
        // The patches are 4 columns by 5 rows, at columns 121 to 124, 127 to 130 and 133 to 136.
        // Two columns lie between neighbours, so they cannot join into one leaf. Being a
        // reference, p changes the picture itself: first to the light colour, then to 30 in the
        // one channel.
        test::Rgb& p = picture.At(x, y);
        p = {240, 242, 238};
        (k == 0 ? p.r : k == 1 ? p.g : p.b) = 30;
      }
  struct Case {
    const char* name;
    std::optional<PassRegion> region;
    uint8_t channel;
    std::optional<double> lesionsBelow;
  };
  // A lesion limit of 0.0 is a limit that is set and differs from having none. The regions still
  // take in the patches, which end at column 136 and row 7.
  const Case cases[] = {
      {"whole picture", std::nullopt, kChannelBlue, std::nullopt},
      {"region inside", PassRegion{3, 2, 140, 35}, kChannelGreen, 0.0},
      {"region beyond", PassRegion{-4, -3, 200, 30}, kChannelRed, -0.1},
  };
  for (const Format& format : kFormats) {
    const std::string path = dir.File(std::string("leaves-") + format.name);
    format.write(path, picture);
    for (const Case& c : cases)
      for (const bool ahead : {false, true}) {
        SCOPED_TRACE(std::string(format.name) + ", " + c.name + (ahead ? ", decoded ahead" : ""));
        MeasureRequest request;
        request.leaves = true;
        request.region = c.region;
        request.channel = c.channel;
        request.lesionsBelow = c.lesionsBelow;
        request.decodeAhead = ahead;
        // One byte has no room for kept pixels, which forces the second read. This result is the
        // reference for the other three.
        MemoryBudget tooSmall(1);
        const MeasureResult twoReads = MeasurePicture(path, request, nullptr, &tooSmall);
        // 1,048,576 bytes for a picture of 6,000 pixels, so the pixels can be kept and one read is
        // enough.
        MemoryBudget roomy(uint64_t{1} << 20);
        const MeasureResult oneRead = MeasurePicture(path, request, nullptr, &roomy);
        // No budget is passed at all, which must work like one with ample room.
        const MeasureResult unbounded = MeasurePicture(path, request);
        // A copy, so that asking for marks does not alter the request the other runs were made
        // with.
        MeasureRequest marking = request;
        marking.mark = MarkMode::kEdge;
        CapturedMarks marks(picture);
        const MeasureResult painted = MeasurePicture(path, marking, &marks);
        ASSERT_TRUE(painted.Ok()) << painted.problem.Text();
        ASSERT_TRUE(twoReads.Ok()) << twoReads.problem.Text();
        ASSERT_TRUE(oneRead.Ok()) << oneRead.problem.Text();
        ASSERT_TRUE(unbounded.Ok()) << unbounded.problem.Text();
        ASSERT_FALSE(twoReads.leaves.Empty());
        // Lesions must be found exactly when a limit is set. It also proves that the brown specks
        // count, so the comparisons of lesions below are not of zeros alone.
        EXPECT_EQ(twoReads.lesionPx > 0, c.lesionsBelow.has_value());
        for (const MeasureResult* result : {&oneRead, &unbounded, &painted}) {
          ExpectSameFigures(result->figures, twoReads.figures);
          EXPECT_EQ(result->leavesAreaMm2, twoReads.leavesAreaMm2);
          EXPECT_EQ(result->lesionPx, twoReads.lesionPx);
          EXPECT_EQ(LeafLines(result->leaves), LeafLines(twoReads.leaves));
        }
        // Taking the full size in one go can succeed only if nothing is still held, so a
        // measurement that kept back even one byte would fail here.
        EXPECT_TRUE(roomy.TryTake(roomy.Bytes())) << "the budget got back all the kept channel took";
      }
  }
}

// A bitmap tall enough for a glance at its rows: the figures and leaves of
// the unmarked reads, and the label marks, are those of the pass that
// paints the marks, and of a PNG of the same pixels.
TEST(Measure, ATallBitmapGivesWhatThePaintingPassGives) {
  test::TempDir dir;
  test::TestPicture picture = test::LeafScene(90, 300, 6);
  // Puts 43 such pixels on slanted lines, one in every seventh row; row 98, for one, gets its
  // pixel in column 8. A threshold guessed from only some of the rows could put them in the wrong
  // class.
  for (int y = 0; y < 300; y += 7) picture.At(y % 90, y) = {150, 160, 140};  // levels between the classes
  test::BitmapOptions topDown;
  topDown.topDown = true;
  const std::string bottomUp = test::WriteBitmap(dir.File("bottom-up.bmp"), picture).string();
  const std::string downward = test::WriteBitmap(dir.File("top-down.bmp"), picture, topDown).string();
  const std::string png = dir.File("scene.png");
  test::WritePng(png, picture);
  // Two row orders, two regions, three channels and two methods give 24 runs, since the rows
  // looked at and the threshold depend on each of them.
  for (const std::string& path : {bottomUp, downward})
    for (const std::optional<PassRegion>& region : {std::optional<PassRegion>{}, std::optional{PassRegion{3, 7, 80, 280}}})
      for (uint8_t channel : {kChannelRed, kChannelGreen, kChannelBlue})
        for (uint8_t method : {kMethodDiscriminant, kMethodMinimumErr}) {
          SCOPED_TRACE(path + (region ? ", region" : "") + ", channel " + std::to_string(channel) + ", method " +
                       std::to_string(method));
          MeasureRequest request;
          request.leaves = true;
          request.region = region;
          request.channel = channel;
          request.method = method;
          const MeasureResult unmarked = MeasurePicture(path, request);
          MeasureRequest marking = request;
          marking.mark = MarkMode::kEdge;
          CapturedMarks marks(picture);
          const MeasureResult painted = MeasurePicture(path, marking, &marks);
          // A method may find no threshold for some channel or region. That is no failure of the
          // test as long as both ways agree on it.
          ASSERT_EQ(unmarked.Ok(), painted.Ok()) << unmarked.problem.Text() << " / " << painted.problem.Text();
          // With both refused there are no figures or leaves to compare, so the next combination
          // follows.
          if (!painted.Ok()) continue;
          ExpectSameFigures(unmarked.figures, painted.figures);
          EXPECT_EQ(LeafLines(unmarked.leaves), LeafLines(painted.leaves));
          MeasureRequest labelling = request;
          labelling.mark = MarkMode::kLabel;
          // Each run needs a sink of its own, as painting into a shared one would leave the first
          // run's labels under the second's.
          CapturedMarks labels(picture), pngLabels(picture);
          const MeasureResult labelled = MeasurePicture(path, labelling, &labels);
          // The edge marks of the painting pass cannot vouch for label marks, so the PNG of the
          // same pixels supplies the reference for those.
          const MeasureResult pngLabelled = MeasurePicture(png, labelling, &pngLabels);
          ASSERT_TRUE(labelled.Ok()) << labelled.problem.Text();
          ExpectSameFigures(labelled.figures, painted.figures);
          EXPECT_EQ(LeafLines(labelled.leaves), LeafLines(painted.leaves));
          EXPECT_EQ(labels.Marked().Bytes(), pngLabels.Marked().Bytes());
        }
}

// A bitmap's rows read ahead on a thread of their own, through more groups
// of rows than the read-ahead holds at once, give what they give read in
// place or through the file's blocks, and a file cut short fails alike.
TEST(Measure, ABitmapReadAheadGivesWhatItGivesReadInPlace) {
  test::TempDir dir;
  const test::TestPicture picture = test::LeafScene(400, 4000, 8);
  const std::string whole = test::WriteBitmap(dir.File("whole.bmp"), picture).string();
  const std::string cut = test::WriteBitmap(dir.File("cut.bmp"), picture).string();
  // A row of 400 pixels is 1,200 bytes, so the last 1,000 stored rows are gone. In a bottom-up
  // bitmap these are the picture's rows 0 to 999, and the region from row 100 needs some of them,
  // so both region cases meet the missing part.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1200 * 1000);
  for (const std::string& path : {whole, cut})
    for (const std::optional<PassRegion>& region : {std::optional<PassRegion>{}, std::optional{PassRegion{5, 100, 390, 3900}}})
      for (const bool leaves : {false, true}) {
        SCOPED_TRACE(path + (region ? ", region" : "") + (leaves ? ", leaves" : ""));
        MeasureRequest request;
        request.leaves = leaves;
        request.region = region;
        // One request is reused and its flags add up: the first run has neither, the second reads
        // in place, and the third has both readInPlace and decodeAhead set.
        const MeasureResult blocks = MeasurePicture(path, request);
        request.readInPlace = true;
        const MeasureResult inPlace = MeasurePicture(path, request);
        request.decodeAhead = true;
        const MeasureResult ahead = MeasurePicture(path, request);
        // The comparisons run for the cut file as well, so the three ways must fail with the same
        // words and leave the same figures and leaves behind.
        for (const MeasureResult* other : {&inPlace, &blocks}) {
          EXPECT_EQ(ahead.problem.Text(), other->problem.Text());
          ExpectSameFigures(ahead.figures, other->figures);
          EXPECT_EQ(LeafLines(ahead.leaves), LeafLines(other->leaves));
        }
        // Agreement alone would also hold if every run failed, so this pins down that the whole
        // file succeeds and the cut one does not.
        EXPECT_EQ(ahead.Ok(), path == whole);
      }
}

TEST(Measure, RefusalsCarryTheirReasonAndWhatIsKnown) {
  test::TempDir dir;
  const test::TestPicture picture = test::LeafScene(12, 8, 3);
  const std::string good = test::WriteBitmap(dir.File("good.bmp"), picture).string();
  const std::string cut = test::WriteBitmap(dir.File("cut.bmp"), picture).string();
  // Leaves the 54 header bytes and five of the eight rows at 12 * 3 = 36 bytes each: 234 bytes of
  // 342. The header is intact, so the fault shows only in the pixel data.
  std::filesystem::resize_file(cut, 54 + 36 * 5);
  const std::string png = dir.File("good.png");
  test::WritePng(png, picture);

  struct Case {
    const char* name;
    std::string path;
    MeasureRequest request;
    Reason reason;
    // Whether the result still holds a resolution and a region despite the refusal, for a caller
    // that wants to report them.
    bool dpiKnown, regionKnown;
  };
  MeasureRequest outside;
  // Starts at column 20 of a picture whose last column is 11, so nothing is left after clipping.
  outside.region = PassRegion{20, 0, 30, 7};
  MeasureRequest fromFile;
  // Without a dpi in the request the file has to supply one, and this PNG has none to give.
  fromFile.dpi.reset();
  // The resolution is known in each row whose request brings one, even when the file cannot be
  // opened. The region is known only for the file cut short, where the picture's size was read and
  // the region fitted to it before the rows ran out.
  const Case cases[] = {
      {"missing", dir.File("missing.bmp"), {}, Reason::kCannotOpen, true, false},
      {"folder", dir.Path().string(), {}, Reason::kFolder, true, false},
      {"region outside", good, outside, Reason::kRegionEmpty, true, false},
      {"cut short", cut, {}, Reason::kShortFile, true, true},
      {"no resolution in a PNG", png, fromFile, Reason::kFileResolution, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasureResult result = MeasurePicture(c.path, c.request);
    EXPECT_EQ(result.problem.reason, c.reason) << result.problem.Text();
    // The path is filled in even for a file that does not exist, so a refusal can be matched to
    // its file.
    EXPECT_EQ(result.figures.path, c.path);
    EXPECT_EQ(result.dpi.has_value(), c.dpiKnown);
    EXPECT_EQ(result.region.has_value(), c.regionKnown);
  }
}

// A colour reference is found and left out of both classes and the
// histogram alike whichever read gives the figures: one read keeping the
// pixels, two reads, the pass that paints the marks, in every format.
TEST(Measure, AColourReferenceIsTheSameInEveryFormatAndRead) {
  test::TempDir dir;
  test::TestPicture picture = test::LeafScene(150, 40, 3);
  picture.Fill(8, 27, 17, 36, {205, 30, 35});  // clear of the leaves: 100 pixels
  // The area that 100 pixels have at 300 dpi, about 0.716844 square mm. Measuring the patch must
  // therefore lead back to 300 dpi: 25.4 * sqrt(100 / 0.716844).
  const double areaMm2 = 100 * (25.4 / 300) * (25.4 / 300);
  struct Seen {
    Measurement figures;
    std::array<uint64_t, 256> histogram;
    std::size_t leaves;
    double leavesAreaMm2;
  };
  // Empty until the first run has passed its own checks; the other runs of the 24 are compared
  // with that one.
  std::optional<Seen> first;
  for (const Format& format : kFormats) {
    const std::string path = dir.File(std::string("red-") + format.name);
    format.write(path, picture);
    for (const MarkMode mark : {MarkMode::kNone, MarkMode::kEdge, MarkMode::kLabel})
      for (const uint64_t budget : {uint64_t{1}, uint64_t{1} << 20}) {
        SCOPED_TRACE(std::string(format.name) + ", marks " + std::to_string(static_cast<int>(mark)) + ", budget " +
                     std::to_string(budget));
        MeasureRequest request;
        request.leaves = true;
        request.mark = mark;
        request.reference = ReferenceObject{0, 0, areaMm2, ReferenceKind::kColour, ColourTest{kChannelRed, 50}};
        MemoryBudget memory(budget);
        CapturedMarks marks(picture);
        const MeasureResult result = MeasurePicture(path, request, &marks, &memory);
        ASSERT_TRUE(result.Ok()) << result.problem.Text();
        EXPECT_EQ(result.referencePx, 100);
        // Compared exactly, so the engine has to work out the resolution from the area with the
        // same arithmetic as this expression.
        EXPECT_EQ(*result.dpi, 25.4 * std::sqrt(100 / areaMm2));
        uint64_t counted = 0;
        for (const uint64_t count : result.histogram) counted += count;
        // The picture has 6,000 pixels and 100 belong to the reference, so 5,900 remain. The
        // histogram and the two classes must each add up to that, or the reference was left out of
        // one and counted in the other.
        EXPECT_EQ(counted, 150u * 40 - 100);
        EXPECT_EQ(result.figures.leafPixels + result.figures.nonLeafPixels, 150 * 40 - 100);
        if (!first) {
          first = Seen{result.figures, result.histogram, result.leaves.Count(), result.leavesAreaMm2};
          continue;
        }
        ExpectSameFigures(result.figures, first->figures);
        EXPECT_EQ(result.histogram, first->histogram);
        EXPECT_EQ(result.leaves.Count(), first->leaves);
        EXPECT_EQ(result.leavesAreaMm2, first->leavesAreaMm2);
      }
  }
}

}  // namespace
}  // namespace vrn
