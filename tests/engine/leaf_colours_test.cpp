// Leaf colours and lesions: the lesion test against every red and green
// level, a run's sums in each form against a pixel-by-pixel count (on rows
// that end where readable memory ends), and the labeller's colour sums,
// lesion pixels and spots on drawn and random pictures against a plain
// flood fill of a picture held whole.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/avx2_pixels.h"
#include "engine/leaves/leaf_colours.h"
#include "engine/leaves/leaf_labelling.h"

namespace vrn::test {
namespace {

// Each expected figure is worked out here the slow way and compared with what the engine gives.
// Below is the yardstick for a single pixel: it is held against LesionTest directly, then used to
// count a run's lesions and to find spots in a whole picture. Drawn and random pictures go two
// ways, through Label, which streams rows into a LeafLabeller in either order, and through
// HeldWhole, which flood-fills the complete picture with Components. Both return Labelled records
// in the order of the leaves' first pixels from the top, so the two vectors can be compared
// directly.
struct Pixel {
  uint8_t r = 0, g = 0, b = 0;
};

// The quotient is (g - r) / (g + r), with blue ignored. Black would divide by zero, so it counts
// as 0 and is a lesion only when the threshold is above 0. Brown (120, 80) gives -40 / 200 = -0.2.
bool Below(const Pixel& p, double threshold) {
  const double quotient = p.g + p.r == 0 ? 0 : static_cast<double>(p.g - p.r) / static_cast<double>(p.g + p.r);
  return quotient < threshold;
}

// The comparison is strict, so the end thresholds matter: at -1 no pixel is a lesion, while at 1
// only pixels with no red and some green escape. 1e-300 differs from 0 just where the quotient is
// exactly 0, for equal levels and black.
TEST(LesionTest, AgreesWithTheQuotientOfEveryRedAndGreenLevel) {
  // 0.2 is 1 / 5 as a double reads it: (3 - 2) / (3 + 2) is not below it.
  for (const double threshold : {-1.0, -0.999, -0.5, -1.0 / 3, -0.01, 0.0, 1e-300, 0.01, 0.2, 1.0 / 3, 0.5, 0.9,
                                 0.999, 1.0}) {
    SCOPED_TRACE(threshold);
    const LesionTest test(threshold);
    // Mismatches are counted and checked once per threshold, so a failure gives one line and not
    // up to 65,536.
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
      for (int g = 0; g < 256; ++g)
        mismatches += test.IsLesion(static_cast<uint8_t>(r), static_cast<uint8_t>(g)) !=
                      Below({static_cast<uint8_t>(r), static_cast<uint8_t>(g), 0}, threshold);
    EXPECT_EQ(mismatches, 0);
  }
  EXPECT_FALSE(LesionTest(0.2).IsLesion(2, 3));
  EXPECT_TRUE(LesionTest(0.2).IsLesion(3, 4));  // 1 / 7
  // Thresholds outside -1 to 1, and NaN, must be refused by the constructor.
  EXPECT_THROW(LesionTest(1.5), std::invalid_argument);
  EXPECT_THROW(LesionTest(-1.01), std::invalid_argument);
  EXPECT_THROW(LesionTest(std::nan("")), std::invalid_argument);
}

// Readable bytes whose last one lies just before a page that cannot be read.
class RowAtPageEnd {
 public:
  explicit RowAtPageEnd(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The bytes rounded up to whole pages, plus one page to be closed. With pages of 4096, a row
    // of 450 bytes takes 8192, and the row starts at offset 8192 - 4096 - 450 = 3646.
    span_ = ((bytes + page - 1) / page + 1) * page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // A read even one byte past the row now stops the test with a fault, where ordinary memory
    // would let it pass unnoticed.
    mprotect(base_ + span_ - page, page, PROT_NONE);
    first_ = base_ + span_ - page - bytes;
  }
  // The object owns the mapping, so pointers from First() are good only while it lives.
  ~RowAtPageEnd() { munmap(base_, span_); }
  uint8_t* First() const { return first_; }

 private:
  uint8_t* base_;
  std::size_t span_;
  uint8_t* first_;
};

// Both ends belong to the run: {63, 64} is two pixels.
struct RunCase {
  int from, to;
};

TEST(RunColours, EveryFormSumsTheRunAndMarksItsLesionsAsAPixelByPixelCount) {
  std::mt19937 random(5);
  constexpr int kPixels = 150;
  for (const int bytes : {3, 4}) {
    RowAtPageEnd row(static_cast<std::size_t>(kPixels) * bytes);
    std::vector<Pixel> pixels(kPixels);
    for (int x = 0; x < kPixels; ++x) {
      // Levels near the lesion line and some black pixels.
      const int g = static_cast<int>(random() % 256), r = std::clamp(g + static_cast<int>(random() % 41) - 20, 0, 255);
      // Red stays within 20 of green, so quotients gather around 0 and the thresholds of -0.05, 0
      // and 0.05 split them. Each seventeenth pixel is black to reach the zero-sum case.
      pixels[x] = x % 17 == 0 ? Pixel{} : Pixel{static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                static_cast<uint8_t>(random() % 256)};
      uint8_t* stored = row.First() + static_cast<std::ptrdiff_t>(x) * bytes;
      stored[0] = pixels[x].b, stored[1] = pixels[x].g, stored[2] = pixels[x].r;
      // The fourth byte is not a colour level. A value other than 0 makes the sums come out wrong
      // if a form counts it.
      if (bytes == 4) stored[3] = 0xEE;
    }
    // Runs of one pixel, of 32 and 33, across the boundary between 64-bit words (63 to 64), and up
    // to pixel 149, whose last byte touches the closed page.
    const std::vector<RunCase> runs = {{0, 0},   {0, 31},  {0, 32},   {5, 70},   {63, 64},
                                       {33, 97}, {60, 149}, {118, 149}, {149, 149}, {0, 149}};
    for (const double threshold : {-1.0, -0.05, 0.0, 0.05}) {
      const LesionTest test(threshold);
      for (const RunCase& run : runs) {
        SCOPED_TRACE("bytes " + std::to_string(bytes) + ", threshold " + std::to_string(threshold) + ", run " +
                     std::to_string(run.from) + ".." + std::to_string(run.to));
        RunColours expected;
        std::vector<uint64_t> expectedBits(3, 0);
        for (int x = run.from; x <= run.to; ++x) {
          const int levels[3] = {pixels[x].r, pixels[x].g, pixels[x].b};
          for (int c = 0; c < 3; ++c) {
            expected.sums[c] += levels[c];
            expected.squares[c] += levels[c] * levels[c];
          }
          if (Below(pixels[x], threshold)) {
            ++expected.lesionPx;
            // Bits are placed by the pixel's position in the row, not in the run: pixel 70 is bit
            // 6 of word 1, wherever the run starts. Three words cover the 150 pixels.
            expectedBits[x / 64] |= uint64_t{1} << (x % 64);
          }
        }
        // Each form starts from fresh sums and cleared bits. Comparing all three words also
        // catches bits set outside the run.
        const auto check = [&](auto sum) {
          RunColours colours;
          std::vector<uint64_t> bits(3, 0);
          sum(colours, bits.data());
          EXPECT_EQ(colours.sums, expected.sums);
          EXPECT_EQ(colours.squares, expected.squares);
          EXPECT_EQ(colours.lesionPx, expected.lesionPx);
          EXPECT_EQ(bits, expectedBits);
        };
        const LeafRowPixels stored{row.First(), bytes};
        check([&](RunColours& c, uint64_t* b) { SumRunColours(stored, kPixels, run.from, run.to, &test, c, b); });
        check([&](RunColours& c, uint64_t* b) { SumRunColoursPortable(stored, run.from, run.to, &test, c, b); });
        // This form takes a bare pointer without a pixel size, so it is tried on three-byte rows
        // only, and only where the processor has the instructions.
        if (bytes == 3 && HasAvx2())
          check([&](RunColours& c, uint64_t* b) {
            SumRunColoursAvx2(row.First(), kPixels, run.from, run.to, &test, c, b);
          });
      }
    }
  }
}

// ---- The labeller's colours and lesions ----

using Picture = std::vector<std::vector<Pixel>>;  // rows, top first
// Its blue of 238 is not below 200, so IsLeaf leaves it out.
constexpr Pixel kPaper{240, 242, 238};

struct Labelled {
  int64_t area = 0, lesionPx = 0, lesions = 0;
  std::array<int64_t, 3> sums{}, squares{};
  bool operator==(const Labelled&) const = default;
};

bool IsLeaf(const Pixel& p) { return p.b < 200; }

// Feeds the picture's rows to a labeller that finds lesions below `threshold`.
std::vector<Labelled> Label(const Picture& picture, double threshold, bool bottomUp) {
  const int width = static_cast<int>(picture[0].size()), height = static_cast<int>(picture.size());
  LeafLabeller labeller(0, 0, width - 1, height - 1);
  labeller.FindLesions(LesionTest(threshold));
  for (int i = 0; i < height; ++i) {
    // Only the feeding order changes; y remains the row's number from the top, so both orders
    // should give equal results.
    const int y = bottomUp ? height - 1 - i : i;
    std::vector<uint64_t> bits((width + 63) / 64, 0);
    std::vector<uint8_t> stored;
    for (int x = 0; x < width; ++x) {
      const Pixel& p = picture[y][x];
      if (IsLeaf(p)) bits[x / 64] |= uint64_t{1} << (x % 64);
      // Blue, green, red, the order in which the run test stores its pixels too.
      stored.insert(stored.end(), {p.b, p.g, p.r});
    }
    labeller.AddRow(y, bits.data(), {stored.data(), 3});
  }
  std::vector<Labelled> leaves;
  for (const LeafShape& leaf : labeller.Finish())
    leaves.push_back({leaf.areaPx, leaf.lesionPx, leaf.lesions, leaf.levelSums, leaf.levelSquares});
  return leaves;
}

// The 8-connected sets of the pixels `member` takes, in the order of their
// first pixels reading from the top row down.
template <typename Member>
std::vector<std::vector<std::array<int, 2>>> Components(int width, int height, Member member) {
  std::vector<std::vector<char>> seen(height, std::vector<char>(width, 0));
  std::vector<std::vector<std::array<int, 2>>> components;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The scan meets a set first at its topmost row's leftmost pixel, which is why that pixel is
      // pixels[0] and why the sets come out in numbering order.
      if (seen[y][x] || !member(x, y)) continue;
      std::vector<std::array<int, 2>> pixels{{x, y}}, todo{{x, y}};
      seen[y][x] = 1;
      while (!todo.empty()) {
        // The pair is copied before pop_back, since a reference into the vector would dangle.
        const auto [px, py] = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            // The bounds must be tested before seen and member, which index with these
            // coordinates.
            if (nx < 0 || ny < 0 || nx >= width || ny >= height || seen[ny][nx] || !member(nx, ny)) continue;
            // Marked when queued, not when taken out; otherwise a pixel with several neighbours in
            // the set would be listed, and counted, more than once.
            seen[ny][nx] = 1;
            pixels.push_back({nx, ny});
            todo.push_back({nx, ny});
          }
      }
      components.push_back(pixels);
    }
  return components;
}

std::vector<Labelled> HeldWhole(const Picture& picture, double threshold) {
  const int width = static_cast<int>(picture[0].size()), height = static_cast<int>(picture.size());
  const auto leaf = [&](int x, int y) { return IsLeaf(picture[y][x]); };
  // The leaf test is needed because paper can be below the threshold too: its quotient is 2 / 482,
  // about 0.004, which is under 0.1 and 1.
  const auto lesion = [&](int x, int y) { return leaf(x, y) && Below(picture[y][x], threshold); };
  std::vector<std::vector<int>> leafOf(height, std::vector<int>(width, -1));
  std::vector<Labelled> leaves;
  for (const auto& pixels : Components(width, height, leaf)) {
    Labelled figures;
    for (const auto& [x, y] : pixels) {
      // The index this leaf will have once it is pushed after the loop.
      leafOf[y][x] = static_cast<int>(leaves.size());
      const Pixel& p = picture[y][x];
      const int levels[3] = {p.r, p.g, p.b};
      ++figures.area;
      for (int c = 0; c < 3; ++c) {
        figures.sums[c] += levels[c];
        figures.squares[c] += levels[c] * levels[c];
      }
      figures.lesionPx += lesion(x, y);
    }
    leaves.push_back(figures);
  }
  // A spot's pixels are all leaf pixels and touch one another, so they lie in one leaf, and
  // looking up the first is enough.
  for (const auto& spot : Components(width, height, lesion)) ++leaves[leafOf[spot[0][1]][spot[0][0]]].lesions;
  return leaves;
}

// Characters of a drawing: '.' paper, 'g' and 'G' two greens, 'b' brown, 'y' yellow, 'k' black.
Picture Drawn(const std::vector<std::string>& drawing) {
  Picture picture;
  for (const std::string& line : drawing) {
    std::vector<Pixel>& row = picture.emplace_back();
    for (const char c : line)
      row.push_back(c == 'g'   ? Pixel{40, 110, 35}
                    : c == 'G' ? Pixel{70, 150, 60}
                    : c == 'b' ? Pixel{120, 80, 40}
                    : c == 'y' ? Pixel{200, 190, 60}
                    : c == 'k' ? Pixel{0, 0, 0}
                               : kPaper);
  }
  return picture;
}

struct SpotCase {
  const char* name;
  std::vector<std::string> drawing;
  std::vector<std::array<int64_t, 2>> lesions;  // lesion pixels and spots of each leaf, in numbering order
};

TEST(LeafLesions, CountsTheSpotsOfEachLeafInBothRowOrders) {
  // Brown (120, 80) is below 0, yellow (200, 190) too; black counts as 0.
  const std::vector<SpotCase> cases = {
      {"single pixels", {"ggggggg", "gbgggyg", "ggggggg"}, {{2, 2}}},
      {"spots meeting at a corner are one", {"gggggg", "gbgggg", "ggbggg", "gggbyg", "gggggg"}, {{4, 1}}},
      {"a spot on the leaf's edge and one across the picture's edge", {"bbggg", "bgggy", "ggggy"}, {{5, 2}}},
      {"a spot that is the whole leaf", {"..bb..", ".bbbb.", "..bb.."}, {{8, 1}}},
      {"a U of lesion pixels joins on its last row", {"GGGGGG", "GbGGbG", "GbGGbG", "GbbbbG", "GGGGGG"}, {{8, 1}}},
      {"an upside-down U", {"GGGGGG", "GbbbbG", "GbGGbG", "GbGGbG", "GGGGGG"}, {{8, 1}}},
      {"two leaves with their own spots", {"gbg.GGy", "ggg.GGG", "....bGG"}, {{1, 1}, {2, 2}}},
      {"black is no lesion at 0", {"gkg", "ggg"}, {{0, 0}}},
  };
  for (const SpotCase& c : cases) {
    const Picture picture = Drawn(c.drawing);
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bottomUp ? ", bottom-up" : ", top-down"));
      const std::vector<Labelled> leaves = Label(picture, 0, bottomUp);
      // Stops here on a wrong count, since the loop below indexes both lists by the same i.
      ASSERT_EQ(leaves.size(), c.lesions.size());
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(leaves[i].lesionPx, c.lesions[i][0]) << i;
        EXPECT_EQ(leaves[i].lesions, c.lesions[i][1]) << i;
      }
      EXPECT_EQ(leaves, HeldWhole(picture, 0));
    }
  }
}

TEST(LeafLesions, RandomPicturesGiveWhatAPictureHeldWholeGives) {
  std::mt19937 random(33);
  for (int trial = 0; trial < 300; ++trial) {
    // The first 150 trials are at most 14 pixels wide; the later ones reach 150, so their rows
    // need up to three words of bits.
    const int width = 1 + static_cast<int>(random() % (trial < 150 ? 14 : 150));
    const int height = 1 + static_cast<int>(random() % 14);
    // Spotted pixels have green 90 and red 100 to 199, so -0.2 takes only those with red above
    // 135; at 135 the quotient is -45 / 225, not below it. The greens stay above 0.2, so 0 and 0.1
    // take just the spotted ones, and 1 takes nearly the whole leaf.
    const double threshold = std::array{-0.2, 0.0, 0.1, 1.0}[trial % 4];
    std::bernoulli_distribution leaf(0.3 + 0.6 * (random() % 100) / 100.0), spotted(0.4);
    Picture picture(height, std::vector<Pixel>(width, kPaper));
    for (std::vector<Pixel>& row : picture)
      for (Pixel& p : row)
        if (leaf(random))
          p = spotted(random) ? Pixel{static_cast<uint8_t>(100 + random() % 100), 90, static_cast<uint8_t>(random() % 200)}
                              : Pixel{static_cast<uint8_t>(random() % 60), static_cast<uint8_t>(90 + random() % 60),
                                      static_cast<uint8_t>(random() % 100)};
    const std::vector<Labelled> expected = HeldWhole(picture, threshold);
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + (bottomUp ? " bottom-up" : " top-down"));
      EXPECT_EQ(Label(picture, threshold, bottomUp), expected);
    }
  }
}

}  // namespace
}  // namespace vrn::test
