// Writes COUNT leaf scans of WIDTH x HEIGHT pixels (24-bit bitmaps, each with
// leaves of its own) into FOLDER, for the command benchmark. With --specks N
// each scan also holds N dark specks of dust a few pixels across, each a leaf
// of its own to the labeller, as the real scans hold them (about 400 in a
// 1502 x 6000 scan at their density). With --touching a bar joins each
// scan's leaves into one, as leaves laid touching are joined. With --jpeg
// they are written as baseline JPEG files of quality 90 instead.
// Usage: make_bench_scans [--specks N] [--touching] [--jpeg] FOLDER COUNT [WIDTH HEIGHT]   (default 1502 x 6000)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bound/plain_pictures.h"
#include "tests/support/bitmap_fixture.h"

namespace {

// Scatters `count` dark specks of 1 to 4 pixels square over `picture`.
void AddSpecks(vrn::test::TestPicture& picture, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> side(1, 4);
  std::uniform_int_distribution<int> x(0, picture.Width() - 5), y(0, picture.Height() - 5);
  for (int i = 0; i < count; ++i) {
    const int left = x(random), top = y(random), size = side(random);
    picture.Fill(left, top, left + size - 1, top + size - 1, {60, 70, 50});
  }
}

void WriteJpeg(const std::string& path, const vrn::test::TestPicture& picture) {
  std::vector<uint8_t> rgb(3 * static_cast<std::size_t>(picture.Width()));
  vrn::bench::WriteJpeg(path, picture.Width(), picture.Height(), 90, [&](int y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const vrn::test::Rgb& p = picture.At(x, y);
      rgb[3 * x] = p.r, rgb[3 * x + 1] = p.g, rgb[3 * x + 2] = p.b;
    }
    return rgb.data();
  });
}

}  // namespace

int main(int argc, char** argv) {
  int specks = 0;
  bool touching = false, jpeg = false;
  for (; argc >= 2 && argv[1][0] == '-'; --argc, ++argv) {
    if (std::strcmp(argv[1], "--specks") == 0 && argc >= 3) {
      specks = std::atoi(argv[2]);
      --argc, ++argv;
    } else if (std::strcmp(argv[1], "--touching") == 0) {
      touching = true;
    } else if (std::strcmp(argv[1], "--jpeg") == 0) {
      jpeg = true;
    } else {
      break;
    }
  }
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_bench_scans [--specks N] [--touching] [--jpeg] FOLDER COUNT [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int width = argc == 5 ? std::atoi(argv[3]) : 1502;
  const int height = argc == 5 ? std::atoi(argv[4]) : 6000;
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, jpeg ? "/scan%03d.jpg" : "/scan%03d.bmp", i);
    vrn::test::TestPicture picture = vrn::test::LeafScene(width, height, static_cast<unsigned>(i + 1), touching);
    if (specks > 0) AddSpecks(picture, specks, static_cast<unsigned>(i + 1));
    if (jpeg)
      WriteJpeg(folder + name, picture);
    else
      vrn::test::WriteBitmap(folder + name, picture);
  }
  return 0;
}
