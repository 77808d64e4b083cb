// Writes COUNT leaf scans of WIDTH x HEIGHT pixels (24-bit bitmaps, each with
// leaves of its own) into FOLDER, for the command benchmark; with
// --touching, leaves that overlap their neighbours.
// Usage: make_bench_scans [--touching] FOLDER COUNT [WIDTH HEIGHT]   (default 1502 x 6000)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/bitmap_fixture.h"

int main(int argc, char** argv) {
  const bool touching = argc > 1 && std::string(argv[1]) == "--touching";
  if (touching) {
    --argc;
    ++argv;
  }
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_bench_scans [--touching] FOLDER COUNT [WIDTH HEIGHT]\n");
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
    vrn::test::WriteBitmap(folder + name, vrn::test::LeafScene(width, height, static_cast<unsigned>(i + 1), touching));
  }
  return 0;
}
