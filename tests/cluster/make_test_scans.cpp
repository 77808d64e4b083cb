// Writes COUNT small leaf scans of different sizes into FOLDER, for the
// cluster test. Usage: make_test_scans FOLDER COUNT

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/bitmap_fixture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_test_scans FOLDER COUNT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/scan%03d.bmp", i);
    vrn::test::WriteBitmap(folder + name, vrn::test::LeafScene(80 + 17 * i, 60 + 11 * i, static_cast<unsigned>(i)));
  }
  return 0;
}
