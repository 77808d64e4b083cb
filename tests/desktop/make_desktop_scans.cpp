// Writes into FOLDER the scans the real-window test measures in the scans
// window: a bitmap wider than the picture window takes (1502 pixels), a TIFF
// and a JPEG. Usage: make_desktop_scans FOLDER

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_desktop_scans FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  vrn::test::WriteBitmap(folder / "wide.bmp", vrn::test::LeafScene(1600, 90, 1));
  vrn::test::WriteTiff(folder / "leaf.tif", vrn::test::LeafScene(300, 200, 2),
                       {.compression = 5, .resolution = vrn::test::Resolution{300, 300, 2}});
  vrn::test::WriteJpeg(folder / "leaf.jpg", vrn::test::LeafScene(320, 240, 3));
  return 0;
}
