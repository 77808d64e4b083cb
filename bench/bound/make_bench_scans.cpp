// Writes COUNT leaf scans of WIDTH x HEIGHT pixels (24-bit bitmaps, each with
// leaves of its own) into FOLDER, for the command benchmark. With --specks N
// each scan also holds N dark specks of dust a few pixels across, each a leaf
// of its own to the labeller, as the real scans hold them (about 400 in a
// 1502 x 6000 scan at their density).
// Usage: make_bench_scans [--specks N] FOLDER COUNT [WIDTH HEIGHT]   (default 1502 x 6000)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  int specks = 0;
  if (argc >= 3 && std::strcmp(argv[1], "--specks") == 0) {
    specks = std::atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_bench_scans [--specks N] FOLDER COUNT [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int width = argc == 5 ? std::atoi(argv[3]) : 1502;
  const int height = argc == 5 ? std::atoi(argv[4]) : 6000;
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/scan%03d.bmp", i);
    vrn::test::TestPicture picture = vrn::test::LeafScene(width, height, static_cast<unsigned>(i + 1));
    if (specks > 0) AddSpecks(picture, specks, static_cast<unsigned>(i + 1));
    vrn::test::WriteBitmap(folder + name, picture);
  }
  return 0;
}
