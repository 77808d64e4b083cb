// A picture in memory measured as the bitmap with the same pixels is: the
// same record, to the last digit, whatever the layout of its samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/measure/measure.h"
#include "engine/measure/memory_picture.h"
#include "run/record_tables.h"
#include "run/settings.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

using test::Rgb;
using test::TestPicture;

std::string JsonLine(MeasureResult result, const run::Settings& settings) {
  std::string line;
  run::WriteJsonLine({std::move(result), "", {}}, settings, [&line](const std::string& piece) {
    line += piece;
    return true;
  });
  return line;
}

// A leaf scene with a leaf at the left edge and one with a hole.
TestPicture Scene() {
  TestPicture picture = test::LeafScene(23, 17);
  picture.Fill(0, 10, 3, 14, {30, 100, 30});
  picture.Fill(12, 1, 18, 6, {30, 100, 30});
  picture.Fill(14, 3, 15, 4, {240, 242, 238});
  return picture;
}

// The samples of `picture` laid out as `layout` asks, and the array over them.
struct Layout {
  const char* name;
  int samples;         // 1 (the green sample as grey), 3 or 4
  int pixelGap;        // bytes between pixels beyond their samples
  int rowPadding;      // bytes after each row
  bool flipRows;       // rows stored bottom up, read with a negative row step
  bool flipColumns;    // pixels stored right to left, read with a negative pixel step
  int sampleStep;      // bytes between the samples of a pixel
};

struct Held {
  std::vector<uint8_t> bytes;
  PixelArray array;
};

Held Lay(const TestPicture& picture, const Layout& layout) {
  const std::ptrdiff_t pixelStep = layout.samples * layout.sampleStep + layout.pixelGap;
  const std::ptrdiff_t rowStep = pixelStep * picture.Width() + layout.rowPadding;
  Held held;
  held.bytes.assign(static_cast<std::size_t>(rowStep * picture.Height()), 0xA5);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const int row = layout.flipRows ? picture.Height() - 1 - y : y;
      const int column = layout.flipColumns ? picture.Width() - 1 - x : x;
      uint8_t* at = held.bytes.data() + row * rowStep + column * pixelStep;
      const Rgb& p = picture.At(x, y);
      const uint8_t samples[4] = {layout.samples == 1 ? p.g : p.r, p.g, p.b, static_cast<uint8_t>(x * 7 + y)};
      for (int s = 0; s < layout.samples; ++s) at[s * layout.sampleStep] = samples[s];
    }
  }
  PixelArray& array = held.array;
  array.width = picture.Width();
  array.height = picture.Height();
  array.samples = layout.samples;
  array.sampleStep = layout.sampleStep;
  array.rowStep = layout.flipRows ? -rowStep : rowStep;
  array.pixelStep = layout.flipColumns ? -pixelStep : pixelStep;
  array.topLeft = held.bytes.data() + (layout.flipRows ? (picture.Height() - 1) * rowStep : 0) +
                  (layout.flipColumns ? (picture.Width() - 1) * pixelStep : 0);
  return held;
}

// The picture a bitmap must hold to be measured as `layout`'s array.
TestPicture AsStored(TestPicture picture, const Layout& layout) {
  if (layout.samples == 1)
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) picture.At(x, y) = {picture.At(x, y).g, picture.At(x, y).g, picture.At(x, y).g};
  return picture;
}

const Layout kLayouts[] = {
    {"packed rgb", 3, 0, 0, false, false, 1},
    {"packed rgba", 4, 0, 0, false, false, 1},
    {"packed grey", 1, 0, 0, false, false, 1},
    {"padded rows, gaps between pixels", 3, 2, 5, false, false, 1},
    {"flipped rows and columns", 3, 0, 3, true, true, 1},
    {"planar-like samples", 3, 0, 0, false, false, 2},
    {"grey every other byte, flipped", 1, 1, 0, true, false, 1},
};

std::vector<run::Settings> AllSettings() {
  std::vector<run::Settings> settings(7);
  settings[1].leaves = true;
  settings[1].dpiSource = run::DpiSource::kNumber;
  settings[1].dpi = 300;
  settings[2].minAreaMm2 = 0.5;
  settings[2].excludeEdge = true;
  settings[3].total = true;
  settings[3].region = PassRegion{-3, 2, 15, 40};
  settings[4].channel = kChannelGreen;
  settings[4].method = kMethodMinimumErr;
  settings[4].region = PassRegion{1, 1, 20, 15};
  // Each channel read at its own byte where the rows come as they are held.
  settings[5].channel = kChannelRed;
  settings[5].method = kMethodDiscriminant;
  settings[6].leaves = true;
  settings[6].lesions = true;
  return settings;
}

// A small picture is read twice in every layout; one of more pixels than
// the level pair table has cells is read once in a layout the pass cannot
// read where it lies, or with leaves.
TEST(MemoryPicture, IsMeasuredAsTheBitmapWithTheSamePixels) {
  TestPicture large = test::LeafScene(300, 240, 5);
  large.Fill(20, 30, 60, 90, {30, 100, 30});
  for (const TestPicture& scene : {Scene(), large}) {
    SCOPED_TRACE(scene.Width());
    test::TempDir dir;
    for (const Layout& layout : kLayouts) {
      const std::string bitmap = test::WriteBitmap(dir.File("scene.bmp"), AsStored(scene, layout)).string();
      const Held held = Lay(scene, layout);
      for (const run::Settings& settings : AllSettings()) {
        SCOPED_TRACE(layout.name);
        OpenedPicture picture;
        ASSERT_FALSE(OpenMemoryPicture(held.array, bitmap, picture));
        MeasureResult fromMemory = Measure(picture, settings.Request());
        EXPECT_TRUE(fromMemory.Ok()) << fromMemory.problem.Text();
        EXPECT_EQ(JsonLine(std::move(fromMemory), settings),
                  JsonLine(MeasurePicture(bitmap, settings.Request()), settings));
      }
    }
  }
}

TEST(MemoryPicture, RefusesWhatNoBitmapHolds) {
  const Held held = Lay(Scene(), kLayouts[0]);
  struct Case {
    PixelArray array;
    Reason reason;
  };
  std::vector<Case> cases;
  for (auto [samples, width, height, reason] : {std::tuple{2, 23, 17, Reason::kPixelFormat},
                                                {3, 0, 17, Reason::kInvalidSize},
                                                {3, 23, 0, Reason::kInvalidSize},
                                                {3, 40000, 1, Reason::kTooWide}}) {
    PixelArray array = held.array;
    array.samples = samples;
    array.width = width;
    array.height = height;
    cases.push_back({array, reason});
  }
  for (const Case& c : cases) {
    OpenedPicture picture;
    EXPECT_EQ(OpenMemoryPicture(c.array, "array", picture).reason, c.reason);
  }
  // A picture in memory states no resolution.
  OpenedPicture picture;
  ASSERT_FALSE(OpenMemoryPicture(held.array, "array", picture));
  MeasureRequest fileDpi;
  fileDpi.dpi.reset();
  EXPECT_EQ(Measure(picture, fileDpi).problem.reason, Reason::kResolution);
}

}  // namespace
}  // namespace vrn
